/*
 * Draws history rows, answers clicks on their delete mark and runs the floating image preview.
 * paint and editorEvent both take their rectangles from row_rects, so the mark is hit exactly
 * where it is drawn. Thumbnails and previews are both decoded by load_scaled, each with its own
 * size rule; thumbnails are then kept in a least-recently-used cache, while the preview is decoded
 * anew for each showing. helpEvent opens the preview, and eventFilter closes it once the delegate
 * is installed as a filter on the view's viewport.
 */
#include "list/item_delegate.h"
#include "core/record_text.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCursor>
#include <QFileInfo>
#include <QGuiApplication>
#include <QHelpEvent>
#include <QImageReader>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QScreen>
#include <QVBoxLayout>

#include <algorithm>

#include "list/item_text.h"
#include "list/list_model.h"

namespace list {
namespace {

// Gives no value when the index is invalid or its ROLE_RAW data is of another type, so callers
// test the result instead of the index data.
std::optional<store::HistoryItem> record_of(const QModelIndex& index) {
    const QVariant v = index.data(ROLE_RAW);
    if (!v.isValid() || !v.canConvert<store::HistoryItem>())
        return std::nullopt;
    return v.value<store::HistoryItem>();
}

// The image path of an image record (the first of a list), or "".
QString image_path(const store::HistoryItem& item) {
    if (item.type != "image")
        return QString();
    const QStringList paths = core::item_paths(item.data);
    return paths.isEmpty() ? QString() : paths.first();
}

// A point can lie on no screen, for example in a gap between monitors of different heights; the
// primary screen then serves, and a fixed rectangle if there is no screen at all.
QRect available_area_at(const QPoint& gp) {
    QScreen* screen = QGuiApplication::screenAt(gp);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect(0, 0, 1920, 1080);
}

}  // namespace

RowRects row_rects(int w, int h, bool show_del, bool is_top) {
    constexpr int pad_l = 8, pad_r = 8, gap = 8, icon = 18, del = 16, pin = 14;
    RowRects r;
    r.icon = QRect(pad_l, (h - icon) / 2, icon, icon);
    // QRect::right() is left + width - 1, so the icon ends at 25 and the text starts at 33. In a
    // row 300 wide the text then gets 300 - (33 + 8 + 1) = 258.
    const int text_x = r.icon.right() + gap;  // 8 px after the icon's right edge
    int text_w = std::max(10, w - (text_x + pad_r + 1));
    if (show_del) {
        r.del = QRect(w - pad_r - del, (h - del) / 2, del, del);
        // The text gives way to the delete mark: in a row 300 wide the mark starts at 276, which
        // leaves 276 - 8 - 33 = 235. The floor of 10 keeps the width positive in very narrow rows.
        text_w = std::max(10, r.del.left() - gap - text_x);
    }
    r.text = QRect(text_x, 2, text_w, h - 4);
    if (is_top)
        r.pin = QRect(r.icon.right() + 2, 3, pin, pin);
    return r;
}

QSize thumb_size(int w, int h, int target_w, int target_h) {
    const int tw = std::max(1, target_w), th = std::max(1, target_h);
    if (w <= 0 || h <= 0)
        return QSize();
    // The height is fitted first and the width corrected if it overflows. In a 250 x 20 box, 4000
    // x 1000 gives 80 x 20; 4000 x 100 would give 800 x 20, so it becomes 250 x 6. Small images
    // grow: 10 x 10 becomes 20 x 20. Multiplying as double avoids integer overflow for large
    // sides.
    int sw = static_cast<int>(static_cast<double>(w) * th / h), sh = th;
    if (sw > tw) {
        sw = tw;
        sh = static_cast<int>(static_cast<double>(h) * tw / w);
    }
    return QSize(std::max(1, sw), std::max(1, sh));
}

QSize preview_size(int w, int h) {
    if (w <= 0 || h <= 0)
        return QSize();
    // The 1.0 in the minimum is what prevents enlarging. 1920 x 1080 gives factors 0.5 and 0.67,
    // so the result is 960 x 540; 400 x 300 stays as it is.
    const double scale = std::min({static_cast<double>(_ImagePreviewPopup::_max_w) / w,
                                   static_cast<double>(_ImagePreviewPopup::_max_h) / h, 1.0});
    return QSize(std::max(1, static_cast<int>(w * scale)),
                 std::max(1, static_cast<int>(h * scale)));
}

// The window goes to the lower right of the cursor and flips to the other side on an axis where it
// does not fit. On a 1920 x 1080 area at the origin, a 500 x 400 window for a cursor at (1800,
// 1000) would start at (1812, 1018), so it moves to (1288, 582).
QRect preview_geometry(const QSize& size, const QPoint& gp, const QRect& a) {
    int x = gp.x() + 12, y = gp.y() + 18;
    const int w = std::min(size.width(), a.width());
    const int h = std::min(size.height(), a.height());
    if (x + w > a.right())
        x = std::max(a.left(), gp.x() - w - 12);
    if (y + h > a.bottom())
        y = std::max(a.top(), gp.y() - h - 18);
    // The outer max decides when the window is as wide as the area: a.right() - w is then one less
    // than a.left(), and the left edge wins. The same holds for the top.
    x = std::max(a.left(), std::min(x, a.right() - w));
    y = std::max(a.top(), std::min(y, a.bottom() - h));
    return QRect(x, y, w, h);
}

QPixmap load_scaled(const QString& path, const std::function<QSize(QSize)>& size_for,
                    const QSize& fallback_box) {
    QImageReader reader(path);
    reader.setAutoTransform(true);
    // The size is asked for before decoding, so that the reader can be told the reduced size and
    // need not deliver the full image. The scaled size has to be set before read().
    const QSize full = reader.size();
    if (full.isValid()) {
        const QSize want = size_for(full);
        if (want.isValid())
            reader.setScaledSize(want);
    }
    QImage image = reader.read();
    if (!image.isNull())
        return QPixmap::fromImage(std::move(image));
    // Second attempt when the reader delivered nothing: the file is loaded whole and then fitted
    // into fallback_box. A null result tells callers that neither way worked.
    QPixmap whole(path);
    if (whole.isNull())
        return QPixmap();
    return whole.scaled(fallback_box, Qt::KeepAspectRatio, Qt::SmoothTransformation);
}

_ImagePreviewPopup::_ImagePreviewPopup() : QWidget(nullptr, Qt::ToolTip) {
    // Showing the preview must not take the keyboard focus from the list the user is working in.
    setAttribute(Qt::WA_ShowWithoutActivating);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    // A QWidget subclass paints its style sheet background only with this attribute set. The
    // object name below must match the selector in the style sheet.
    setAttribute(Qt::WA_StyledBackground);
    setObjectName(QStringLiteral("LYImagePreview"));
    setStyleSheet(QStringLiteral(
        "#LYImagePreview { background: #1e1e1e; border: 1px solid #444; border-radius: 6px; }"
        "#LYImagePreview QLabel { color: #f0f0f0; background: transparent; }"));
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(8, 8, 8, 8);
    layout->setSpacing(6);
    image_ = new QLabel(this);
    image_->setAlignment(Qt::AlignCenter);
    path_ = new QLabel(this);
    path_->setWordWrap(true);
    layout->addWidget(image_);
    layout->addWidget(path_);
}

void _ImagePreviewPopup::show_image(const QString& path, const QPoint& gp) {
    // Hiding here, as after a failed decode below, keeps the image of an earlier row from staying
    // on screen beside a different one.
    if (path.isEmpty() || !QFileInfo::exists(path)) {
        hide();
        return;
    }
    const QPixmap pm = load_scaled(
        path, [](QSize s) { return preview_size(s.width(), s.height()); }, QSize(_max_w, _max_h));
    if (pm.isNull()) {
        hide();
        return;
    }
    image_->setPixmap(pm);
    image_->setMaximumSize(_max_w, _max_h);
    image_->setMinimumSize(1, 1);
    path_->setText(path);
    // The order matters: the labels need their new content before adjustSize, and preview_geometry
    // needs the resulting size to keep the window on the screen.
    adjustSize();
    setGeometry(preview_geometry(size(), gp, available_area_at(gp)));
    show();
}

QPixmap _ImagePreviewPopup::shown_pixmap() const {
    return image_->pixmap(Qt::ReturnByValue);
}

void _ImagePreviewPopup::hideEvent(QHideEvent* event) {
    image_->clear();  // the pixmap goes with the window
    QWidget::hideEvent(event);
}

ClipboardItemDelegate::ClipboardItemDelegate(QObject* parent)
    : QStyledItemDelegate(parent), _img_popup(new _ImagePreviewPopup) {}

// The preview has no parent widget, so Qt's ownership does not cover it and the delegate deletes
// it.
ClipboardItemDelegate::~ClipboardItemDelegate() {
    delete _img_popup;
}

QSize ClipboardItemDelegate::sizeHint(const QStyleOptionViewItem& option,
                                      const QModelIndex&) const {
    // The height does not depend on the record, which is what a view with uniform item sizes
    // relies on.
    return QSize(option.rect.width(), ROW_HEIGHT);
}

// The icons are loaded at the first paint that needs them. The paths are relative to the process's
// working directory; an icon that fails to load stays null, is tried again at the next paint and
// is left out of the row.
void ClipboardItemDelegate::ensure_icons() const {
    if (top_icon_.isNull())
        top_icon_.load(QStringLiteral("./icon/top.png"));
    if (del_icon_.isNull())
        del_icon_.load(QStringLiteral("./icon/del.png"));
}

void ClipboardItemDelegate::paint(QPainter* p, const QStyleOptionViewItem& option,
                                  const QModelIndex& index) const {
    p->save();
    const QRect row = option.rect;
    const auto item = record_of(index);
    // The background is filled before the record is tested, so a row without one appears blank
    // rather than keeping old pixels.
    p->fillRect(row, option.palette.base());
    if (!item) {
        p->restore();
        return;
    }
    const bool hovered = option.state & QStyle::State_MouseOver;
    const bool selected = option.state & QStyle::State_Selected;
    p->setRenderHint(QPainter::Antialiasing, true);
    QPainterPath card;
    card.addRoundedRect(QRectF(row.adjusted(4, 2, -4, -2)), 10, 10);
    if (selected) {
        QColor fill = option.palette.highlight().color();
        QColor line = fill;
        fill.setAlpha(hovered ? 54 : 38);
        line.setAlpha(hovered ? 110 : 85);
        p->fillPath(card, fill);
        p->setPen(QPen(line, 1));
        p->drawPath(card);
    } else if (hovered) {
        p->fillPath(card, QColor(0, 0, 0, 12));
        p->setPen(QPen(QColor(0, 0, 0, 26), 1));
        p->drawPath(card);
    }
    p->setPen(option.palette.text().color());
    const bool show_del = show_delete_button != 0 && hovered;
    ensure_icons();
    RowRects r = row_rects(row.width(), row.height(), show_del, item->is_top());
    // row_rects counts from the row's corner while the painter uses the coordinates of the view,
    // hence the shift. A null pin or del stays null when translated, because its width and height
    // remain 0.
    const QPoint o = row.topLeft();
    r.icon.translate(o);
    r.text.translate(o);
    r.pin.translate(o);
    r.del.translate(o);

    const QIcon icon = index.data(ROLE_ICON).value<QIcon>();
    if (!icon.isNull())
        icon.paint(p, r.icon, Qt::AlignCenter);

    bool drawn = false;
    if (item->type == "image" && show_image_list != 0) {
        // The target width is held between 50 and 250. It follows the text width, which shrinks
        // under the mouse: a row 280 wide asks for 238 normally and 215 with the delete mark, and
        // these are separate cache entries.
        const QSize target(std::min(250, std::max(50, r.text.width())), 20);
        const QPixmap thumb = _thumb_pixmap(image_path(*item), target);
        if (!thumb.isNull()) {
            p->drawPixmap(r.text.left(), r.text.top() + (r.text.height() - thumb.height()) / 2,
                          thumb);
            drawn = true;
        }
    }
    // Images also arrive here when thumbnails are switched off or the file is missing or cannot be
    // decoded; they then show their text.
    if (!drawn) {
        const QString text = index.data(Qt::DisplayRole).toString();
        const QString elided = p->fontMetrics().elidedText(text, Qt::ElideRight, r.text.width());
        p->drawText(r.text, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, elided);
    }
    p->setRenderHint(QPainter::SmoothPixmapTransform, true);
    if (item->is_top() && !top_icon_.isNull())
        p->drawPixmap(r.pin, top_icon_);
    if (show_del && !del_icon_.isNull())
        p->drawPixmap(r.del, del_icon_);
    p->restore();
}

bool ClipboardItemDelegate::editorEvent(QEvent* event, QAbstractItemModel* model,
                                        const QStyleOptionViewItem& option,
                                        const QModelIndex& index) {
    if (!index.isValid() || show_delete_button == 0)
        return QStyledItemDelegate::editorEvent(event, model, option, index);
    if (event->type() == QEvent::MouseButtonRelease) {
        const auto* me = static_cast<QMouseEvent*>(event);
        if (me->button() != Qt::LeftButton)
            return QStyledItemDelegate::editorEvent(event, model, option, index);
        const auto item = record_of(index);
        if (!item)
            return false;
        // The mark is assumed present, since this code does not check the hover state. The
        // rectangle is shifted by the row's corner because the mouse position is relative to the
        // viewport, not to the row.
        QRect del = row_rects(option.rect.width(), option.rect.height(), true, item->is_top()).del;
        del.translate(option.rect.topLeft());
        if (del.contains(me->pos())) {
            emit deleteRequested(index);
            return true;
        }
    }
    return QStyledItemDelegate::editorEvent(event, model, option, index);
}

bool ClipboardItemDelegate::helpEvent(QHelpEvent* event, QAbstractItemView* view,
                                      const QStyleOptionViewItem& option,
                                      const QModelIndex& index) {
    if (event && event->type() == QEvent::ToolTip && index.isValid()) {
        const auto item = record_of(index);
        const QString path = item ? image_path(*item) : QString();
        if (!path.isEmpty() && QFileInfo::exists(path)) {
            // A null global position, which is the point (0, 0), is taken as not given, and the
            // real cursor position is used.
            const QPoint gp = event->globalPos().isNull() ? QCursor::pos() : event->globalPos();
            _img_popup->show_image(path, gp);
            return true;
        }
    }
    // Reached for rows without a usable image: a preview left from another row is closed before
    // the ordinary tool tip is handled.
    if (_img_popup->isVisible())
        _img_popup->hide();
    return QStyledItemDelegate::helpEvent(event, view, option, index);
}

// Returns false on each path, so the view still receives the events; the filter merely watches for
// reasons to close the preview.
bool ClipboardItemDelegate::eventFilter(QObject* watched, QEvent* event) {
    if (!_img_popup->isVisible())
        return false;
    switch (event->type()) {
        case QEvent::Leave:
            _img_popup->hide();
            break;
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::MouseButtonPress: {
            auto* viewport = qobject_cast<QWidget*>(watched);
            // The view is found as the parent of the watched viewport. If that fails, the index
            // stays invalid and the preview is closed.
            auto* view =
                viewport ? qobject_cast<QAbstractItemView*>(viewport->parentWidget()) : nullptr;
            QPoint pos;
            if (event->type() == QEvent::Wheel)
                pos = static_cast<QWheelEvent*>(event)->position().toPoint();
            else
                pos = static_cast<QMouseEvent*>(event)->pos();
            const QModelIndex idx = view ? view->indexAt(pos) : QModelIndex();
            const auto item = idx.isValid() ? record_of(idx) : std::nullopt;
            if (!item || item->type != "image")
                _img_popup->hide();
            break;
        }
        default:
            break;
    }
    return false;
}

void ClipboardItemDelegate::clear_caches() {
    thumbs_.clear();
    thumb_order_.clear();
    _img_popup->hide();
}

QPixmap ClipboardItemDelegate::_thumb_pixmap(const QString& path, const QSize& target) const {
    if (path.isEmpty())
        return QPixmap();
    const QFileInfo info(path);
    if (!info.exists())
        return QPixmap();
    // The modification time is part of the key, so a file that is overwritten later gets a new
    // entry, and the old one drops out by age. An unknown time counts as 0.
    const qint64 mtime = info.lastModified().isValid() ? info.lastModified().toSecsSinceEpoch() : 0;
    const QString key = QStringLiteral("%1\n%2\n%3\n%4")
                            .arg(path)
                            .arg(target.width())
                            .arg(target.height())
                            .arg(mtime);
    const auto it = thumbs_.constFind(key);
    if (it != thumbs_.constEnd()) {
        // A hit moves the key to the end, which keeps the front of the list the least recently
        // used entry. The search is linear, but over 128 keys at most.
        thumb_order_.removeOne(key);
        thumb_order_.append(key);
        return *it;
    }
    const QPixmap pm = load_scaled(
        path,
        [&](QSize s) { return thumb_size(s.width(), s.height(), target.width(), target.height()); },
        QSize(std::max(1, target.width()), std::max(1, target.height())));
    // Failures are not stored, so the next paint tries the file again.
    if (pm.isNull())
        return pm;
    thumbs_.insert(key, pm);
    thumb_order_.append(key);
    // The hash and the order list must hold the same keys: inserting a 129th thumbnail takes the
    // first key from the list and removes its pixmap from the hash.
    while (thumb_order_.size() > _thumb_cache_max)
        thumbs_.remove(thumb_order_.takeFirst());
    return pm;
}

}  // namespace list
