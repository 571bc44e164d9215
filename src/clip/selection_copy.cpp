/*
 * Builds one clipboard object from several records. The file route is tried first when asked for,
 * and it needs a selection of file-like records that yields at least one URL; otherwise each
 * record is turned into text and the non-empty texts are joined.
 */
#include "clip/selection_copy.h"

#include <QDir>
#include <QMimeData>
#include <QStringList>

#include "clip/html_text.h"
#include "core/record_text.h"

namespace clip {

QString _item_to_plain_text(const store::HistoryItem& it) {
    const store::Json& data = it.data;
    if (data.is_null())
        return QString();
    if (it.type == "html")
        return _ly_html_to_text(core::value_text(data));
    if (it.type == "text")
        return core::value_text(data);
    if (it.type == "image") {
        const QStringList paths = core::item_paths(data);
        return paths.isEmpty() ? QString() : paths.first();
    }
    if (is_file_like(it)) {
        if (!data.is_array())
            return core::value_text(data);
        QStringList paths = core::item_paths(data);
        // An empty string equals QString(), so ["/a", "", "/b"] gives two lines without a blank
        // one between them.
        paths.removeAll(QString());
        return paths.join(QLatin1Char('\n'));
    }
    return core::value_text(data);
}

bool is_file_like(const store::HistoryItem& it) {
    return it.type == "file" || it.type == "fold" || it.type == "ff";
}

bool _can_copy_as_urls(const std::vector<store::HistoryItem>& items) {
    if (items.empty())
        return false;
    // One record of another type sends the whole selection down the text route, so nothing is
    // dropped from a mixed one.
    for (const auto& it : items)
        if (!is_file_like(it))
            return false;
    return true;
}

QList<QUrl> selection_urls(const std::vector<store::HistoryItem>& items, const QString& base_dir) {
    QList<QUrl> urls;
    const QDir base(base_dir);
    for (const auto& it : items) {
        for (const QString& path : core::item_paths(it.data)) {
            // An empty path would resolve to the base folder itself and put that on the clipboard.
            if (!path.isEmpty())
                urls << QUrl::fromLocalFile(QDir::cleanPath(base.absoluteFilePath(path)));
        }
    }
    return urls;
}

QMimeData* selection_mime_data(const std::vector<store::HistoryItem>& items,
                               bool as_urls_if_possible, const QString& base_dir) {
    if (items.empty())
        return nullptr;
    if (as_urls_if_possible && _can_copy_as_urls(items)) {
        const QList<QUrl> urls = selection_urls(items, base_dir);
        // File-like records may hold no usable path; the text route then still returns an object,
        // with empty text.
        if (!urls.isEmpty()) {
            auto* mime = new QMimeData;
            mime->setUrls(urls);
            return mime;
        }
    }
    QStringList texts;
    for (const auto& it : items) {
        const QString text = _item_to_plain_text(it);
        if (!text.isEmpty())
            texts << text;
    }
    // The object has no parent, so it belongs to the caller until handed on.
    auto* mime = new QMimeData;
    mime->setText(texts.join(QLatin1Char('\n')));
    return mime;
}

}  // namespace clip
