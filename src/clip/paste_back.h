// Paste-back: a click on a record puts it on the clipboard (cleaned when it looks like AI
// chat output), gives the focus back to the window the user worked in and types the paste
// key there: Ctrl+V, or what the window's class calls for (the terminals of Linux desktops;
// for xterm and rxvt, Shift+Insert with the record's text offered as the PRIMARY selection
// for that paste, which is released once the window has read it).
#pragma once

#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

#include "platform/desktop.h"
#include "platform/types.h"
#include "settings/settings.h"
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

// The keys that paste into a window of class `window_class` (instance, class name).
platform::PasteKeys paste_keys_for(const std::pair<std::string, std::string>& window_class,
                                   const settings::PasteKeySettings& classes);

// The text a record pastes where only text can go (the PRIMARY selection): the text of its
// clipboard form `form`; for HTML put there as HTML, its plain text; for files, their paths
// quoted for a shell where they need it, separated by blanks. Empty for pictures.
QString paste_text(const store::HistoryItem& item, const QMimeData* form);

// One click on a record, with what the paste needs to know about it.
struct PasteRequest {
    std::optional<store::HistoryItem> item;  // the clicked record; none when it cannot be read
    Qt::KeyboardModifiers modifiers = Qt::NoModifier;
    int selected = 0;      // selected rows in the record's list
    bool ai_clean = true;  // the AI-text clean-up plug-in is on
    platform::WindowHandle own_window = 0;
    settings::PasteKeySettings paste_keys;  // the windows that take another key
};

class PasteBack : public QObject {
    Q_OBJECT
  public:
    explicit PasteBack(QObject* parent = nullptr);

    // A paste is in progress: capture, list refreshes, show/hide and exit wait for it.
    bool is_pasting() const { return is_pasting_; }

    // Puts the record on the clipboard and, after CTRL_V_DELAY_MS, pastes it into the
    // window below this program's own. Ctrl-clicks and Shift-clicks that extend a
    // selection paste nothing; Shift pastes the raw record.
    void click2(const PasteRequest& request);

    static constexpr int WATCHDOG_MS = 2500;
    static constexpr int CTRL_V_DELAY_MS = 150;
    // The PRIMARY selection offered for a Shift+Insert paste is released this long after
    // the target has read it, or after PRIMARY_HELD_MS when it never does.
    static constexpr int PRIMARY_GRACE_MS = 200;
    static constexpr int PRIMARY_HELD_MS = 3000;

    // How long a paste may wait for held keys to be released and for the target to take
    // the focus (WATCHDOG_MS unless set; tests that hold keys on purpose set more).
    void set_watchdog_ms(int ms) { watchdog_ms_ = ms; }

  signals:
    void clipboard_set();    // the record is on the clipboard
    void pasted(bool sent);  // the paste ended: whether Ctrl+V was sent

  private:
    void press_ctrl_v();
    void finish(bool sent);
    // Offers `text` as the PRIMARY selection until the target has read it.
    void offer_primary(const QString& text);
    void release_primary();

    bool is_pasting_ = false;
    QTimer _ly_paste_watchdog;
    qint64 started_ms_ = 0;
    int watchdog_ms_ = WATCHDOG_MS;
    platform::WindowHandle target_ = 0;  // the window activated for this paste, 0: none
    platform::PasteKeys keys_ = platform::PasteKeys::CtrlV;  // what this paste types
    QPointer<QMimeData> primary_;  // the PRIMARY selection offered, while it is ours
    QTimer primary_release_;
};

}  // namespace clip
