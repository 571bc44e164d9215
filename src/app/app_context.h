// What start-up opens once and hands to the parts that need it: the program's folder, the
// history store, the settings, and the full check of the database that runs beside the
// start.
#pragma once

#include <QString>

#include <memory>

#include "store/file_check.h"

namespace settings {
class SettingsService;
}
namespace store {
class HistoryStore;
}

namespace app {

struct AppContext {
    // The program's folder: the working directory while the program runs, holding data/,
    // img/ and the log.
    QString dir;
    // None: the lists read data/clipboard.db of the working folder and nothing is recorded.
    std::shared_ptr<store::HistoryStore> store;
    // Made by build_main_window() when not given.
    std::shared_ptr<settings::SettingsService> settings;
    store::PendingCheck store_check;
};

}  // namespace app
