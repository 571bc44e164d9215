// Two histories made one, for the two-way sync. A record is the same record on both sides
// when its tab, type and stored data are the same: its digest (a 64-bit prefix of the
// SHA-256 of those three) names it in both files and in the deletions table. The digest is
// computed when it is needed, never stored with the record, so a file that an older version
// wrote (or edited) needs nothing filled in first.
#pragma once

#include <SQLiteCpp/Database.h>

#include <string>
#include <vector>

namespace store {

// How long and how many deletions are kept for the sync: a deletion older than this, or
// beyond the newest ones, no longer reaches a machine that has not synced since.
// Deletions of groups are counted apart, so that deleting many records never pushes them out.
constexpr int DELETIONS_KEPT_DAYS = 90;
constexpr long long DELETIONS_KEPT = 20000;
constexpr long long GROUP_DELETIONS_KEPT = 1000;

// What a kept deletion was: records the user picked, every unpinned record of a tab (which
// spares a record pinned elsewhere after this machine last saw it), or a group (by name).
enum class DeletionKind { record = 0, unpinned = 1, group = 2 };

long long record_digest(long long category, const std::string& type, const std::string& data);

// Makes lyclip_digest(category, type, data) known to a connection. Only this program's own
// statements call it (no trigger or view does), so older versions still write the file.
void register_digest_function(SQLite::Database& db);

// The SQL expression of the digest of the record whose columns `prefix` names ("" or
// "alias."), as the deletions table keeps it.
std::string record_digest_sql(const std::string& prefix = "");

// A group is named in the deletions table by the digest of its name (as a JSON string,
// in a tab no record has): the SQL expression of it for the SQL expression of a name.
std::string group_digest_sql(const std::string& name);

// Keeps the deletion of the group of that name (now), or forgets it when a group of that
// name is made again. Needs the digest function.
void note_group_deletion(SQLite::Database& db, const std::string& name);
void forget_group_deletion(SQLite::Database& db, const std::string& name);

// Keeps the deletions within DELETIONS_KEPT and GROUP_DELETIONS_KEPT, the newest kept; only
// once a bound is passed by more than `slack` (trimmed in one go rather than each time).
void trim_deletions(SQLite::Database& db, long long slack);

struct MergeResult {
    long long added = 0;           // records that came from the other file
    long long updated = 0;         // records whose pin state or group the other file changed later
    long long deleted = 0;         // records the other side's user deleted
    long long groups_deleted = 0;  // groups deleted or renamed on either side
    // The stored data of pictures that no record names any more after those deletions: their
    // files may go (once the merge has returned, that is committed).
    std::vector<std::string> unused_pictures;
};

// Merges the history file `other_path` into the history table `table` of `db` in one
// transaction: the other side's deletions made after a record's last change delete it here
// (a deletion of every unpinned record spares the records pinned here); its records this
// side has not deleted since their last change and does not hold are added (newest last, so
// that they appear on top in the order they were copied), with their pin state, copy and
// change times and their group (matched by name, made where missing); for a record both
// sides hold, the later change (`updateTime`) decides pin state and group. A group deleted
// or renamed on either side goes on both, unless a record was put in it after that.
// Deletions of both sides are kept, within the bounds above. `other_path` must be a checked
// history file this process may write: it is brought up to date first. `db` needs the
// digest function. Throws SQLite::Exception; nothing changes then.
MergeResult merge_history(SQLite::Database& db, const std::string& table,
                          const std::string& other_path);

}  // namespace store
