// Records for the tests: a text record, and the texts a tab holds in list order.
#pragma once

#include <QStringList>

#include "store/history_store.h"

namespace harness {

inline store::HistoryItem text_record(const std::string& t) {
    store::HistoryItem item;
    item.type = "text";
    item.data = t;
    return item;
}

inline QStringList texts(store::HistoryStore& db, int category = 0) {
    QStringList out;
    for (const auto& it : db.get_items_page(category, 100, 0))
        out << QString::fromStdString(it.data.get<std::string>());
    return out;
}

}  // namespace harness
