#include "store/records.h"

#include <SQLiteCpp/Statement.h>

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <stdexcept>

#include "core/text.h"
#include "store/merge.h"
#include "store/schema.h"
#include "store/sql.h"

namespace store {

using sql::ReadTransaction;
using sql::WriteTransaction;

namespace {

const char* const ITEM_COLUMNS =
    "id, category, group_id, type, data, icon, isTop, createTime, updateTime";
const char* const UNPINNED = "(isTop IS NULL OR isTop!='True')";

HistoryItem read_item(SQLite::Statement& q) {
    HistoryItem item;
    item.id = q.getColumn("id").getInt64();
    item.category = q.getColumn("category").getInt();
    item.group_id = q.getColumn("group_id").getInt64();
    item.type = q.getColumn("type").getString();
    const SQLite::Column data = q.getColumn("data");
    item.data = data.isNull() ? Json() : decode_data(data.getString());
    item.icon = q.getColumn("icon").getString();
    item.isTop = q.getColumn("isTop").getString();
    item.createTime = q.getColumn("createTime").getString();
    item.updateTime = q.getColumn("updateTime").getString();
    return item;
}

// The WHERE clause of the list filter and the values it binds, in order. A keyword is
// matched with LIKE on the stored text, as it always was; when the search index is
// complete it first narrows the records to those holding the keyword's longer runs, and
// its matches, newest first, drive the query: a page stops reading once it is full,
// however many records hold the keyword.
struct Filter {
    std::string where;
    int category;
    long long group_id;
    std::string pattern;
    std::string match;

    Filter(int cat, const std::string& keyword, long long group, bool use_index = false)
        : category(cat), group_id(group) {
        const std::string kw = core::strip_space(keyword);
        if (!kw.empty() && use_index)
            match = search_index_query(kw);
        where = " WHERE category=?";
        if (group_id > 0)
            where += " AND group_id=?";
        if (!kw.empty()) {
            where += " AND (data LIKE ?)";
            pattern = "%" + kw + "%";
        }
    }

    // The records to read, at and below `below` (newest first, a search's page starting at
    // its mark) when it is given. With the search index, its matches in descending order
    // (which it hands over as it finds them, without sorting) joined to the records.
    std::string from(const std::string& qtable, long long below = -1) const {
        if (match.empty())
            return " FROM " + qtable;
        const std::string bound = below >= 0 ? " AND rowid <= " + std::to_string(below) : "";
        return " FROM (SELECT rowid AS fts_id FROM lyclip_search WHERE lyclip_search MATCH ?" +
               bound + " ORDER BY rowid DESC) AS fts CROSS JOIN " + qtable + " ON " + qtable +
               ".rowid = fts.fts_id";
    }
    // The bound of `below` for a table walked without the search index (from() holds it
    // otherwise).
    std::string below(long long id) const {
        return match.empty() && id >= 0 ? " AND rowid <= " + std::to_string(id) : "";
    }
    // Newest first, in the order the records are read.
    std::string order() const {
        return match.empty() ? " ORDER BY id DESC" : " ORDER BY fts_id DESC";
    }

    // Binds the filter's values from index 1 (the index's query comes first, in the FROM
    // clause); returns the next free index.
    int bind(SQLite::Statement& q) const {
        int i = 1;
        if (!match.empty())
            q.bind(i++, match);
        q.bind(i++, category);
        if (group_id > 0)
            q.bind(i++, static_cast<int64_t>(group_id));
        if (!pattern.empty())
            q.bind(i++, pattern);
        return i;
    }
};

std::string ids_json(const std::vector<long long>& ids) {
    std::string s = "[";
    for (size_t i = 0; i < ids.size(); ++i) {
        if (i)
            s += ',';
        s += std::to_string(ids[i]);
    }
    return s + "]";
}

}  // namespace

std::string search_index_query(const std::string& keyword) {
    // Every trigram of the literal runs between the LIKE wildcards must occur in a matching
    // record. The index keeps no positions, so the trigrams are asked for one by one; the
    // LIKE test then decides. A long keyword is narrowed by its first trigrams only.
    constexpr size_t MAX_TRIGRAMS = 32;
    std::vector<std::string> trigrams;
    std::string run;
    const auto flush = [&] {
        std::vector<size_t> starts;  // of the run's characters
        for (size_t i = 0; i < run.size(); ++i)
            if ((static_cast<unsigned char>(run[i]) & 0xC0) != 0x80)
                starts.push_back(i);
        starts.push_back(run.size());
        for (size_t k = 0; k + 3 < starts.size() && trigrams.size() < MAX_TRIGRAMS; ++k) {
            std::string quoted = "\"";
            for (size_t i = starts[k]; i < starts[k + 3]; ++i)
                quoted += run[i] == '"' ? std::string("\"\"") : std::string(1, run[i]);
            quoted += "\"";
            if (std::find(trigrams.begin(), trigrams.end(), quoted) == trigrams.end())
                trigrams.push_back(std::move(quoted));
        }
        run.clear();
    };
    for (char c : core::strip_space(keyword)) {
        if (c == '%' || c == '_')
            flush();
        else
            run += c;
    }
    flush();
    std::string query;
    for (const auto& t : trigrams)
        query += (query.empty() ? "" : " AND ") + t;
    return query;
}

Records::Records(Connection& conn, std::string table, std::function<void()> before_write)
    : conn_(conn),
      _table(std::move(table)),
      qtable_(quote_identifier(_table)),
      before_write_(std::move(before_write)) {}

void Records::before_write() {
    if (before_write_)
        before_write_();
}

long long Records::counted(int category, long long group_id, int pinned) {
    const bool figures = counts_ready();
    std::string sql;
    if (figures) {
        sql = "SELECT IFNULL(SUM(n), 0) FROM lyclip_tally WHERE cat=?";
        if (pinned >= 0)
            sql += " AND pinned=?";
        if (group_id > 0)
            sql += " AND grp=?";
    } else {
        // Until the figures are filled, from the records' indexes.
        sql = "SELECT COUNT(1) FROM " + qtable_ + " WHERE category=?";
        if (pinned >= 0)
            sql += pinned ? std::string(" AND isTop='True'") : std::string(" AND ") + UNPINNED;
        if (group_id > 0)
            sql += " AND group_id=?";
    }
    SQLite::Statement q(db(), sql);
    int i = 1;
    q.bind(i++, category);
    if (figures && pinned >= 0)
        q.bind(i++, pinned);
    if (group_id > 0)
        q.bind(i++, static_cast<int64_t>(group_id));
    q.executeStep();
    return q.getColumn(0).getInt64();
}

std::pair<long long, long long> Records::unpinned_start(int category, long long group_id,
                                                        long long offset) {
    std::string sql = "SELECT bucket, SUM(n) FROM lyclip_tally WHERE cat=? AND pinned=0";
    if (group_id > 0)
        sql += " AND grp=?";
    sql += " GROUP BY bucket ORDER BY bucket DESC";
    SQLite::Statement q(db(), sql);
    q.bind(1, category);
    if (group_id > 0)
        q.bind(2, static_cast<int64_t>(group_id));
    long long above = 0;
    while (q.executeStep()) {
        const long long in_bucket = q.getColumn(1).getInt64();
        if (above + in_bucket > offset) {
            const long long bound = (q.getColumn(0).getInt64() + 1) << TALLY_SHIFT;
            return {bound, offset - above};
        }
        above += in_bucket;
    }
    return {std::numeric_limits<long long>::max(), offset};
}

bool Records::search_index_ready() {
    return filled("lyclip_search_state");
}

bool Records::counts_ready() {
    return filled("lyclip_tally_state");
}

bool Records::filled(const char* state) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    try {
        SQLite::Statement q(db(), std::string("SELECT done_down_to FROM ") + state + " WHERE id=1");
        return q.executeStep() && q.getColumn(0).getInt64() == INDEX_COMPLETE;
    } catch (const SQLite::Exception&) {
        return false;
    }
}

MergeResult Records::merge_from(const std::string& other_path) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    return merge_history(db(), _table, other_path);
}

IndexProgress Records::build_counts_step(long long chunk) {
    return fill_step("lyclip_tally_state", tally_fill_sql(qtable_), chunk, {}, {});
}

IndexProgress Records::build_search_index_step(long long chunk) {
    // Merges the index's segments a few pages at a time: after each chunk, and once the
    // records are in until nothing is left to merge. Then the index merges as any index
    // does, a little with each write.
    const auto merge_some = [this] {
        const int before = db().getTotalChanges();
        db().exec("INSERT INTO lyclip_search (lyclip_search, rank) VALUES ('merge', 16)");
        return db().getTotalChanges() - before >= 2;
    };
    const auto finish = [&] {
        if (merge_some())
            return false;
        db().exec("INSERT INTO lyclip_search (lyclip_search, rank) VALUES ('automerge', 4)");
        db().exec("INSERT INTO lyclip_search (lyclip_search, rank) VALUES ('crisismerge', 16)");
        return true;
    };
    return fill_step("lyclip_search_state", search_fill_sql(qtable_), chunk, merge_some, finish);
}

void Records::restart_search_index() {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    WriteTransaction tx(db());
    db().exec("INSERT INTO lyclip_search (lyclip_search) VALUES ('delete-all')");
    db().exec(
        "UPDATE lyclip_search_state SET start_max = m, done_down_to = CASE WHEN m > 0 THEN"
        " m + 1 ELSE " +
        std::to_string(INDEX_COMPLETE) + " END FROM (SELECT IFNULL(MAX(rowid), 0) AS m FROM " +
        qtable_ + ")");
    db().exec("INSERT INTO lyclip_search (lyclip_search, rank) VALUES ('automerge', 0)");
    db().exec("INSERT INTO lyclip_search (lyclip_search, rank) VALUES ('crisismerge', 64)");
    tx.commit();
}

bool Records::complete_list_indexes() {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    return create_list_indexes(db(), _table, [this] { before_write(); });
}

IndexProgress Records::fill_step(const char* state, const std::string& fill_sql, long long chunk,
                                 const std::function<bool()>& after_chunk,
                                 const std::function<bool()>& finish) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    WriteTransaction tx(db());
    long long start_max = 0, done_down_to = 0;
    {
        SQLite::Statement q(
            db(), std::string("SELECT start_max, done_down_to FROM ") + state + " WHERE id=1");
        if (!q.executeStep())
            return {true, 1.0};
        start_max = q.getColumn(0).getInt64();
        done_down_to = q.getColumn(1).getInt64();
    }
    if (done_down_to == INDEX_COMPLETE)
        return {true, 1.0};
    // The lowest id of the next chunk down.
    long long low = done_down_to;
    {
        SQLite::Statement q(db(), "SELECT MIN(rowid) FROM (SELECT rowid FROM " + qtable_ +
                                      " WHERE rowid < ? ORDER BY rowid DESC LIMIT ?)");
        q.bind(1, static_cast<int64_t>(done_down_to));
        q.bind(2, static_cast<int64_t>(std::max(1LL, chunk)));
        if (q.executeStep() && !q.getColumn(0).isNull())
            low = q.getColumn(0).getInt64();
    }
    if (low < done_down_to) {
        SQLite::Statement add(db(), fill_sql);
        add.bind(1, static_cast<int64_t>(low));
        add.bind(2, static_cast<int64_t>(done_down_to));
        add.exec();
        if (after_chunk)
            after_chunk();
    }
    long long lowest = low;
    {
        SQLite::Statement q(db(), "SELECT MIN(rowid) FROM " + qtable_);
        if (q.executeStep() && !q.getColumn(0).isNull())
            lowest = q.getColumn(0).getInt64();
    }
    // Every record is in once nothing lies below; what is left to tidy up comes after.
    const bool rows_done = low <= lowest;
    const bool done = rows_done && low == done_down_to && (!finish || finish());
    SQLite::Statement set(db(), std::string("UPDATE ") + state + " SET done_down_to=? WHERE id=1");
    set.bind(1, static_cast<int64_t>(done ? INDEX_COMPLETE : low));
    set.exec();
    tx.commit();
    if (done)
        return {true, 1.0};
    const double span = static_cast<double>(start_max - lowest + 1);
    const double fraction = span <= 0 ? 1.0 : static_cast<double>(start_max - low + 1) / span;
    return {false, std::min(0.99, std::max(0.0, fraction))};
}

long long Records::add_item(const HistoryItem& item, int category) {
    return add_record(item, category).id;
}

HistoryItem Records::add_record(const HistoryItem& item, int category) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    HistoryItem stored = item;
    stored.category = category;
    stored.isTop = item.isTop.empty() ? std::string("False") : item.isTop;
    stored.createTime = stored.updateTime = _now_str();
    SQLite::Statement q(db(), "INSERT INTO " + qtable_ +
                                  " (category, group_id, type, data, icon, isTop, createTime,"
                                  " updateTime) VALUES (?, ?, ?, ?, ?, ?, ?, ?)");
    q.bind(1, category);
    q.bind(2, static_cast<int64_t>(stored.group_id));
    q.bind(3, stored.type);
    q.bind(4, encode_data(stored.data));
    q.bind(5, stored.icon);
    q.bind(6, stored.isTop);
    q.bind(7, stored.createTime);
    q.bind(8, stored.updateTime);
    sql::Savepoint unit(db());
    q.exec();
    stored.id = db().getLastInsertRowid();
    // Copied again: a deletion of the same content kept for the sync no longer holds. The
    // digest (a hash of the whole record) is taken only while deletions are kept.
    SQLite::Statement any(db(), std::string("SELECT 1 FROM ") + DELETIONS_TABLE + " LIMIT 1");
    if (any.executeStep()) {
        SQLite::Statement alive(db(), std::string("DELETE FROM ") + DELETIONS_TABLE +
                                          " WHERE digest = (SELECT " + record_digest_sql() +
                                          " FROM " + qtable_ + " WHERE rowid = ?)");
        alive.bind(1, static_cast<int64_t>(stored.id));
        alive.exec();
    }
    unit.commit();
    return stored;
}

void Records::note_deletions(const std::string& which,
                             const std::function<void(SQLite::Statement&, int)>& bind,
                             DeletionKind kind) {
    SQLite::Statement q(db(),
                        std::string("INSERT INTO ") + DELETIONS_TABLE +
                            " (digest, deleted_at, kind, seen_at) SELECT " + record_digest_sql() +
                            ", ?, ?, COALESCE(updateTime, createTime, '') FROM " + qtable_ + which +
                            " ON CONFLICT (digest) DO UPDATE SET deleted_at ="
                            " excluded.deleted_at, kind = excluded.kind, seen_at ="
                            " excluded.seen_at");
    q.bind(1, _now_str());
    q.bind(2, static_cast<int>(kind));
    bind(q, 3);
    q.exec();
    // Kept bounded between syncs too; a few more than the sync keeps, trimmed in one go.
    trim_deletions(db(), 1000);
}

bool Records::delete_item(long long id, int category) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    sql::Savepoint unit(db());
    note_deletions(" WHERE id=? AND category=?", [&](SQLite::Statement& q, int i) {
        q.bind(i, static_cast<int64_t>(id));
        q.bind(i + 1, category);
    });
    SQLite::Statement q(db(), "DELETE FROM " + qtable_ + " WHERE id=? AND category=?");
    q.bind(1, static_cast<int64_t>(id));
    q.bind(2, category);
    const bool deleted = q.exec() > 0;
    unit.commit();
    return deleted;
}

void Records::update_item_isTop(long long id, const std::string& flag) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    SQLite::Statement q(db(), "UPDATE " + qtable_ + " SET isTop=?, updateTime=? WHERE id=?");
    q.bind(1, flag);
    q.bind(2, _now_str());
    q.bind(3, static_cast<int64_t>(id));
    q.exec();
}

std::vector<HistoryItem> Records::prune_oldest_non_top_items(long long max_items, int category) {
    // Oldest first straight from the table, which is kept in id order: the walk stops after
    // the records to go instead of sorting the whole category.
    return prune(max_items, category, " NOT INDEXED", "id ASC");
}

std::vector<HistoryItem> Records::prune_oldest_copies(long long max_items, int category) {
    return prune(max_items, category, "", "COALESCE(createTime, '') ASC, id ASC");
}

std::vector<HistoryItem> Records::prune(long long max_items, int category, const char* indexed,
                                        const char* order) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    long long total = 0;
    try {
        total = count_items(category);
    } catch (const SQLite::Exception&) {
        return {};
    }
    max_items = std::max(1LL, max_items);
    if (total <= max_items)
        return {};
    const long long need = total - max_items;
    before_write();

    const std::string pick = " FROM " + qtable_ + indexed + " WHERE category=? AND " + UNPINNED +
                             " ORDER BY " + order + " LIMIT ?";
    WriteTransaction tx(db());
    std::vector<HistoryItem> removed;
    {
        SQLite::Statement q(db(), std::string("SELECT ") + ITEM_COLUMNS + pick);
        q.bind(1, category);
        q.bind(2, static_cast<int64_t>(need));
        while (q.executeStep())
            removed.push_back(read_item(q));
    }
    if (removed.empty())
        return {};
    // The same selection, inside the same transaction, removed in one statement.
    SQLite::Statement del(db(), "DELETE FROM " + qtable_ + " WHERE id IN (SELECT id" + pick + ")");
    del.bind(1, category);
    del.bind(2, static_cast<int64_t>(need));
    del.exec();
    tx.commit();
    return removed;
}

std::vector<HistoryItem> Records::delete_non_top_items(int category) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    WriteTransaction tx(db());
    std::vector<HistoryItem> images;
    {
        SQLite::Statement q(db(), std::string("SELECT ") + ITEM_COLUMNS + " FROM " + qtable_ +
                                      " WHERE category=? AND " + UNPINNED + " AND type='image'");
        q.bind(1, category);
        while (q.executeStep())
            images.push_back(read_item(q));
    }
    // Only the newest of them can reach another machine: the deletions kept are bounded.
    note_deletions(
        " WHERE category=? AND " + std::string(UNPINNED) + " ORDER BY id DESC LIMIT " +
            std::to_string(DELETIONS_KEPT),
        [&](SQLite::Statement& q, int i) { q.bind(i, category); }, DeletionKind::unpinned);
    SQLite::Statement q(db(), "DELETE FROM " + qtable_ + " WHERE category=? AND " + UNPINNED);
    q.bind(1, category);
    q.exec();
    tx.commit();
    return images;
}

long long Records::replace_item(long long id, int category, const HistoryItem& item) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    WriteTransaction tx(db());
    delete_item(id, category);
    const long long new_id = add_item(item, category);
    tx.commit();
    return new_id;
}

std::vector<HistoryItem> Records::image_items(int category) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    SQLite::Statement q(db(), std::string("SELECT ") + ITEM_COLUMNS + " FROM " + qtable_ +
                                  " WHERE category=? AND type='image'");
    q.bind(1, category);
    std::vector<HistoryItem> items;
    while (q.executeStep())
        items.push_back(read_item(q));
    return items;
}

long long Records::count_pinned(int category, const std::string& keyword, long long group_id) {
    // The pinned records are few and have an index of their own: read without the search
    // index.
    const Filter f(category, keyword, group_id);
    if (f.pattern.empty())
        return counted(category, group_id, 1);
    SQLite::Statement q(db(), "SELECT COUNT(1)" + f.from(qtable_) + f.where + " AND isTop='True'");
    f.bind(q);
    q.executeStep();
    return q.getColumn(0).getInt64();
}

long long Records::pinned_count(int category) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    return counted(category, 0, 1);
}

long long Records::count_items(int category, const std::string& keyword, long long group_id,
                               MatchMarks* marks) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    const Filter f(category, keyword, group_id, search_index_ready());
    if (marks)
        marks->ids.clear();
    // Without a keyword the figures answer; until they are filled, a count that asks for
    // marks walks the records instead, so that deep pages need not walk them again.
    if (f.pattern.empty() && (!marks || marks->step <= 0 || counts_ready()))
        return counted(category, group_id);
    if (!marks || marks->step <= 0) {
        SQLite::Statement q(db(), "SELECT COUNT(1)" + f.from(qtable_) + f.where);
        f.bind(q);
        q.executeStep();
        return q.getColumn(0).getInt64();
    }
    ReadTransaction snapshot(db());
    const long long total = count_pinned(category, keyword, group_id);
    // The same order and filter as the unpinned part of a page.
    SQLite::Statement q(db(), "SELECT " + qtable_ + ".rowid" + f.from(qtable_) + f.where + " AND " +
                                  UNPINNED + f.order());
    f.bind(q);
    long long n = 0;
    while (q.executeStep()) {
        if (n % marks->step == 0)
            marks->ids.push_back(q.getColumn(0).getInt64());
        ++n;
    }
    return total + n;
}

// The list order puts pinned records first, then the rest, each newest first. Sorting the
// whole category for that (ORDER BY CASE ...) costs seconds on a million records, so the
// page is read in two index-ordered parts with the same result: the pinned records, then
// the unpinned ones from where the pinned part ends.
std::vector<HistoryItem> Records::get_items_page(int category, long long limit, long long offset,
                                                 const std::string& keyword, long long group_id,
                                                 const MatchMarks* marks, const Found& found) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    limit = std::max(1LL, limit);
    offset = std::max(0LL, offset);
    const Filter f(category, keyword, group_id, search_index_ready());
    // The pinned records are few and have an index of their own: they are read without the
    // search index.
    const Filter pinned_filter(category, keyword, group_id);
    std::vector<HistoryItem> items;
    // Both parts come from one snapshot, so a write in between cannot shift the page.
    ReadTransaction snapshot(db());
    const auto read_into = [&](const Filter& f, const std::string& sql, long long lim,
                               long long off) {
        SQLite::Statement q(db(), sql);
        int i = f.bind(q);
        q.bind(i++, static_cast<int64_t>(lim));
        q.bind(i, static_cast<int64_t>(off));
        while (q.executeStep()) {
            items.push_back(read_item(q));
            if (found)
                found(items);
        }
    };

    const long long pinned = count_pinned(category, keyword, group_id);
    if (offset < pinned) {
        read_into(pinned_filter,
                  std::string("SELECT ") + ITEM_COLUMNS + pinned_filter.from(qtable_) +
                      pinned_filter.where + " AND isTop='True' ORDER BY id DESC LIMIT ? OFFSET ?",
                  limit, offset);
    }
    const long long rest = limit - static_cast<long long>(items.size());
    if (rest <= 0)
        return items;
    long long rest_offset = std::max(0LL, offset - pinned);
    // Far down the list: start at the id bucket that holds the block, so that the walk is
    // at most a bucket long, however deep the block lies.
    std::string below;
    long long marked = -1;
    if (f.pattern.empty() && rest_offset > (1LL << TALLY_SHIFT) && counts_ready()) {
        const auto [bound, skip] = unpinned_start(category, group_id, rest_offset);
        if (bound != std::numeric_limits<long long>::max()) {
            below = " AND rowid < " + std::to_string(bound);
            rest_offset = skip;
        }
    } else if (marks && marks->step > 0 && rest_offset >= marks->step && !marks->ids.empty()) {
        // A search (or a list whose figures are being filled): start at the nearest mark
        // above the page.
        const size_t k =
            std::min(static_cast<size_t>(rest_offset / marks->step), marks->ids.size() - 1);
        marked = marks->ids[k];
        rest_offset -= static_cast<long long>(k) * marks->step;
    }

    const std::string where = f.where + f.below(marked);
    std::string sql = std::string("SELECT ") + ITEM_COLUMNS + f.from(qtable_, marked);
    if (!f.match.empty()) {
        sql += where + " AND " + UNPINNED;
    } else if (group_id <= 0 && f.pattern.empty() && !_has_odd_pin_flags(category)) {
        // Every unpinned record says 'False': the (category, isTop, id) index walks them in
        // order and skips the offset without reading the records themselves.
        sql += where + " AND isTop='False'";
    } else if (group_id > 0) {
        // The (category, group_id, id) index gives the order.
        sql += where + " AND " + UNPINNED;
    } else {
        // Walk the table newest first and stop once the page is full (an index here would
        // need a sort of everything it finds).
        sql += " NOT INDEXED" + where + " AND " + UNPINNED;
    }
    read_into(f, sql + below + f.order() + " LIMIT ? OFFSET ?", rest, rest_offset);
    return items;
}

bool Records::_has_odd_pin_flags(int category) {
    // Index probes for any pin flag other than 'True' and 'False' (NULL, other words;
    // numbers sort before text, blobs after it).
    SQLite::Statement q(db(), "SELECT EXISTS(SELECT 1 FROM " + qtable_ +
                                  " WHERE category=?1 AND isTop IS NULL)"
                                  " OR EXISTS(SELECT 1 FROM " +
                                  qtable_ +
                                  " WHERE category=?1 AND isTop<'False')"
                                  " OR EXISTS(SELECT 1 FROM " +
                                  qtable_ +
                                  " WHERE category=?1 AND isTop>'False' AND isTop<'True')"
                                  " OR EXISTS(SELECT 1 FROM " +
                                  qtable_ + " WHERE category=?1 AND isTop>'True')");
    q.bind(1, category);
    q.executeStep();
    return q.getColumn(0).getInt() != 0;
}

GroupTable::GroupTable(Connection& conn, std::string history_table,
                       std::function<void()> before_write)
    : conn_(conn),
      qtable_(quote_identifier(history_table)),
      before_write_(std::move(before_write)) {}

void GroupTable::before_write() {
    if (before_write_)
        before_write_();
}

std::vector<GroupRecord> GroupTable::list_groups() {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    SQLite::Statement q(
        db(), "SELECT id, name, sort, createTime FROM clip_groups ORDER BY sort ASC, id ASC");
    std::vector<GroupRecord> groups;
    while (q.executeStep()) {
        GroupRecord g;
        g.id = q.getColumn("id").getInt64();
        g.name = q.getColumn("name").getString();
        g.sort = q.getColumn("sort").getInt64();
        g.createTime = q.getColumn("createTime").getString();
        groups.push_back(std::move(g));
    }
    return groups;
}

long long GroupTable::add_group(const std::string& name) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    const std::string n = core::strip_space(name);
    if (n.empty())
        throw std::invalid_argument("group name empty");
    before_write();
    SQLite::Statement q(db(),
                        "INSERT INTO clip_groups (name, sort, createTime) VALUES "
                        "(?, (SELECT COALESCE(MAX(sort), 0) + 1 FROM clip_groups), ?)");
    q.bind(1, n);
    q.bind(2, _now_str());
    sql::Savepoint unit(db());
    q.exec();
    const long long id = db().getLastInsertRowid();
    forget_group_deletion(db(), n);
    unit.commit();
    return id;
}

void GroupTable::rename_group(long long group_id, const std::string& name) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    const std::string n = core::strip_space(name);
    if (n.empty())
        throw std::invalid_argument("group name empty");
    const std::optional<std::string> old_name = group_name(group_id);
    if (!old_name || *old_name == n)
        return;
    before_write();
    // For a two-way sync, a rename is the old name's deletion and a move of its records.
    WriteTransaction tx(db());
    // Made now under its new name: an older deletion of that name no longer holds.
    SQLite::Statement q(db(), "UPDATE clip_groups SET name=?, createTime=? WHERE id=?");
    q.bind(1, n);
    q.bind(2, _now_str());
    q.bind(3, static_cast<int64_t>(group_id));
    q.exec();
    note_group_deletion(db(), *old_name);
    forget_group_deletion(db(), n);
    touch_group_records(group_id, group_id);
    tx.commit();
}

std::optional<std::string> GroupTable::group_name(long long group_id) {
    SQLite::Statement q(db(), "SELECT name FROM clip_groups WHERE id=?");
    q.bind(1, static_cast<int64_t>(group_id));
    if (!q.executeStep())
        return std::nullopt;
    return q.getColumn(0).getString();
}

void GroupTable::touch_group_records(long long group_id, long long to_group) {
    SQLite::Statement q(db(),
                        "UPDATE " + qtable_ + " SET group_id=?, updateTime=? WHERE group_id=?");
    q.bind(1, static_cast<int64_t>(to_group));
    q.bind(2, _now_str());
    q.bind(3, static_cast<int64_t>(group_id));
    q.exec();
}

void GroupTable::delete_group(long long group_id) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    WriteTransaction tx(db());
    // The records' change time tells a two-way sync that they left the group; the name's
    // deletion, that the group goes there too.
    try {
        touch_group_records(group_id, 0);
    } catch (const SQLite::Exception&) {
    }
    if (const auto name = group_name(group_id))
        note_group_deletion(db(), *name);
    SQLite::Statement del(db(), "DELETE FROM clip_groups WHERE id=?");
    del.bind(1, static_cast<int64_t>(group_id));
    del.exec();
    tx.commit();
}

void GroupTable::set_groups_order(const std::vector<long long>& group_ids) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    before_write();
    WriteTransaction tx(db());
    SQLite::Statement q(db(), "UPDATE clip_groups SET sort=? WHERE id=?");
    for (size_t p = 0; p < group_ids.size(); ++p) {
        q.bind(1, static_cast<int64_t>(p));
        q.bind(2, static_cast<int64_t>(group_ids[p]));
        q.exec();
        q.reset();
    }
    tx.commit();
}

void GroupTable::update_items_group(const std::vector<long long>& item_ids, long long group_id) {
    const std::lock_guard<std::recursive_mutex> lock(conn_.mutex());
    std::vector<long long> ids;
    std::copy_if(item_ids.begin(), item_ids.end(), std::back_inserter(ids),
                 [](long long id) { return id >= 0; });
    if (ids.empty())
        return;
    before_write();
    // One statement whatever the number of ids: they travel as one JSON array.
    // The change time tells a two-way sync which side's group is the later one.
    SQLite::Statement q(db(), "UPDATE " + qtable_ +
                                  " SET group_id=?, updateTime=? WHERE id IN"
                                  " (SELECT value FROM json_each(?))");
    q.bind(1, static_cast<int64_t>(group_id));
    q.bind(2, _now_str());
    q.bind(3, ids_json(ids));
    q.exec();
}

}  // namespace store
