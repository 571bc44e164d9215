#include "store/merge.h"

#include <QCryptographicHash>

#include <SQLiteCpp/Statement.h>
#include <sqlite3.h>

#include <cstring>

#include "core/json_parse.h"
#include "store/history_item.h"
#include "store/schema.h"
#include "store/sql.h"

namespace store {
namespace {

std::string text_of(sqlite3_value* value) {
    const auto* bytes = sqlite3_value_text(value);
    return bytes ? std::string(reinterpret_cast<const char*>(bytes),
                               static_cast<size_t>(sqlite3_value_bytes(value)))
                 : std::string();
}

void digest_function(sqlite3_context* context, int argc, sqlite3_value** argv) {
    if (argc != 3) {
        sqlite3_result_null(context);
        return;
    }
    sqlite3_result_int64(
        context, record_digest(sqlite3_value_int64(argv[0]), text_of(argv[1]), text_of(argv[2])));
}

}  // namespace

long long record_digest(long long category, const std::string& type, const std::string& data) {
    QCryptographicHash hash(QCryptographicHash::Sha256);
    const QByteArray head =
        QByteArray::number(category) + '\0' + QByteArray::fromStdString(type) + '\0';
    hash.addData(head);
    // Stored JSON counts by what it holds, not how it is spelled: older versions wrote
    // "\u65b0" where this one writes the character itself.
    const auto parsed = core::parse_json(data);
    const std::string canonical = parsed ? encode_data(*parsed) : data;
    hash.addData(canonical.data(), static_cast<int>(canonical.size()));
    const QByteArray sum = hash.result();
    long long digest = 0;
    std::memcpy(&digest, sum.constData(), sizeof digest);
    return digest;
}

void register_digest_function(SQLite::Database& db) {
    const int rc = sqlite3_create_function_v2(db.getHandle(), "lyclip_digest", 3,
                                              SQLITE_UTF8 | SQLITE_DETERMINISTIC, nullptr,
                                              &digest_function, nullptr, nullptr, nullptr);
    if (rc != SQLITE_OK)
        throw SQLite::Exception(db.getHandle(), rc);
}

std::string record_digest_sql(const std::string& prefix) {
    return "lyclip_digest(" + prefix + "category, COALESCE(" + prefix + "type, ''), COALESCE(" +
           prefix + "data, ''))";
}

std::string group_digest_sql(const std::string& name) {
    return "lyclip_digest(-1, 'group', json_quote(" + name + "))";
}

void note_group_deletion(SQLite::Database& db, const std::string& name) {
    SQLite::Statement q(db, std::string("INSERT INTO ") + DELETIONS_TABLE +
                                " (digest, deleted_at, kind) VALUES (" + group_digest_sql("?") +
                                ", ?, ?) ON CONFLICT (digest) DO UPDATE SET deleted_at ="
                                " excluded.deleted_at, kind = excluded.kind, seen_at = NULL");
    q.bind(1, name);
    q.bind(2, _now_str());
    q.bind(3, static_cast<int>(DeletionKind::group));
    q.exec();
    trim_deletions(db, 100);
}

void forget_group_deletion(SQLite::Database& db, const std::string& name) {
    SQLite::Statement q(db, std::string("DELETE FROM ") + DELETIONS_TABLE +
                                " WHERE digest = " + group_digest_sql("?"));
    q.bind(1, name);
    q.exec();
}

void trim_deletions(SQLite::Database& db, long long slack) {
    const std::string table(DELETIONS_TABLE);
    const std::string group = std::to_string(static_cast<int>(DeletionKind::group));
    // Both counts in one pass over the table.
    SQLite::Statement count(db, "SELECT count(*) - total(kind = " + group +
                                    "), total(kind = " + group + ") FROM " + table);
    if (!count.executeStep())
        return;
    const long long counts[] = {count.getColumn(0).getInt64(), count.getColumn(1).getInt64()};
    int i = 0;
    for (const auto& [which, kept] : {std::pair{"kind != " + group, DELETIONS_KEPT},
                                      std::pair{"kind = " + group, GROUP_DELETIONS_KEPT}}) {
        if (counts[i++] <= kept + slack)
            continue;
        db.exec("DELETE FROM " + table + " WHERE digest IN (SELECT digest FROM " + table +
                " WHERE " + which + " ORDER BY deleted_at DESC LIMIT -1 OFFSET " +
                std::to_string(kept) + ")");
    }
}

MergeResult merge_history(SQLite::Database& db, const std::string& table,
                          const std::string& other_path) {
    std::string other_table;
    {
        SQLite::Database other(other_path, SQLite::OPEN_READWRITE);
        other.setBusyTimeout(5000);
        other_table = upgrade_schema(other, {});
        complete_schema(other, other_table, {});  // its deletions table, when it has none
    }
    const std::string qt = "main." + quote_identifier(table);
    const std::string ot = "other." + quote_identifier(other_table);
    const std::string deletions = std::string(DELETIONS_TABLE);

    // The work tables grow with the histories: on the disk, not in memory.
    db.exec("PRAGMA temp_store=FILE");
    struct Restore {
        SQLite::Database& db;
        ~Restore() {
            for (const char* s : {"DETACH DATABASE other", "PRAGMA temp_store=MEMORY"}) {
                try {
                    db.exec(s);
                } catch (...) {
                }
            }
        }
    } restore{db};
    {
        SQLite::Statement attach(db, "ATTACH DATABASE ? AS other");
        attach.bind(1, other_path);
        attach.exec();
    }

    MergeResult result;
    sql::WriteTransaction tx(db);
    // The merge's work tables, in the temporary database.
    const char* const work_tables[] = {"merge_local",    "merge_remote",       "merge_groups",
                                       "merge_pictures", "merge_taken_groups", "merge_gone_groups"};
    for (const char* t : work_tables)
        db.exec(std::string("DROP TABLE IF EXISTS temp.") + t);
    // Each record's digest, change time and whether it is pinned.
    const auto keys = [&](const char* name, const std::string& from) {
        db.exec(std::string("CREATE TEMP TABLE ") + name +
                " (d INTEGER NOT NULL, id INTEGER PRIMARY KEY, ut TEXT NOT NULL,"
                " p INTEGER NOT NULL)");
        db.exec(std::string("INSERT INTO temp.") + name + " SELECT " + record_digest_sql() +
                ", rowid, COALESCE(updateTime, createTime, ''), isTop IS 'True' FROM " + from);
        db.exec(std::string("CREATE INDEX temp.") + name + "_d ON " + name + " (d)");
    };
    keys("merge_local", qt);
    keys("merge_remote", ot);

    // Whether the deletion `x` spares the record of keys `k`: a deletion of every unpinned
    // record spares one pinned after the deleting side last saw it.
    const auto spared = [](const std::string& x, const std::string& k) {
        return "(" + x + ".kind = " + std::to_string(static_cast<int>(DeletionKind::unpinned)) +
               " AND " + k + ".p AND " + k + ".ut > COALESCE(" + x + ".seen_at, ''))";
    };
    // What the other side's user deleted after its last change here goes here too.
    const std::string gone = "SELECT l.id FROM temp.merge_local l JOIN other." + deletions +
                             " x ON x.digest = l.d WHERE x.deleted_at > l.ut AND NOT " +
                             spared("x", "l");
    db.exec("CREATE TEMP TABLE merge_pictures AS SELECT DISTINCT data FROM " + qt +
            " WHERE type = 'image' AND rowid IN (" + gone + ")");
    result.deleted = db.exec("DELETE FROM " + qt + " WHERE rowid IN (" + gone + ")");
    {
        // Pictures that no record names any more.
        SQLite::Statement q(db,
                            "SELECT data FROM temp.merge_pictures WHERE data NOT IN"
                            " (SELECT data FROM " +
                                qt + " WHERE type = 'image' AND data IS NOT NULL)");
        while (q.executeStep())
            result.unused_pictures.push_back(q.getColumn(0).getString());
    }
    db.exec("DELETE FROM temp.merge_local WHERE id NOT IN (SELECT rowid FROM " + qt + ")");
    // Both sides' deletions: the later of two wins; of two at the same time, the one that
    // spares less.
    const auto later = [](const char* column, const char* tie) {
        return std::string(column) +
               " = CASE WHEN excluded.deleted_at > deleted_at THEN excluded." + column +
               " WHEN excluded.deleted_at < deleted_at THEN " + column + " ELSE " + tie + " END";
    };
    db.exec("INSERT INTO main." + deletions +
            " (digest, deleted_at, kind, seen_at) SELECT digest, deleted_at, kind, seen_at"
            " FROM other." +
            deletions + " WHERE true ON CONFLICT (digest) DO UPDATE SET " +
            later("kind", "min(kind, excluded.kind)") + ", " +
            later("seen_at", "max(COALESCE(seen_at, ''), COALESCE(excluded.seen_at, ''))") +
            ", deleted_at = max(deleted_at, excluded.deleted_at)");

    // Of the other side's records: one per digest (its newest), none deleted here since its
    // last change.
    db.exec(
        "DELETE FROM temp.merge_remote WHERE EXISTS (SELECT 1 FROM temp.merge_remote n"
        " WHERE n.d = merge_remote.d AND n.id > merge_remote.id)");
    db.exec("DELETE FROM temp.merge_remote WHERE EXISTS (SELECT 1 FROM main." + deletions +
            " x WHERE x.digest = merge_remote.d AND x.deleted_at > merge_remote.ut AND NOT " +
            spared("x", "merge_remote") + ")");

    // Groups by name: the groups of those records are made here when missing, unless the
    // group was deleted after the record's last change (the latest change per group, in one
    // pass). A group made again on either side after a deletion counts from the later making.
    const auto deleted_group_at = [&](const std::string& name) {
        return "(SELECT x.deleted_at FROM main." + deletions +
               " x WHERE x.digest = " + group_digest_sql(name) + ")";
    };
    // The other side's records that come here (those this side lacks, and those changed
    // there later), by group.
    db.exec(
        "CREATE TEMP TABLE merge_taken_groups AS SELECT o.group_id AS gid, max(r.ut) AS ut"
        " FROM temp.merge_remote r JOIN " +
        ot +
        " o ON o.rowid = r.id LEFT JOIN temp.merge_local l ON l.d = r.d WHERE"
        " COALESCE(o.group_id, 0) != 0 AND (l.id IS NULL OR r.ut > l.ut) GROUP BY o.group_id");
    db.exec(
        "INSERT OR IGNORE INTO main.clip_groups (name, sort, createTime)"
        " SELECT g.name, g.sort, g.createTime FROM other.clip_groups g JOIN"
        " temp.merge_taken_groups tg ON tg.gid = g.id WHERE tg.ut >= COALESCE(" +
        deleted_group_at("g.name") + ", '')");
    db.exec(
        "UPDATE main.clip_groups SET createTime = o.createTime FROM other.clip_groups o"
        " WHERE o.name = main.clip_groups.name AND o.createTime > main.clip_groups.createTime");
    db.exec(
        "CREATE TEMP TABLE merge_groups AS SELECT og.id AS oid, mg.id AS mid"
        " FROM other.clip_groups og JOIN main.clip_groups mg ON mg.name = og.name");
    const std::string group_of =
        "COALESCE((SELECT mid FROM temp.merge_groups WHERE oid = o.group_id), 0)";

    // Records held on both sides: the later change decides pin state and group.
    result.updated =
        db.exec("UPDATE " + qt + " SET isTop = u.isTop, group_id = u.gid, updateTime = u.ut FROM" +
                " (SELECT l.id AS lid, COALESCE(o.isTop, 'False') AS isTop, " + group_of +
                " AS gid, r.ut AS ut FROM temp.merge_local l JOIN temp.merge_remote r ON r.d ="
                " l.d JOIN " +
                ot + " o ON o.rowid = r.id WHERE r.ut > l.ut) AS u WHERE " + qt + ".rowid = u.lid");

    // Records only the other side holds: added oldest first, so that they lie above the
    // local ones in the order they were copied.
    result.added =
        db.exec("INSERT INTO " + qt +
                " (category, group_id, type, data, icon, isTop, createTime, updateTime)"
                " SELECT COALESCE(o.category, 0), " +
                group_of +
                ", COALESCE(o.type, ''), COALESCE(o.data, ''), COALESCE(o.icon, ''),"
                " COALESCE(o.isTop, 'False'), COALESCE(o.createTime, r.ut), o.updateTime FROM " +
                ot +
                " o JOIN temp.merge_remote r ON r.id = o.rowid WHERE NOT EXISTS"
                " (SELECT 1 FROM temp.merge_local l WHERE l.d = r.d)"
                " ORDER BY COALESCE(o.createTime, r.ut), o.rowid");

    // Groups deleted (or renamed) on either side after they were made here go, unless a
    // record was put in them since; their records stay, in no group. The history is read
    // only when some group is in question.
    db.exec("CREATE TEMP TABLE merge_gone_groups AS SELECT g.id AS id, " +
            deleted_group_at("g.name") +
            " AS at FROM main.clip_groups g WHERE at > COALESCE(g.createTime, '')");
    if (db.execAndGet("SELECT count(*) FROM temp.merge_gone_groups").getInt64() > 0) {
        db.exec("DELETE FROM temp.merge_gone_groups WHERE id IN (SELECT r.group_id FROM " + qt +
                " r JOIN temp.merge_gone_groups c ON c.id = r.group_id WHERE"
                " COALESCE(r.updateTime, r.createTime, '') >= c.at)");
        db.exec("UPDATE " + qt +
                " SET group_id = 0 WHERE group_id IN (SELECT id FROM temp.merge_gone_groups)");
        result.groups_deleted = db.exec(
            "DELETE FROM main.clip_groups WHERE id IN (SELECT id FROM temp.merge_gone_groups)");
    }

    // The deletions kept stay bounded.
    {
        SQLite::Statement old(db, "DELETE FROM main." + deletions + " WHERE deleted_at < ?");
        old.bind(1, format_local_time(std::time(nullptr) - DELETIONS_KEPT_DAYS * 86400LL,
                                      "%Y-%m-%d %H:%M:%S"));
        old.exec();
    }
    trim_deletions(db, 0);
    for (const char* t : work_tables)
        db.exec(std::string("DROP TABLE temp.") + t);
    tx.commit();
    return result;
}

}  // namespace store
