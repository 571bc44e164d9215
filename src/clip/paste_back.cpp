#include "clip/paste_back.h"

#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include "clip/ai_clean.h"
#include "clip/html_text.h"
#include "core/log.h"
#include "core/record_text.h"
#include "core/text.h"
#include "platform/desktop.h"

namespace clip {
namespace {

qint64 now_ms() {
    return QDateTime::currentMSecsSinceEpoch();
}

// A path as one word of a shell's command line: as it is when it holds nothing the shell
// reads otherwise, else in single quotes.
QString shell_word(const QString& path) {
    bool plain = !path.isEmpty();
    for (const QChar c : path)
        if (!(c.isLetterOrNumber() || QStringLiteral("_./+:=@%,-").contains(c)))
            plain = false;
    if (plain)
        return path;
    QString quoted = path;
    quoted.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + quoted + QLatin1Char('\'');
}

// The text offered as the PRIMARY selection; it tells when the target reads it.
class OfferedText : public QMimeData {
  public:
    std::function<void()> on_read;

  protected:
    QVariant retrieveData(const QString& type, QVariant::Type want) const override {
        if (on_read)
            on_read();
        return QMimeData::retrieveData(type, want);
    }
};

}  // namespace

const QStringList& SKIPPED_TITLES() {
    static const QStringList titles = {QString(),
                                       QStringLiteral("开始"),
                                       QStringLiteral("dummyLayeredWnd"),
                                       QStringLiteral("Float"),
                                       QStringLiteral("屏幕录制"),
                                       QStringLiteral("RecBackgroundForm")};
    return titles;
}

TargetChoice choose_target(const std::vector<platform::WindowHandle>& windows,
                           platform::WindowHandle foreground, platform::WindowHandle own,
                           const std::function<QString(platform::WindowHandle)>& title) {
    TargetChoice c;
    c.foreground = foreground;
    c.windows = windows;
    const auto index_of = [&](platform::WindowHandle w) -> int {
        for (size_t i = 0; i < windows.size(); ++i)
            if (windows[i] == w && w != 0)
                return static_cast<int>(i);
        return -1;
    };
    int start = 0;
    if (const int f = index_of(foreground); f >= 0) {
        start = f + 1;
    } else if (const int o = index_of(own); o >= 0) {
        // On X11 the focus may rest elsewhere while this program is clicked.
        start = o + 1;
    }
    for (size_t i = static_cast<size_t>(start); i < windows.size(); ++i) {
        if (!SKIPPED_TITLES().contains(title(windows[i]))) {
            c.chosen = windows[i];
            break;
        }
    }
    return c;
}

QMimeData* clipboard_form(const store::HistoryItem& item, bool raw, bool ai_clean) {
    const std::string& type = item.type;
    auto* mime = new QMimeData;
    if (type == "file" || type == "fold" || type == "ff") {
        QList<QUrl> urls;
        for (const QString& p : core::item_paths(item.data))
            urls << QUrl::fromLocalFile(p);
        mime->setUrls(urls);
    } else if (type == "html") {
        const QString source = core::value_text(item.data);
        if (raw) {
            mime->setText(source);
        } else {
            const QString plain = _ly_html_to_text(source);
            if (ai_clean && _ly_is_probably_ai_text(plain))
                mime->setText(_ly_ai_clean(plain, 2));
            else
                mime->setHtml(source);
        }
    } else if (type == "text") {
        const QString text = core::value_text(item.data);
        if (!raw && ai_clean && _ly_is_probably_ai_text(text))
            mime->setText(_ly_ai_clean(text, 2));
        else
            mime->setText(text);
    } else if (type == "image") {
        const QStringList paths = core::item_paths(item.data);
        mime->setImageData(QImage(paths.isEmpty() ? QString() : paths.first()));
    } else {
        delete mime;
        return nullptr;
    }
    return mime;
}

platform::PasteKeys paste_keys_for(const std::pair<std::string, std::string>& window_class,
                                   const settings::PasteKeySettings& classes) {
    const std::string instance = core::lower_ascii(window_class.first);
    const std::string name = core::lower_ascii(window_class.second);
    const auto listed = [&](const std::vector<std::string>& names) {
        for (const std::string& entry : names) {
            const std::string wanted = core::lower_ascii(entry);
            if (!wanted.empty() && (wanted == instance || wanted == name))
                return true;
        }
        return false;
    };
    if (listed(classes.shift_insert))
        return platform::PasteKeys::ShiftInsert;
    if (listed(classes.ctrl_shift_v))
        return platform::PasteKeys::CtrlShiftV;
    return platform::PasteKeys::CtrlV;
}

QString paste_text(const store::HistoryItem& item, const QMimeData* form) {
    if (!form)
        return {};
    if (form->hasUrls()) {  // before the text: Qt gives the URLs as text too
        QStringList words;
        for (const QUrl& url : form->urls())
            words << shell_word(url.toLocalFile());
        return words.join(QLatin1Char(' '));
    }
    if (form->hasText())
        return form->text();
    if (item.type == "html")
        return _ly_html_to_text(core::value_text(item.data));
    return {};
}

PasteBack::PasteBack(QObject* parent) : QObject(parent) {
    primary_release_.setSingleShot(true);
    connect(&primary_release_, &QTimer::timeout, this, &PasteBack::release_primary);
    _ly_paste_watchdog.setSingleShot(true);
    connect(&_ly_paste_watchdog, &QTimer::timeout, this, [this] { is_pasting_ = false; });
}

void PasteBack::finish(bool sent) {
    is_pasting_ = false;
    if (primary_) {
        if (sent)
            primary_release_.start(PRIMARY_HELD_MS);
        else
            release_primary();
    }
    emit pasted(sent);
}

void PasteBack::click2(const PasteRequest& request) {
    if (is_pasting_)
        return;  // a second click while one runs
    if (request.modifiers & Qt::ControlModifier)
        return;
    const bool shift = request.modifiers & Qt::ShiftModifier;
    if (shift && request.selected > 1)
        return;
    if (!request.item) {
        qCWarning(lcClip).noquote()
            << QStringLiteral("Error retrieving item data: no current record");
        return;
    }

    is_pasting_ = true;
    started_ms_ = now_ms();
    target_ = 0;
    _ly_paste_watchdog.start(watchdog_ms_);
    if (QMimeData* mime = clipboard_form(*request.item, shift, request.ai_clean)) {
        QApplication::clipboard()->setMimeData(mime);
        emit clipboard_set();
    }

    if (QLatin1String(platform::backend_name()) == QLatin1String("null")) {
        finish(false);  // no desktop to paste into: the record is on the clipboard
        return;
    }
    const TargetChoice c =
        choose_target(platform::_enum_visible_windows(), platform::_get_foreground_window(),
                      request.own_window, [](platform::WindowHandle w) {
                          return QString::fromStdString(platform::_get_window_text(w));
                      });
    if (c.chosen) {
        target_ = *c.chosen;
        if (!platform::_set_foreground_window(*c.chosen))
            qCWarning(lcClip).noquote() << QStringLiteral("Failed to set foreground window: ") +
                                               QStringLiteral("activation refused");
    }
    // The key the window pastes with: a terminal's, when its class is listed.
    const platform::WindowHandle into = target_ ? target_ : platform::_get_foreground_window();
    keys_ = paste_keys_for(platform::_get_window_class(into), request.paste_keys);
    if (keys_ == platform::PasteKeys::ShiftInsert) {
        // The form just put on the clipboard, as text.
        const QString text = paste_text(*request.item, QApplication::clipboard()->mimeData());
        if (text.isEmpty()) {
            // Shift+Insert would paste whatever the selection holds.
            qCWarning(lcClip).noquote()
                << QStringLiteral("目标窗口只能粘贴文字，此记录未粘贴（已在剪贴板上）");
            finish(false);
            return;
        }
        offer_primary(text);
    }
    QTimer::singleShot(CTRL_V_DELAY_MS, this, &PasteBack::press_ctrl_v);
}

void PasteBack::press_ctrl_v() {
    // Keys still held from the click (Shift for a raw paste) would turn Ctrl+V into another
    // command, and keys typed before the window manager has activated the target would go
    // to the window that still has the focus: wait for both, within the watchdog's time.
    const bool held = platform::modifier_keys_down();
    const bool unfocused = target_ && platform::_get_foreground_window() != target_;
    if (held || unfocused) {
        if (now_ms() - started_ms_ < watchdog_ms_ - 200) {
            QTimer::singleShot(20, this, &PasteBack::press_ctrl_v);
            return;
        }
        if (held) {
            qCWarning(lcClip).noquote()
                << QStringLiteral("修饰键一直未松开，未发送 Ctrl+V（记录已在剪贴板上）");
            finish(false);
            return;
        }
        // A manager that never reports the activation: type where the focus is, as the
        // user would.
        qCWarning(lcClip).noquote() << QStringLiteral("目标窗口未报告已激活，仍发送 Ctrl+V");
    }
    platform::_send_paste_keys(keys_);
    finish(true);
}

void PasteBack::offer_primary(const QString& text) {
    auto* offer = new OfferedText;
    offer->setText(text);
    const QPointer<PasteBack> self(this);
    offer->on_read = [self] {
        // Read after the keys were typed: released shortly after (the reader may ask for
        // a second form). A read before then is someone else's.
        if (self && !self->is_pasting_ && self->primary_ &&
            self->primary_release_.remainingTime() > PRIMARY_GRACE_MS)
            self->primary_release_.start(PRIMARY_GRACE_MS);
    };
    release_primary();  // an earlier paste's offer
    QApplication::clipboard()->setMimeData(offer, QClipboard::Selection);
    primary_ = offer;
}

void PasteBack::release_primary() {
    primary_release_.stop();
    QClipboard* clipboard = QApplication::clipboard();
    // Only what this paste offered: a selection the user made since stays.
    if (primary_ && clipboard->ownsSelection() &&
        clipboard->mimeData(QClipboard::Selection) == primary_)
        clipboard->clear(QClipboard::Selection);
    primary_ = nullptr;
}

}  // namespace clip
