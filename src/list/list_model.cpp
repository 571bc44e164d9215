/*
 * Serves a list's rows from a row count and a small cache of record blocks. A lookup of a row
 * whose block is absent starts a pool task; its queued reply fills the cache and emits
 * dataChanged, and the view then asks again. refresh() begins each query by raising the old stop
 * flag, making a new one and moving the query token on, so late replies to an older query are
 * ignored. Tasks work on their own copies of the query, and model state changes only in the
 * handlers their replies are queued to. The core::handed_over and core::taken_over calls mark
 * where an object passes between threads.
 */
#include "list/list_model.h"

#include <QElapsedTimer>
#include <QPointer>

#include <algorithm>
#include <exception>

#include "core/handover.h"
#include "core/log.h"
#include "list/item_text.h"
#include "store/history_store.h"

namespace list {

namespace {
// How often a slow block read shows the rows it has found so far.
constexpr qint64 FOUND_EVERY_MS = 40;
}  // namespace

// The task keeps the store alive and holds its own copy of the query, so run() needs nothing from
// the model, which may have moved on to another query or be gone by then.
ClipboardBlockFetchTask::ClipboardBlockFetchTask(std::shared_ptr<store::HistoryStore> store,
                                                 int category, int block_index, long long offset,
                                                 long long limit, QString keyword,
                                                 long long group_id, MatchMarks marks,
                                                 StopFlag stop)
    : fetch_signals(new ClipboardBlockFetchSignals),
      store_(std::move(store)),
      category_(category),
      block_index_(block_index),
      offset_(offset),
      limit_(limit),
      keyword_(keyword.trimmed()),
      group_id_(group_id),
      marks_(std::move(marks)),
      stop_(std::move(stop)) {
    setAutoDelete(true);
}

// The pool destroys the task on a pool thread, while fetch_signals belongs to the thread that made
// it. deleteLater leaves the deletion to that thread's event loop; a plain delete here would
// destroy a QObject from a foreign thread.
ClipboardBlockFetchTask::~ClipboardBlockFetchTask() {
    core::handed_over(fetch_signals);  // deleted on the GUI thread
    fetch_signals->deleteLater();
}

ClipboardBlockFetchSignals::~ClipboardBlockFetchSignals() {
    core::taken_over(this);
}

// Emits `found` zero or more times, then `fetched`, or `failed` when the read throws a
// std::exception, which must not escape into the pool's thread.
void ClipboardBlockFetchTask::run() {
    core::taken_over(this);  // made on the GUI thread, given to the pool
    try {
        Items items;
        {
            // The inner scope gives the lease back before the result is emitted, so it is not held
            // while the rows are copied for the queue.
            auto lease = store_->read();
            lease.stop_when(stop_.get());
            // A read that takes long shows what it has found every so often.
            QElapsedTimer since;
            since.start();
            size_t shown = 0;
            const auto found = [&](const Items& so_far) {
                // Emits only when the row count has changed and 40 ms have passed since the last
                // emit. With 3 rows at 25 ms nothing is sent; 5 rows at 45 ms are sent and the
                // clock restarts; still 5 rows at 90 ms are not sent again.
                if (so_far.size() == shown || since.elapsed() < FOUND_EVERY_MS)
                    return;
                since.restart();
                shown = so_far.size();
                core::handed_over(fetch_signals);
                emit fetch_signals->found(block_index_, so_far);
                core::handed_over(fetch_signals);  // the copy the emit made for the queue
            };
            items = lease.records().get_items_page(
                category_, limit_, offset_, keyword_.toStdString(), group_id_, marks_.get(), found);
        }
        core::handed_over(fetch_signals);  // the block goes to the GUI thread
        emit fetch_signals->fetched(block_index_, items);
        core::handed_over(fetch_signals);  // the copy the emit made for the queue
    } catch (const std::exception& e) {
        core::handed_over(fetch_signals);
        emit fetch_signals->failed(block_index_, QString::fromUtf8(e.what()));
    }
}

// The model passes its page size as `step`, the same unit the block reads use for their offsets.
ClipboardCountTask::ClipboardCountTask(std::shared_ptr<store::HistoryStore> store, int category,
                                       QString keyword, long long group_id, int step, StopFlag stop)
    : count_signals(new ClipboardCountSignals),
      store_(std::move(store)),
      category_(category),
      keyword_(keyword.trimmed()),
      group_id_(group_id),
      step_(step),
      stop_(std::move(stop)) {
    setAutoDelete(true);
}

ClipboardCountTask::~ClipboardCountTask() {
    core::handed_over(count_signals);  // deleted on the GUI thread
    count_signals->deleteLater();
}

ClipboardCountSignals::~ClipboardCountSignals() {
    core::taken_over(this);
}

void ClipboardCountTask::run() {
    core::taken_over(this);  // made on the GUI thread, given to the pool
    try {
        auto marks = std::make_shared<store::MatchMarks>();
        marks->step = step_;
        long long total = 0;
        {
            auto lease = store_->read();
            lease.stop_when(stop_.get());
            total = lease.records().count_items(category_, keyword_.toStdString(), group_id_,
                                                marks.get());
        }
        core::handed_over(count_signals);  // the count goes to the GUI thread
        // When no marks were collected the model gets a null pointer, the same value its block
        // reads pass on before a count has arrived.
        emit count_signals->counted(total,
                                    marks->ids.empty() ? nullptr : MatchMarks(std::move(marks)));
        core::handed_over(count_signals);  // the copy the emit made for the queue
    } catch (const std::exception& e) {
        core::handed_over(count_signals);
        emit count_signals->failed(QString::fromUtf8(e.what()));
    }
}

// The page size is at least 20 and the cache holds at least 2 blocks: with room for one only,
// visible rows on both sides of a block boundary would keep evicting each other. The first query
// starts here, so the model may already have rows when the constructor returns.
ClipboardListModel::ClipboardListModel(std::shared_ptr<store::HistoryStore> store, int category,
                                       int page_size, int cache_blocks, QObject* parent)
    : QAbstractListModel(parent),
      store_(std::move(store)),
      category_(category),
      page_size_(std::max(20, page_size)),
      cache_blocks_(std::max(2, cache_blocks)),
      pool_(QThreadPool::globalInstance()) {
    // Queued signals copy their arguments through the metatype system, so these types must be
    // known to it before the first reply. The static runs the registration once for all models.
    static const int registered = qRegisterMetaType<list::Items>("list::Items") +
                                  qRegisterMetaType<list::MatchMarks>("list::MatchMarks");
    Q_UNUSED(registered);
    refresh();
}

// Running reads are told to end but not waited for: they own what they use, and their connections
// go with this object.
ClipboardListModel::~ClipboardListModel() {
    if (stop_)
        *stop_ = true;
}

// The trimmed text is compared, so typing a space after "abc" does not reload the list.
void ClipboardListModel::set_keyword(const QString& keyword) {
    const QString k = keyword.trimmed();
    if (k == keyword_)
        return;
    keyword_ = k;
    refresh();
}

// Negative ids become 0 before the comparison, so going from 0 to -1 reloads nothing.
void ClipboardListModel::set_group_id(long long group_id) {
    const long long g = group_id > 0 ? group_id : 0;
    if (g == group_id_)
        return;
    group_id_ = g;
    refresh();
}

// Starts the query over on one of two paths. Without a keyword and with counts ready, the total is
// read right here and the view then asks for the blocks it shows. Otherwise the list restarts at
// zero rows and grows as the first block and the count arrive from the pool.
void ClipboardListModel::refresh() {
    // What the last query still reads is not waited for any more.
    if (stop_)
        *stop_ = true;
    // A new flag, not the old one set back to false: tasks of the previous query still hold the
    // old one and would carry on.
    stop_ = std::make_shared<std::atomic<bool>>(false);
    // The records put on top are read from the store again as part of the blocks. head_items_ and
    // head_skip_ must be cleared together, as item_at() uses one to index the other.
    head_items_.clear();
    head_skip_ = 0;
    // Each way out of this method must end the reset exactly once: count_later does it on its
    // path, the last line on the other.
    beginResetModel();
    forget_blocks();
    icons_.clear();
    icon_order_.clear();
    counting_ = false;
    count_deferred_ = false;
    total_ = 0;
    marks_ = nullptr;
    // A search's count walks every match, and so does a list's while its figures are being
    // filled: it is made on the pool, and the first block is asked for at once. Rows only
    // ever arrive below those shown.
    const auto count_later = [this] {
        endResetModel();
        // With zero rows the view has nothing to ask for, so the first block must be requested
        // explicitly.
        request_block(0);
        request_count();
    };
    if (store_ && !keyword_.isEmpty())
        return count_later();
    try {
        if (store_) {
            auto lease = store_->read();
            if (!lease.records().counts_ready())
                return count_later();
            total_ = static_cast<int>(lease.records().count_items(category_, "", group_id_));
        }
    } catch (const std::exception& e) {
        qCWarning(lcList).noquote()
            << QStringLiteral("列表计数失败: ") + QString::fromUtf8(e.what());
        // A failed count leaves an empty list, and the reset is still ended below.
        total_ = 0;
        marks_ = nullptr;
    }
    endResetModel();
}

void ClipboardListModel::request_count() {
    if (suspended_) {
        // The deferred flag keeps counting() true, so when_counted() callers go on waiting until
        // the refresh on resuming, which clears it and counts anew.
        count_deferred_ = true;
        return;
    }
    counting_ = true;
    auto* task = new ClipboardCountTask(store_, category_, keyword_, group_id_, page_size_, stop_);
    // Captured by value, so the reply carries the token of its own query and can be compared with
    // the current one on arrival.
    const quint64 token = query_token_;
    const ClipboardCountSignals* from = task->count_signals;
    connect(
        task->count_signals, &ClipboardCountSignals::counted, this,
        [this, token, from](long long total, const MatchMarks& marks) {
            core::taken_over(from);
            on_counted(token, total, marks);
        },
        Qt::QueuedConnection);
    connect(
        task->count_signals, &ClipboardCountSignals::failed, this,
        [this, token, from](const QString& message) {
            core::taken_over(from);
            on_count_failed(token, message);
        },
        Qt::QueuedConnection);
    core::handed_over(task);
    // The pool may run and delete the task at once, so the connections and the signals pointer are
    // taken before this, and the task is not touched after it.
    pool_->start(task);
}

// Views need the range announced before total_ changes. Going from 200 to 350 rows inserts 200 to
// 349; going from 350 to 120 removes 120 to 349; an equal count announces nothing.
void ClipboardListModel::resize_to(int rows) {
    if (rows > total_) {
        beginInsertRows(QModelIndex(), total_, rows - 1);
        total_ = rows;
        endInsertRows();
    } else if (rows < total_) {
        beginRemoveRows(QModelIndex(), rows, total_ - 1);
        total_ = rows;
        endRemoveRows();
    }
}

// Usually the rows grow: with 200 shown and a count of 1000, rows 200 to 999 are added and the
// loaded first block stays. With a count of 198, the blocks are dropped, rows 198 and 199 go, and
// dataChanged makes the view ask for the rest again.
void ClipboardListModel::on_counted(quint64 token, long long total, const MatchMarks& marks) {
    if (token != query_token_)
        return;
    counting_ = false;
    // Set before the rows grow, because the view may ask for new blocks during the insertion and
    // those reads use the marks.
    marks_ = marks;
    const int rows = static_cast<int>(total);
    if (rows < total_) {
        // Records went between the first block's reading and the count: what is loaded may
        // be out of date, and is read again.
        forget_blocks();
        resize_to(rows);
        if (total_ > 0)
            emit dataChanged(index(0), index(total_ - 1));
    } else {
        resize_to(rows);
    }
    // Emitted after the rows are in place, so callbacks from when_counted() can use them.
    emit count_settled();
}

void ClipboardListModel::on_count_failed(quint64 token, const QString& message) {
    if (token != query_token_ || suspended_)  // stopped by the suspension: read again after
        return;
    counting_ = false;
    qCWarning(lcList).noquote() << QStringLiteral("列表计数失败: ") + message;
    // Sent after a failure too, or those waiting in when_counted() would hang; the rows found so
    // far stay.
    emit count_settled();
}

// Clearing pending_ lets the same blocks be requested again at once. The stop flag is not raised,
// so running reads may finish, but their old token gets the results dropped. Head rows and the row
// count stay.
void ClipboardListModel::forget_blocks() {
    cache_.clear();
    cache_order_.clear();
    pending_.clear();
    ++query_token_;
}

void ClipboardListModel::when_counted(QObject* context, std::function<void()> then) {
    if (!counting()) {
        then();
        return;
    }
    // The lambda has to disconnect itself, but its connection exists only once connect() has
    // returned, hence the shared holder filled afterwards.
    auto once = std::make_shared<QMetaObject::Connection>();
    *once =
        connect(this, &ClipboardListModel::count_settled, context, [once, then = std::move(then)] {
            // Disconnected before the call, so a `then` that leads to another count is not run a
            // second time.
            QObject::disconnect(*once);
            then();
        });
}

// Rows, head records and the token stay, so reads under way still land, and a dropped block is
// read again when a row of it is asked for.
void ClipboardListModel::drop_caches() {
    cache_.clear();
    cache_order_.clear();
    icons_.clear();
    icon_order_.clear();
}

int ClipboardListModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : total_;
}

QModelIndex ClipboardListModel::index(int row, int column, const QModelIndex& parent) const {
    if (row < 0 || row >= total_ || column != 0 || parent.isValid())
        return QModelIndex();
    return createIndex(row, 0);
}

Qt::ItemFlags ClipboardListModel::flags(const QModelIndex& index) const {
    if (!index.isValid())
        return Qt::NoItemFlags;
    return Qt::ItemIsEnabled | Qt::ItemIsSelectable;
}

// Head rows come first, then the blocks. With 3 head rows and pages of 200, row 2 is
// head_items_[2], and row 405 gives rel 402, so block 2, entry 2.
std::optional<store::HistoryItem> ClipboardListModel::item_at(int row) const {
    if (row < 0 || row >= total_)
        return std::nullopt;
    if (head_skip_ > 0 && row < head_skip_)
        return head_items_.at(row);
    const int rel = row - head_skip_;
    const int b = rel / page_size_;
    const int i = rel % page_size_;
    const auto it = cache_.constFind(b);
    if (it == cache_.constEnd()) {
        request_block(b);
        return std::nullopt;
    }
    // A block can be shorter than the row count implies, for instance while only its first finds
    // are in. Such a row has no record, and no further read is started for it.
    if (i >= static_cast<int>(it->size()))
        return std::nullopt;
    // cache_ and cache_order_ hold the same blocks, so the order is not empty after a hit.
    // Checking the last entry first spares the list work when neighbouring rows are read in turn.
    if (cache_order_.last() != b) {
        cache_order_.removeOne(b);
        cache_order_.append(b);
    }
    return (*it)[static_cast<size_t>(i)];
}

void ClipboardListModel::set_suspended(bool suspended) {
    if (suspended == suspended_)
        return;
    suspended_ = suspended;
    if (suspended) {
        // The reads already running end first, early: the file may be replaced meanwhile,
        // and everything is read again afterwards.
        if (stop_)
            *stop_ = true;
        // This blocks the caller until the whole global pool is idle, including tasks other code
        // has put there.
        pool_->waitForDone();
        return;
    }
    refresh();
}

void ClipboardListModel::request_block(int b) const {
    // While suspended nothing is read: everything is read again on resuming.
    if (pending_.contains(b) || !store_ || suspended_)
        return;
    // Every visible row asks for its block, so this entry limits the block to one read until the
    // reply arrives.
    pending_.insert(b);
    // The store's order already includes the head records, so their number is skipped: with 3 of
    // them and pages of 200, block 2 starts at offset 403.
    auto* task = new ClipboardBlockFetchTask(store_, category_, b,
                                             head_skip_ + static_cast<long long>(b) * page_size_,
                                             page_size_, keyword_, group_id_, marks_, stop_);
    const quint64 token = query_token_;
    // Requests come from const lookups such as data(), but the replies change rows and emit
    // signals, so the handlers need a non-const pointer.
    auto* self = const_cast<ClipboardListModel*>(this);
    const ClipboardBlockFetchSignals* from = task->fetch_signals;
    connect(
        task->fetch_signals, &ClipboardBlockFetchSignals::fetched, self,
        [self, token, from](int block, const Items& items) {
            core::taken_over(from);
            self->on_block_fetched(token, block, items);
        },
        Qt::QueuedConnection);
    connect(
        task->fetch_signals, &ClipboardBlockFetchSignals::found, self,
        [self, token, from](int block, const Items& items) {
            core::taken_over(from);
            self->on_block_found(token, block, items);
        },
        Qt::QueuedConnection);
    connect(
        task->fetch_signals, &ClipboardBlockFetchSignals::failed, self,
        [self, token, from](int block, const QString& message) {
            core::taken_over(from);
            self->on_block_failed(token, block, message);
        },
        Qt::QueuedConnection);
    core::handed_over(task);
    pool_->start(task, BLOCK_PRIORITY);  // rows to show go before counts
}

void ClipboardListModel::on_block_fetched(quint64 token, int b, const Items& items) {
    if (token != query_token_)
        return;
    pending_.remove(b);
    if (cache_.contains(b))
        cache_order_.removeOne(b);
    cache_.insert(b, items);
    cache_order_.append(b);
    // The front of the order is the least recently used block; with a limit of 10, the eleventh
    // block pushes it out.
    while (cache_order_.size() > cache_blocks_)
        cache_.remove(cache_order_.takeFirst());
    // A search still being counted shows its first block meanwhile.
    if (counting() && b == 0)
        resize_to(std::max(total_, static_cast<int>(items.size())));
    // The range is cut to the rows that exist: with 3 head rows, pages of 200 and 450 rows, block
    // 2 covers 403 to 449. A block wholly past the end emits nothing.
    const int first = head_skip_ + b * page_size_;
    const int last = std::min(first + page_size_, total_) - 1;
    if (last >= first)
        emit dataChanged(index(first), index(last));
}

// The partial rows go into the cache, but the block stays in pending_, so no second read starts
// and `fetched` later replaces them.
void ClipboardListModel::on_block_found(quint64 token, int b, const Items& items) {
    // Only the first rows of a query still being counted: they are the only ones whose
    // place is known before the count.
    if (token != query_token_ || b != 0 || !pending_.contains(b) || !counting())
        return;
    cache_.insert(b, items);
    if (!cache_order_.contains(b))
        cache_order_.append(b);
    // Only rows that were already shown need dataChanged; the new ones are announced by the
    // insertion.
    const int before = total_;
    resize_to(std::max(total_, static_cast<int>(items.size())));
    if (before > 0)
        emit dataChanged(index(0), index(before - 1));
}

void ClipboardListModel::on_block_failed(quint64 token, int b, const QString& message) {
    if (token != query_token_)
        return;
    // No longer pending, the block is requested again the next time one of its rows is looked up.
    // No dataChanged is sent, so a failing read does not repeat by itself.
    pending_.remove(b);
    if (suspended_)  // stopped by the suspension: read again after
        return;
    qCWarning(lcList).noquote()
        << QStringLiteral("分块加载失败 block=%1 err=%2").arg(b).arg(message);
}

// Keeps icons by path, with the most recently used at the end of the order, so rows sharing a path
// share one icon. Beyond 128 entries the oldest goes.
QIcon ClipboardListModel::icon_for(const QString& path) const {
    const auto it = icons_.constFind(path);
    if (it != icons_.constEnd()) {
        icon_order_.removeOne(path);
        icon_order_.append(path);
        return *it;
    }
    QIcon icon(path);
    icons_.insert(path, icon);
    icon_order_.append(path);
    while (icon_order_.size() > ICON_CACHE_LIMIT)
        icons_.remove(icon_order_.takeFirst());
    return icon;
}

// The record is looked up before the role is examined, so any role can start a block read. Until
// the block arrives each role answers with a placeholder or an empty value.
QVariant ClipboardListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid())
        return QVariant();
    const auto item = item_at(index.row());
    switch (role) {
        case Qt::DisplayRole:
            return item ? display_text(*item) : QStringLiteral("加载中…");
        case ROLE_ICON:
            if (!item || item->icon.empty())
                return QVariant();
            return icon_for(QString::fromStdString(item->icon));
        case Qt::ToolTipRole:
            return item ? tooltip_text(*item) : QString();
        case ROLE_RAW:
            return item ? QVariant::fromValue(*item) : QVariant();
        case ROLE_TIME:
            return item ? QString::fromStdString(item->createTime) : QString();
        case ROLE_ISTOP:
            return item ? item->is_top() : false;
        case ROLE_TYPE:
            return item ? QString::fromStdString(item->type) : QString();
        default:
            return QVariant();
    }
}

// Precondition: `item` is already stored as the newest record, since later block offsets skip one
// stored record per head row. On false nothing has changed: under a filter the model cannot tell
// whether the item belongs, and after 50 head rows a refresh has to fold them into the blocks.
bool ClipboardListModel::incremental_prepend(const store::HistoryItem& item, int remove_tail) {
    if (!keyword_.isEmpty() || group_id_ > 0)
        return false;
    if (head_items_.size() >= HEAD_MAX)
        return false;
    beginInsertRows(QModelIndex(), 0, 0);
    // Newest first, so a head row's number is also its position in head_items_.
    head_items_.prepend(item);
    head_skip_ = head_items_.size();
    ++total_;
    endInsertRows();
    // Every block now starts one row further down: results asked for before are stale.
    forget_blocks();
    // Trims the end so the list can keep its length: 1000 rows become 1001 with the new one, and a
    // remove_tail of 1 brings them back to 1000. It stops at zero rows if asked for more.
    for (int i = 0; i < remove_tail && total_ > 0; ++i) {
        beginRemoveRows(QModelIndex(), total_ - 1, total_ - 1);
        --total_;
        endRemoveRows();
    }
    return true;
}

}  // namespace list
