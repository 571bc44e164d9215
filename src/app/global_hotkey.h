// The global hotkey of the main window (id 1): registered from the settings' token list,
// released at exit, registered again where the system ties it to a window handle that may
// change on hiding (Windows). A registration the system refuses is reported in a dialog.
#pragma once

#include <QObject>
#include <QPointer>
#include <QString>

#include <nlohmann/json.hpp>

class QWidget;
class _WinHotkeyEventFilter;

namespace app {

class GlobalHotkey : public QObject {
    Q_OBJECT
  public:
    explicit GlobalHotkey(QWidget* window, QObject* parent = nullptr);
    ~GlobalHotkey() override;

    // The combination to register, as the settings' token list.
    void set_tokens(const nlohmann::ordered_json& tokens) { tokens_ = tokens; }

    void _apply_global_hotkey();
    void _release_global_hotkey();
    void _schedule_hotkey_rebind(const QString& reason);
    // The program is ending: nothing is registered again.
    void stop() { _ly_quitting = true; }
    bool stopped() const { return _ly_quitting; }

    // Whether a native event is this hotkey's (the window's own event handler asks).
    bool is_hotkey_event(const QByteArray& event_type, void* message) const;

    // The message of the last failed registration; empty after a success.
    const QString& last_error() const { return last_hotkey_error; }

  signals:
    void triggered();

  private:
    QPointer<QWidget> window_;
    nlohmann::ordered_json tokens_ = nlohmann::ordered_json::array({"super", "v"});
    int _hotkey_id = 1;
    quintptr _hotkey_hwnd = 0;
    _WinHotkeyEventFilter* _hotkey_filter = nullptr;
    QString last_hotkey_error;
    bool _ly_quitting = false;
};

}  // namespace app
