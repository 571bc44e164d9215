// A sync with the WebDAV server, started by the user: the files to carry, the progress
// dialog that can cancel it, the worker thread, the history store let go of while its file
// is replaced, the captures held back meanwhile, the errors told in the user's words, and
// the time of a completed sync kept in the settings.
#pragma once

#include <QObject>
#include <QString>

#include <atomic>

#include "app/app_context.h"

class QProgressDialog;
class QWidget;

namespace cloud {
struct SyncHooks;
}

namespace clip {
class HistoryWriter;
}

namespace app {

class SyncSession : public QObject {
    Q_OBJECT
  public:
    // `writer` holds captures while the database may be replaced; dialogs are centred on
    // `dialog_parent`.
    SyncSession(AppContext ctx, clip::HistoryWriter* writer, QWidget* dialog_parent,
                QObject* parent = nullptr);

    struct Outcome {
        bool ok = false;
        QString message;  // "同步完成：<time>" or what failed
    };
    // Copies the database and the settings file to the server ("upload"), back
    // ("download"), or merges both ways ("sync") with the saved cloud settings. Returns when
    // the sync has ended; the GUI thread serves events meanwhile. Interactive: behind a
    // progress dialog that can cancel it, the outcome told in a box; else unseen, the
    // outcome only returned (a command's sync). Refused while one runs.
    Outcome run(const QString& mode, bool interactive = true);

    bool running() const { return running_; }
    // Ends a running sync as soon as its transfer allows (as its dialog's cancel does).
    void cancel() { cancelled_ = true; }
    // While the store's file is being replaced: nothing may read or write it.
    bool replacing_store() const { return replacing_store_; }

  signals:
    // A sync ended: whether the history changed under the lists (a database came down or
    // was merged), and how many held captures were stored into the database that stays.
    void finished(bool history_changed, int held);

  private:
    // The transfers' hooks: progress shown in `dialog`, the cancel asked there, the store
    // let go of and taken back on the GUI thread.
    cloud::SyncHooks hooks_for(QProgressDialog* dialog);

    AppContext ctx_;
    clip::HistoryWriter* writer_;
    QWidget* dialog_parent_;
    bool running_ = false;
    std::atomic<bool> cancelled_{false};
    bool replacing_store_ = false;
    bool merged_ = false;  // this sync merged the server's history into the local one
};

}  // namespace app
