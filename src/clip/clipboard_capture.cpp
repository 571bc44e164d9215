#include "clip/clipboard_capture.h"

#include "clip/record_files.h"

#include <QBuffer>
#include <QClipboard>
#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QMimeData>
#include <QUrl>

#include <algorithm>

#include "clip/clip_rules.h"
#include "clip/html_text.h"
#include "core/log.h"
#include "platform/process.h"

namespace clip {
namespace {

ClipboardCapture::Capture record(const char* type, store::Json data, const char* icon) {
    store::HistoryItem item;
    item.type = type;
    item.data = std::move(data);
    item.icon = icon;
    item.isTop = "False";
    return ClipboardCapture::Capture{std::move(item), QImage()};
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

// Set when a capture handled a large text: its memory is then given back at once.
bool g_large_copy = false;
constexpr size_t LARGE_COPY_BYTES = 1 << 20;

// A text record, or nothing (with one log line) when the text is above the size limit.
std::optional<ClipboardCapture::Capture> text_record(const char* type, const QString& text) {
    std::string bytes = utf8(text);
    if (bytes.size() > LARGE_COPY_BYTES)
        g_large_copy = true;
    if (static_cast<qint64>(bytes.size()) > ClipboardCapture::MAX_TEXT_BYTES) {
        qCWarning(lcClip).noquote()
            << QStringLiteral("剪贴板内容过大，未记录：%1 %2 MB（上限 %3 MB）")
                   .arg(QString::fromLatin1(type))
                   .arg(bytes.size() / double(1 << 20), 0, 'f', 1)
                   .arg(ClipboardCapture::MAX_TEXT_BYTES >> 20);
        return std::nullopt;
    }
    return record(type, std::move(bytes), "./icon/text.png");
}

// The size a picture on the clipboard says it has, read from its header alone (nothing is
// decoded); invalid when no image format tells.
QSize announced_image_size(const QMimeData* mime, const QStringList& formats) {
    QString format;
    for (const QString& f : formats) {
        if (f.compare(QLatin1String("image/png"), Qt::CaseInsensitive) == 0) {
            format = f;
            break;
        }
        if (format.isEmpty() && f.startsWith(QLatin1String("image/"), Qt::CaseInsensitive))
            format = f;
    }
    if (format.isEmpty())
        return QSize();
    QByteArray bytes = mime->data(format);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    return reader.size();
}

}  // namespace

ClipboardCapture::ClipboardCapture(QClipboard* clipboard, QObject* parent)
    : QObject(parent), clipboard_(clipboard) {
    _clip_debounce_timer.setSingleShot(true);
    connect(&_clip_debounce_timer, &QTimer::timeout, this,
            &ClipboardCapture::_process_clipboard_debounced);
    if (clipboard_)
        connect(clipboard_, &QClipboard::dataChanged, this,
                &ClipboardCapture::_on_clipboard_data_changed);
}

void ClipboardCapture::_on_clipboard_data_changed() {
    if (paused())
        return;
    int ms = _clip_debounce_ms ? _clip_debounce_ms : settings::Settings::DEFAULT_CLIP_DEBOUNCE_MS;
    _clip_debounce_timer.start(std::clamp(ms, 40, 500));
}

void ClipboardCapture::_process_clipboard_debounced() {
    get_clip();
}

std::optional<ClipboardCapture::Capture> ClipboardCapture::classify() const {
    return classify_mime(clipboard_ ? clipboard_->mimeData() : nullptr, excel_copy_as_text,
                         format_status);
}

std::optional<ClipboardCapture::Capture> ClipboardCapture::classify_mime(const QMimeData* mime,
                                                                         bool excel_copy_as_text,
                                                                         bool format_status) {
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
    const bool has_html = mime->hasHtml();
    const QString html = has_html ? mime->html() : QString();
    // HTML above the limit (counted in characters, each at least a byte) is never
    // converted; its plain-text form may still be recorded.
    const bool html_too_large = html.size() > MAX_TEXT_BYTES;
    if (html_too_large)
        g_large_copy = true;
    const QString usable_html = html_too_large ? QString() : html;
    if (excel_copy_as_text && (has_text || has_html)) {
        if (_is_excel_like_clipboard(formats, usable_html, plain)) {
            const QString out = plain.isEmpty() ? _ly_html_to_text(usable_html) : plain;
            if (!out.isEmpty())
                return text_record("text", out);
        }
    }

    if (mime->hasImage()) {
        for (const QString& f : formats)
            if (f.contains(QLatin1String("AutoCAD")))
                return std::nullopt;
        // A picture that says it is larger than the limit is not decoded at all (a few
        // bytes of PNG can announce gigabytes of pixels).
        const QSize announced = announced_image_size(mime, formats);
        if (announced.isValid() &&
            static_cast<qint64>(announced.width()) * announced.height() > MAX_IMAGE_PIXELS) {
            qCWarning(lcClip).noquote()
                << QStringLiteral("剪贴板图片过大，未记录：%1×%2（上限 %3 万像素）")
                       .arg(announced.width())
                       .arg(announced.height())
                       .arg(MAX_IMAGE_PIXELS / 10000);
            return std::nullopt;
        }
        const QImage image = qvariant_cast<QImage>(mime->imageData());
        if (image.isNull()) {
            qCWarning(lcClip).noquote() << QStringLiteral(
                "Error in get_clip: the clipboard offers an image but gives none");
            return std::nullopt;
        }
        Capture shot = record("image", utf8(new_image_file_name()), "./icon/image.png");
        shot.image = image;
        return shot;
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
    if (has_html) {
        if (format_status || (html_too_large && plain.isEmpty()))
            return text_record("html", html);  // refused with its log line when too large
        // HTML offered without a plain-text form (common on X11) is recorded as its text
        // rather than as an empty record.
        QString text = plain;
        if (text.isEmpty())
            text = _ly_html_to_text(html);
        if (text.isEmpty())
            return std::nullopt;
        return text_record("text", text);
    }
    if (has_text)
        return text_record("text", plain);
    return std::nullopt;
}

void ClipboardCapture::get_clip() {
    if (paused())
        return;
    g_large_copy = false;
    capture_current();
    // A large copy leaves megabytes of freed memory behind (the transfer, its text forms):
    // given back to the system now rather than at the next maintenance.
    if (g_large_copy)
        platform::trim_working_set();
}

void ClipboardCapture::capture_current() {
    const auto capture = classify();
    if (!capture)
        return;
    const QString digest = compute_data_hash(capture->item.data);
    if (previous_clip_data_hash && *previous_clip_data_hash == digest)
        return;
    if (!capture->image.isNull()) {
        const QString path = QString::fromStdString(capture->item.data.get<std::string>());
        // The folder may have been removed while the program ran.
        QDir().mkpath(QFileInfo(path).absolutePath());
        // Written whole or not at all: a record without its picture would be a broken
        // entry in the history, and a half-written file a broken picture.
        const QString error = write_image_file(capture->image, path);
        if (!error.isEmpty()) {
            qCWarning(lcClip).noquote()
                << QStringLiteral("Error in get_clip: cannot write image %1 (%2)").arg(path, error);
            return;
        }
    }
    emit captured(capture->item);
    previous_clip_data_hash = digest;
}

}  // namespace clip
