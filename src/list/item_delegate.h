// Paints the rows of both history lists: type icon, preview text or thumbnail, pin badge,
// a hover card and a delete mark; shows a dark preview window for image rows.
#pragma once

#include <QHash>
#include <QLabel>
#include <QList>
#include <QPixmap>
#include <QStyledItemDelegate>
#include <QWidget>

#include <functional>

namespace list {

// Process-wide presentation flags, written once from the settings at start.
inline int show_image_list = 0;
inline int show_delete_button = 1;

constexpr int ROW_HEIGHT = 44;

struct RowRects {
    QRect icon, text, pin, del;  // pin and del are null when not asked for
};

// Row geometry relative to the row's top-left corner.
RowRects row_rects(int width, int height, bool show_del, bool is_top);
// Thumbnail size for an image of w x h within a target box (aspect kept, sides truncated).
QSize thumb_size(int w, int h, int target_w, int target_h);
// The preview's image size: never enlarged, at most 960 x 720.
QSize preview_size(int w, int h);
// Where the preview window of size `size` goes near the cursor `gp` within `area`.
QRect preview_geometry(const QSize& size, const QPoint& gp, const QRect& area);

class _ImagePreviewPopup : public QWidget {
    Q_OBJECT
  public:
    _ImagePreviewPopup();
    void show_image(const QString& path, const QPoint& gp);
    QPixmap shown_pixmap() const;  // null while nothing is shown

    static constexpr int _max_w = 960;
    static constexpr int _max_h = 720;

  protected:
    void hideEvent(QHideEvent* event) override;

  private:
    QLabel* image_;
    QLabel* path_;
};

class ClipboardItemDelegate : public QStyledItemDelegate {
    Q_OBJECT
  public:
    explicit ClipboardItemDelegate(QObject* parent = nullptr);
    ~ClipboardItemDelegate() override;

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override;
    bool editorEvent(QEvent* event, QAbstractItemModel* model, const QStyleOptionViewItem& option,
                     const QModelIndex& index) override;
    bool helpEvent(QHelpEvent* event, QAbstractItemView* view, const QStyleOptionViewItem& option,
                   const QModelIndex& index) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

    void clear_caches();
    QPixmap _thumb_pixmap(const QString& path, const QSize& target) const;
    int thumb_cache_size() const { return thumb_order_.size(); }
    _ImagePreviewPopup* _img_popup;

    static constexpr int _thumb_cache_max = 128;

  signals:
    void deleteRequested(const QModelIndex& index);

  private:
    void ensure_icons() const;

    mutable QPixmap top_icon_, del_icon_;
    // Keyed by path, target width and height and the file's modification time.
    mutable QHash<QString, QPixmap> thumbs_;
    mutable QList<QString> thumb_order_;  // least recently used first
};

// Decodes an image file at a reduced size, applying its orientation tag; null on failure.
QPixmap load_scaled(const QString& path, const std::function<QSize(QSize)>& size_for,
                    const QSize& fallback_box);

}  // namespace list
