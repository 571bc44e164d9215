// Watches the system clipboard: lets a burst of change notifications settle, classifies
// the content into a history record and hands every record that is not a repeat of the
// previous capture to the writer.
#pragma once

#include <QImage>
#include <QMimeData>
#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

#include "settings/settings.h"
#include "store/history_item.h"

class QClipboard;

namespace clip {

class ClipboardCapture : public QObject {
    Q_OBJECT
  public:
    // What the clipboard holds as a record; for an image, the picture still to be saved
    // under the record's path.
    struct Capture {
        store::HistoryItem item;
        QImage image;
    };

    explicit ClipboardCapture(QClipboard* clipboard, QObject* parent = nullptr);

    // While this holds (a paste in progress), clipboard changes are not recorded.
    void set_paused_while(std::function<bool()> paused) { paused_ = std::move(paused); }

    // Above these a copy is not recorded (one log line says so): texts and HTML by their
    // UTF-8 size, pictures by the pixels their header announces, before any decoding.
    static constexpr qint64 MAX_TEXT_BYTES = qint64(16) << 20;
    static constexpr qint64 MAX_IMAGE_PIXELS = 64'000'000;

    int _clip_debounce_ms = settings::Settings::DEFAULT_CLIP_DEBOUNCE_MS;
    bool excel_copy_as_text = true;
    bool format_status = false;
    // Digest of the last record captured; empty before the first capture.
    std::optional<QString> previous_clip_data_hash;

    // Classifies the clipboard as it is now, changing nothing; std::nullopt when nothing is
    // to be recorded.
    std::optional<Capture> classify() const;
    // The same for any set of formats (the clipboard's, or a test's).
    static std::optional<Capture> classify_mime(const QMimeData* mime, bool excel_copy_as_text,
                                                bool format_status);

  signals:
    // A new record (not a repeat of the previous capture), its image file written.
    void captured(const store::HistoryItem& item);

  public slots:
    void _on_clipboard_data_changed();
    void _process_clipboard_debounced();
    void get_clip();

  private:
    bool paused() const { return paused_ && paused_(); }
    void capture_current();

    QClipboard* clipboard_;
    std::function<bool()> paused_;
    QTimer _clip_debounce_timer;
};

}  // namespace clip
