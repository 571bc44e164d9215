#include "clip/clipboard_capture.h"

#include <QClipboard>
#include <QFileInfo>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <stdexcept>

#include "core/log.h"
#include "clip/clip_rules.h"
#include "clip/html_text.h"

namespace clip {
namespace {

store::HistoryItem record(const char* type, store::Json data, const char* icon) {
    store::HistoryItem item;
    item.type = type;
    item.data = std::move(data);
    item.icon = icon;
    item.isTop = "False";
    return item;
}

std::string utf8(const QString& s) {
    return s.toStdString();
}

// Whether the clipboard offers plain text, and that text. Besides Qt's own text form this
// takes a "text/plain;charset=utf-8" that some owners offer without the usual X11 text
// targets.
bool has_plain_text(const QMimeData* mime, QString* text) {
    if (mime->hasText()) {
        *text = mime->text();
        return true;
    }
    for (const QString& f : mime->formats()) {
        if (f.compare(QLatin1String("text/plain;charset=utf-8"), Qt::CaseInsensitive) == 0) {
            *text = QString::fromUtf8(mime->data(f));
            return true;
        }
    }
    return false;
}

}  // namespace

int debounce_ms_from_setting(const store::Json& value) {
    long long ms = DEFAULT_DEBOUNCE_MS;
    if (value.is_number_integer() || value.is_number_unsigned()) {
        ms = value.get<long long>();
    } else if (value.is_number_float()) {
        ms = static_cast<long long>(value.get<double>());
    } else if (value.is_string()) {
        bool ok = false;
        const long long v =
            QString::fromStdString(value.get<std::string>()).trimmed().toLongLong(&ok);
        if (ok)
            ms = v;
    }
    if (ms == 0)
        ms = DEFAULT_DEBOUNCE_MS;
    return static_cast<int>(std::clamp<long long>(ms, 40, 500));
}

ClipboardCapture::ClipboardCapture(QClipboard* clipboard, std::function<bool()> is_pasting,
                                   Writer writer, QObject* parent)
    : QObject(parent),
      clipboard_(clipboard),
      is_pasting_(std::move(is_pasting)),
      writer_(std::move(writer)) {
    _clip_debounce_timer.setSingleShot(true);
    connect(&_clip_debounce_timer, &QTimer::timeout, this,
            &ClipboardCapture::_process_clipboard_debounced);
    if (clipboard_)
        connect(clipboard_, &QClipboard::dataChanged, this,
                &ClipboardCapture::_on_clipboard_data_changed);
}

void ClipboardCapture::_on_clipboard_data_changed() {
    if (is_pasting_ && is_pasting_())
        return;
    int ms = _clip_debounce_ms ? _clip_debounce_ms : DEFAULT_DEBOUNCE_MS;
    _clip_debounce_timer.start(std::clamp(ms, 40, 500));
}

void ClipboardCapture::_process_clipboard_debounced() {
    get_clip();
}

std::optional<store::HistoryItem> ClipboardCapture::classify() const {
    const QMimeData* mime = clipboard_ ? clipboard_->mimeData() : nullptr;
    if (!mime)
        return std::nullopt;
    const QStringList formats = clipboard_format_names(mime);
    if (formats.isEmpty())
        return std::nullopt;
    // A password manager's secret never reaches the history.
    if (is_excluded_from_history(mime))
        return std::nullopt;

    QString plain;
    const bool has_text = has_plain_text(mime, &plain);
    if (excel_copy_as_text && (has_text || mime->hasHtml())) {
        try {
            const QString html = mime->hasHtml() ? mime->html() : QString();
            const QString& text = plain;
            if (_is_excel_like_clipboard(formats, html, text)) {
                const QString out = text.isEmpty() ? _ly_html_to_text(html) : text;
                if (!out.isEmpty())
                    return record("text", utf8(out), "./icon/text.png");
            }
        } catch (const std::exception&) {
            // Not taken as spreadsheet cells; the other kinds are tried below.
        }
    }

    if (mime->hasImage()) {
        for (const QString& f : formats)
            if (f.contains(QLatin1String("AutoCAD")))
                return std::nullopt;
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull())
            throw std::runtime_error("the clipboard offers an image but gives none");
        const QString path = new_image_file_name();
        image.save(path, "PNG");
        return record("image", utf8(path), "./icon/image.png");
    }
    if (mime->hasUrls()) {
        const QList<QUrl> urls = mime->urls();
        if (urls.isEmpty())
            return std::nullopt;
        store::Json paths = store::Json::array();
        for (const QUrl& url : urls)
            paths.push_back(utf8(url_to_path(url)));
        if (urls.size() == 1) {
            const bool folder =
                QFileInfo(QString::fromStdString(paths[0].get<std::string>())).isDir();
            return folder ? record("fold", paths, "./icon/fold.png")
                          : record("file", paths, "./icon/file.png");
        }
        return record("ff", paths, "./icon/ff.png");
    }
    if (mime->hasHtml()) {
        if (format_status)
            return record("html", utf8(mime->html()), "./icon/text.png");
        // HTML offered without a plain-text form (common on X11) is recorded as its text
        // rather than as an empty record.
        QString text = plain;
        if (text.isEmpty())
            text = _ly_html_to_text(mime->html());
        if (text.isEmpty())
            return std::nullopt;
        return record("text", utf8(text), "./icon/text.png");
    }
    if (has_text)
        return record("text", utf8(plain), "./icon/text.png");
    return std::nullopt;
}

void ClipboardCapture::get_clip() {
    if (is_pasting_ && is_pasting_())
        return;
    try {
        const auto item = classify();
        if (!item)
            return;
        const QString digest = compute_data_hash(item->data);
        if (previous_clip_data_hash && *previous_clip_data_hash == digest)
            return;
        if (writer_)
            writer_(*item);
        previous_clip_data_hash = digest;
    } catch (const std::exception& e) {
        qCWarning(lyui).noquote() << QStringLiteral("Error in get_clip: ") +
                                         QString::fromUtf8(e.what());
    }
}

}  // namespace clip
