// Storing a captured record: insert, prune the tab to its limit, and delete the image
// files of pruned records, never a file outside the program's img folder. While the
// database is being replaced (a sync), the writer holds captures back and stores them
// into the database that stays.
#pragma once

#include <QString>

#include <utility>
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
    // Why it was not stored ("" when it was, or when it was only held back).
    QString error;
    // This write is the first that failed after stored ones, or the first stored after
    // failed ones: the user is told each once.
    bool began_failing = false;
    bool recovered = false;
};

// Inserts `record` into category `r` and prunes it to `max_items`; failures are logged.
WriteOutcome store_record(store::HistoryStore& db, const store::HistoryItem& record, int r,
                          long long max_items);

// Deletes the PNG files of pruned image records that lie inside `<app_dir>/img`.
// Returns how many files were deleted.
int delete_pruned_images(const std::vector<store::HistoryItem>& removed, const QString& app_dir);

class HistoryWriter {
  public:
    // `store` none: nothing is stored. Tabs are pruned to `max_items`; pruned pictures are
    // deleted inside `<app_dir>/img`.
    HistoryWriter(store::HistoryStore* store, QString app_dir, long long max_items);

    // Stores `record` in tab r; while held it is kept instead (not stored).
    WriteOutcome write(const store::HistoryItem& record, int r);

    // From now on captures are kept until release().
    void hold() { holding_ = true; }
    bool holding() const { return holding_; }
    // Ends the hold and stores what was kept, in the order it came. How many had been kept.
    int release();
    // Prunes tab r to the limit after a merge, the oldest copies first (the merge's arrivals
    // lie on top whatever their age), deleting the pruned pictures. Safe from any thread (it
    // uses the store and the files only).
    void prune_after_merge(int r) const;

  private:
    store::HistoryStore* store_;
    QString app_dir_;
    long long max_items_;
    bool holding_ = false;
    bool failing_ = false;  // the last write failed
    std::vector<std::pair<store::HistoryItem, int>> held_;
};

}  // namespace clip
