// Storing a captured record: insert, prune the tab to its limit, and delete the image
// files of pruned records, never a file outside the program's img folder.
#pragma once

#include <QString>
#include <vector>

#include "store/history_item.h"

namespace store {
class HistoryStore;
}

namespace clip {

struct WriteOutcome {
    bool stored = false;
    long long id = 0;
    store::HistoryItem record;  // as stored
    std::vector<store::HistoryItem> removed;
};

// Inserts `record` into category `r` and prunes it to `max_items`; failures are logged.
WriteOutcome store_record(store::HistoryStore& db, const store::HistoryItem& record, int r,
                          long long max_items);

// Deletes the PNG files of pruned image records that lie inside `<app_dir>/img`.
// Returns how many files were deleted.
int delete_pruned_images(const std::vector<store::HistoryItem>& removed, const QString& app_dir);

}  // namespace clip
