// Paste-back: a click on a record puts it on the clipboard (cleaned when it looks like AI
// chat output), gives the focus back to the window the user worked in and types Ctrl+V there.
#pragma once

#include <QObject>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "platform/platform.h"
#include "store/history_item.h"

class QMimeData;

namespace clip {

// Windows never chosen as the paste target.
const QStringList& SKIPPED_TITLES();

struct TargetChoice {
    platform::WindowHandle foreground = 0;
    std::optional<platform::WindowHandle> chosen;
    std::vector<platform::WindowHandle> windows;
};

// The first window below the foreground one (or below this program's own window when the
// foreground is not listed; else from the top) whose title is not skipped.
TargetChoice choose_target(const std::vector<platform::WindowHandle>& windows,
                           platform::WindowHandle foreground, platform::WindowHandle own,
                           const std::function<QString(platform::WindowHandle)>& title);

// What goes on the clipboard for a record; nullptr for a type that puts nothing there.
QMimeData* clipboard_form(const store::HistoryItem& item, bool raw, bool ai_clean);

class PasteBack : public QObject {
    Q_OBJECT
  public:
    struct Hooks {
        std::function<store::HistoryItem(int r)> current_item;  // throws when there is none
        std::function<int(int r)> selected_count;
        std::function<bool()> ai_clean;
        std::function<platform::WindowHandle()> own_window;
        std::function<void()> clipboard_set;  // memory maintenance is told
    };

    PasteBack(bool& is_pasting, Hooks hooks, QObject* parent = nullptr);

    void click2(int r, Qt::KeyboardModifiers modifiers);

    static constexpr int WATCHDOG_MS = 2500;
    static constexpr int CTRL_V_DELAY_MS = 150;

  signals:
    void pasted(bool sent);  // the paste ended: whether Ctrl+V was sent

  private:
    void press_ctrl_v();

    bool& is_pasting_;
    Hooks hooks_;
    QTimer _ly_paste_watchdog;
    qint64 started_ms_ = 0;
};

}  // namespace clip
