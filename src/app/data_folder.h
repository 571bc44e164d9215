// Where the program keeps its data. Run from a folder of its own that it may write to (the
// portable use), everything lives beside the executable. Installed for the system, or in a
// folder the user cannot write to, it lives in a per-user folder instead; that folder then
// plays the program folder's part, so that every stored relative path ("./data/…",
// "./img/…", "./icon/…") keeps its form and meaning.
#pragma once

#include <QString>

namespace app {

enum class DataPlace { beside_program, per_user };

// What the executable's folder and the per-user folder show.
struct ProgramFolderFacts {
    bool holds_data = false;  // a "data" entry is there: a history kept beside the program
    bool installed = false;   // a system install: bin/ with share/lyclip/ beside it
    bool writable = false;
    bool per_user_holds_data = false;  // a history kept in the per-user folder
};

// An existing history is always used, beside the program first (a problem with it is
// reported, never hidden by a switch to another folder); an installed program keeps its
// data per user; otherwise a folder that can be written is used.
DataPlace choose_data_place(const ProgramFolderFacts& facts);

// Whether `folder` holds a "data" entry (a dangling link counts: its history is elsewhere,
// not gone).
bool holds_data(const QString& folder);

ProgramFolderFacts inspect_program_folder(const QString& exe_dir, const QString& per_user_dir);

// The per-user folder the system names, "" when there is none.
QString per_user_folder();

// The installed files' folder (<prefix>/share/lyclip) of an executable in <prefix>/bin,
// "" when there is none.
QString installed_share_dir(const QString& exe_dir);

// Makes the per-user folder `dir` (closed to other users where the system has modes) and
// checks that it can be used. Returns the problem in the user's words, "" when it can.
QString prepare_per_user_folder(const QString& dir);

// Copies every file of `from` into `to` where it is missing or differs, each replaced whole
// at once. Returns how many could not be copied.
int refresh_icon_files(const QString& from, const QString& to);

struct DataFolder {
    QString dir;  // the folder in use, absolute
    bool per_user = false;
    QString problem;  // not empty: the per-user folder cannot be used
    int icons_not_copied = 0;
    QString message() const;
    QString log_line() const;
};

// Chooses the folder for the program in `exe_dir`, prepares it, copies the icon files into
// a per-user folder and makes the chosen folder the working directory. Run by the one
// instance that holds the lock.
DataFolder settle_data_folder(const QString& exe_dir);

}  // namespace app
