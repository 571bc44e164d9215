// Watches the system clipboard: lets a burst of change notifications settle, classifies
// the content into a history record and hands every record that is not a repeat of the
// previous capture to the writer.
#pragma once

#include <QObject>
#include <QTimer>

#include <functional>
#include <optional>

#include "store/history_item.h"

class QClipboard;

namespace clip {

constexpr int DEFAULT_DEBOUNCE_MS = 120;

// The debounce delay for a `clip_debounce_ms` setting: empty or zero gives 120, the result
// is kept within 40..500.
int debounce_ms_from_setting(const store::Json& value);

class ClipboardCapture : public QObject {
    Q_OBJECT
  public:
    using Writer = std::function<void(const store::HistoryItem&)>;

    ClipboardCapture(QClipboard* clipboard, std::function<bool()> is_pasting, Writer writer,
                     QObject* parent = nullptr);

    int _clip_debounce_ms = DEFAULT_DEBOUNCE_MS;
    bool excel_copy_as_text = true;
    bool format_status = false;
    // Digest of the last record handed to the writer; empty before the first capture.
    std::optional<QString> previous_clip_data_hash;

    // Classifies the clipboard as it is now; std::nullopt when nothing is to be recorded.
    // Throws on unreadable content.
    std::optional<store::HistoryItem> classify() const;

  public slots:
    void _on_clipboard_data_changed();
    void _process_clipboard_debounced();
    void get_clip();

  private:
    QClipboard* clipboard_;
    std::function<bool()> is_pasting_;
    Writer writer_;
    QTimer _clip_debounce_timer;
};

}  // namespace clip
