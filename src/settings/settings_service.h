// The program's settings: the one holder of the settings file, of the map it holds and of
// the typed value read from it. The file is loaded once, when the service is made; the
// settings window saves through it, the sync stamps its time through it, and whoever
// applies settings at run time listens to `changed`.
#pragma once

#include <QObject>

#include <string>

#include "settings/settings.h"
#include "settings/settings_file.h"

namespace settings {

class SettingsService : public QObject {
    Q_OBJECT
  public:
    // Loads the file at `path` (completed, corrected and rewritten; never fails).
    explicit SettingsService(std::string path = SETTINGS_PATH, QObject* parent = nullptr);

    const std::string& path() const { return path_; }
    // The map as loaded or last saved (keys the program does not know included).
    const Json& map() const { return map_; }
    const Settings& current() const { return current_; }

    // Writes what the settings window saves for `edited` (its keys, in its order; see
    // saved_map) and makes it current. False when the file could not be written: then
    // nothing changes.
    bool save(const Settings& edited);
    // Makes `map` current without writing it; a value that is no map is ignored.
    void adopt(const Json& map);
    // The time of a completed sync, kept in the current settings and written to the file.
    // False when the file could not be written (the stamp is kept in memory).
    bool stamp_sync(const std::string& stamp);

    // Whether the history's limit is one the user chose (see LoadReport).
    bool limit_chosen() const { return limit_chosen_; }
    // A limit nobody chose never prunes a history that holds more: the limit becomes the
    // smallest of the settings window's choices that keeps `records` (or the next thousand
    // above them), is written to the file and logged. True when it was raised.
    bool fit_limit_to_history(long long records);

  signals:
    // The current settings changed (a save or an adopted map; not a sync's stamp).
    void changed();

  private:
    std::string path_;
    Json map_;
    Settings current_;
    bool limit_chosen_ = true;
};

}  // namespace settings
