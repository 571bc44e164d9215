// The cloud sync's transfers: the settings file and a consistent snapshot of the history
// database go up to a folder on a WebDAV server; a database comes down, is checked, and
// takes the local one's place in one atomic step once nothing holds the old one open.
#pragma once

#include <QString>

#include <functional>
#include <string>
#include <vector>

#include "settings/settings.h"

namespace cloud {

// The folder on the server, relative to the base URL: "" for the base URL itself, else the
// remote directory with exactly one trailing "/".
std::string remote_folder(const std::string& remote_dir);
// The older names a database is also kept under ("clip_data.db" for "clipboard.db").
std::vector<std::string> legacy_names(const std::string& db_file_name);

struct SyncFiles {
    QString settings_file;  // data/setting.ini
    QString db_path;        // the history database
};

struct SyncHooks {
    // Before the local database is replaced: close every connection to it.
    std::function<void()> release_database;
    // After the replacement was tried, whatever became of it: open the database again.
    std::function<void()> reopen_database;
    // What is being done now ("上传 setting.ini", ...).
    std::function<void(const QString&)> step;
    // Bytes moved and expected in the current transfer; false cancels the sync.
    std::function<bool(long long done, long long total)> progress;
    // Whether the user cancelled (a failure then ends the sync even where it would be
    // passed over).
    std::function<bool()> cancelled;
    // Two-way: merges the checked database downloaded to the given path into the local
    // history, all of it or nothing (it throws then).
    std::function<void(const QString&)> merge_database;
    // Two-way, after the merge: the local paths of the pictures the history names (in its
    // img folder), whether they exist here or not.
    std::function<std::vector<QString>()> pictures;
};

struct SyncResult {
    bool database_downloaded = false;  // the local database was replaced by the server's
    bool database_merged = false;      // the server's history was merged into the local one
    int pictures_sent = 0;             // pictures the server lacked, uploaded
    int pictures_fetched = 0;          // pictures this side lacked, downloaded
    int pictures_missing = 0;          // pictures neither side has
};

// How often a two-way sync merges again when another machine uploaded in between.
constexpr int MERGE_ATTEMPTS = 3;

// Runs "upload" (the server's files replaced by the local ones), "download" (the local
// database replaced by the server's) or "sync": the server's database is downloaded,
// checked and merged into the local history (`hooks.merge_database`), then the merged
// history goes up on the condition that the server's file is still the one merged (its
// ETag; none there yet: that none appeared); when another machine uploaded in between, the
// sync merges again, at most MERGE_ATTEMPTS times. Before that upload, the pictures the
// merged history names travel through the remote folder's "img/": each one up where the
// server lacks it, down where this side lacks it (the folder is listed once per sync, so a
// picture already there is never sent again). Failures are thrown: the WebDAV client's
// errors, std::invalid_argument for an empty URL, std::runtime_error for local problems and
// for a downloaded file that is no usable database (the local one then stays as it was).
// The downloaded settings file never replaces the local one: the running settings and this
// machine's credentials stay in force.
SyncResult run_sync(const std::string& mode, const settings::CloudSettings& config,
                    const SyncFiles& files, const SyncHooks& hooks);

// A copy of the database at `db_path` holding every committed record, also those still in
// its write-ahead log, as one self-contained file at `target`. "" or what failed.
QString snapshot_database(const QString& db_path, const QString& target);
// Puts the checked database `downloaded` in place of `db_path`: the old file's write-ahead
// log is folded in and removed first, then one rename swaps the files. "" or what failed.
QString replace_database(const QString& downloaded, const QString& db_path);

// Removes what a sync that was killed left behind: the database's download beside
// `db_path` (with its side files) and the pictures' downloads under `img_folder`. Only for
// the one instance that holds the history. Returns how many files went.
int remove_sync_leftovers(const QString& db_path, const QString& img_folder);

}  // namespace cloud
