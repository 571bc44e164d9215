// Waiting for the main window's lists in the in-process window tests.
#pragma once

#include <QtTest>

#include "list/list_controller.h"
#include "list/list_model.h"

namespace harness {

// Reloads tab r and waits until its `rows` records are loaded.
inline bool rows_loaded(list::ListController* lists, int r, int rows) {
    lists->show_data(r);
    return QTest::qWaitFor(
        [&] {
            list::ClipboardListModel* model = lists->model_for(r);
            if (!model || model->rowCount() != rows)
                return false;
            for (int i = 0; i < rows; ++i)
                if (!model->item_at(i))
                    return false;
            return true;
        },
        30000);
}

}  // namespace harness
