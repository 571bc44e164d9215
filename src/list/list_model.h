// The model behind each history list: it knows only the number of rows and loads the
// records in blocks on Qt's thread pool as the view asks for them, keeping the most
// recently used blocks. New captures can be put on top without a reset. A search is
// counted on the pool too: its first block shows as soon as it is read, and the rest of
// the rows are added below it when the count arrives.
#pragma once

#include <QAbstractListModel>
#include <QHash>
#include <QIcon>
#include <QList>
#include <QObject>
#include <QRunnable>
#include <QSet>
#include <QString>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "store/history_item.h"
#include "store/history_store.h"

Q_DECLARE_METATYPE(store::HistoryItem)

namespace list {

constexpr int ROLE_RAW = Qt::UserRole;
constexpr int ROLE_TIME = Qt::UserRole + 1;
constexpr int ROLE_ISTOP = Qt::UserRole + 2;
constexpr int ROLE_TYPE = Qt::UserRole + 3;
constexpr int ROLE_ICON = Qt::DecorationRole;

using Items = std::vector<store::HistoryItem>;
using MatchMarks = std::shared_ptr<const store::MatchMarks>;
// Set once nobody waits for a query's reads any more: they end early.
using StopFlag = std::shared_ptr<const std::atomic<bool>>;

class ClipboardBlockFetchSignals : public QObject {
    Q_OBJECT
  public:
    ~ClipboardBlockFetchSignals() override;
  signals:
    void fetched(int block_index, const list::Items& items);
    // The block's rows read so far, while a slow read goes on (a rare keyword whose
    // matches lie far apart); `fetched` follows with the whole block.
    void found(int block_index, const list::Items& items);
    void failed(int block_index, const QString& message);
};

class ClipboardCountSignals : public QObject {
    Q_OBJECT
  public:
    ~ClipboardCountSignals() override;
  signals:
    void counted(long long total, const list::MatchMarks& marks);
    void failed(const QString& message);
};

// Reads one block through a read-only connection of the store's pool, off the GUI thread.
class ClipboardBlockFetchTask : public QRunnable {
  public:
    ClipboardBlockFetchTask(std::shared_ptr<store::HistoryStore> store, int category,
                            int block_index, long long offset, long long limit, QString keyword,
                            long long group_id, MatchMarks marks = nullptr,
                            StopFlag stop = nullptr);
    ~ClipboardBlockFetchTask() override;
    void run() override;

    ClipboardBlockFetchSignals* fetch_signals;  // made on the GUI thread with the task

  private:
    std::shared_ptr<store::HistoryStore> store_;
    int category_;
    int block_index_;
    long long offset_, limit_;
    QString keyword_;
    long long group_id_;
    MatchMarks marks_;
    StopFlag stop_;
};

// Counts a search (and marks where its pages start) through a read-only connection of the
// store's pool, off the GUI thread.
class ClipboardCountTask : public QRunnable {
  public:
    ClipboardCountTask(std::shared_ptr<store::HistoryStore> store, int category, QString keyword,
                       long long group_id, int step, StopFlag stop = nullptr);
    ~ClipboardCountTask() override;
    void run() override;

    ClipboardCountSignals* count_signals;  // made on the GUI thread with the task

  private:
    std::shared_ptr<store::HistoryStore> store_;
    int category_;
    QString keyword_;
    long long group_id_;
    int step_;
    StopFlag stop_;
};

class ClipboardListModel : public QAbstractListModel {
    Q_OBJECT
  public:
    // Without a store the list is empty.
    ClipboardListModel(std::shared_ptr<store::HistoryStore> store, int category = 0,
                       int page_size = 200, int cache_blocks = 10, QObject* parent = nullptr);
    ~ClipboardListModel() override;

    void set_keyword(const QString& keyword);
    // 0 or below means no group filter.
    void set_group_id(long long group_id);
    // While suspended, nothing is read from the database (the file is being replaced): the
    // reads running are stopped early, and the list is read again once reading is allowed
    // again.
    void set_suspended(bool suspended);
    void refresh();
    void drop_caches();
    bool incremental_prepend(const store::HistoryItem& item, int remove_tail = 0);

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    // The view asks for an index of every row when it lays out a long list: answered from
    // the row count at hand, without the base class's round of virtual calls.
    QModelIndex index(int row, int column = 0,
                      const QModelIndex& parent = QModelIndex()) const override;
    Qt::ItemFlags flags(const QModelIndex& index) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;

    const QString& keyword() const { return keyword_; }
    long long group_id() const { return group_id_; }
    int category() const { return category_; }
    int page_size() const { return page_size_; }
    int cached_block_count() const { return cache_order_.size(); }
    QList<int> cached_blocks() const { return cache_order_; }
    int pending_block_count() const { return pending_.size(); }
    int head_rows() const { return head_skip_; }
    int icon_cache_size() const { return icon_order_.size(); }
    quint64 query_token() const { return query_token_; }
    // A search whose count has not arrived yet: the rows shown are its first ones.
    bool counting() const { return counting_ || count_deferred_; }
    // Runs `then` once every row is there: now, or when the count arrives (not when
    // `context` is gone by then).
    void when_counted(QObject* context, std::function<void()> then);

    // The record at a row, or nothing while its block is not loaded (asks for the block).
    std::optional<store::HistoryItem> item_at(int row) const;

    static constexpr int HEAD_MAX = 50;
    // Of the reads waiting for the pool, the blocks (what the view shows) come first.
    static constexpr int BLOCK_PRIORITY = 1;
    static constexpr int ICON_CACHE_LIMIT = 128;

  signals:
    // The count of a search arrived: the rows are all there.
    void count_settled();

  private:
    void request_count();
    void on_counted(quint64 token, long long total, const MatchMarks& marks);
    void on_count_failed(quint64 token, const QString& message);
    // Rows added or taken at the end, to `rows`.
    void resize_to(int rows);
    // Loaded and awaited blocks are out of date: they go, and late results are dropped.
    void forget_blocks();
    void request_block(int b) const;
    void on_block_fetched(quint64 token, int b, const Items& items);
    void on_block_found(quint64 token, int b, const Items& items);
    void on_block_failed(quint64 token, int b, const QString& message);
    QIcon icon_for(const QString& path) const;

    std::shared_ptr<store::HistoryStore> store_;
    int category_;
    int page_size_;
    int cache_blocks_;
    int total_ = 0;
    QString keyword_;
    long long group_id_ = 0;
    // Where a search's pages start, found while counting it.
    MatchMarks marks_;
    quint64 query_token_ = 0;
    QList<store::HistoryItem> head_items_;
    int head_skip_ = 0;
    // Loaded blocks; cache_order_ runs from least to most recently used.
    mutable QHash<int, Items> cache_;
    mutable QList<int> cache_order_;
    mutable QSet<int> pending_;
    mutable QHash<QString, QIcon> icons_;
    mutable QList<QString> icon_order_;
    QThreadPool* pool_;
    bool suspended_ = false;
    bool counting_ = false;
    bool count_deferred_ = false;  // asked for while suspended
    // The reads of the current query stop once it is replaced.
    std::shared_ptr<std::atomic<bool>> stop_;
};

}  // namespace list

Q_DECLARE_METATYPE(list::Items)
