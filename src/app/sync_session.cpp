/*
 * Carries out one cloud sync on a worker thread while run() keeps the GUI thread's events going,
 * then reports how it ended. The worker reaches back through the hooks from hooks_for(): label
 * texts are queued to the GUI thread, while letting go of the store and taking it back block the
 * worker until the GUI thread has done it. Those blocking calls would hang if run() went straight
 * to join(), so it processes events until the done flag is set. Except for "upload", captures are
 * held before the worker starts and released after it ends, before finished() is emitted.
 */
#include "app/sync_session.h"

#include <QApplication>
#include <QDir>
#include <QEventLoop>
#include <QPointer>
#include <QProgressDialog>

#include <chrono>
#include <ctime>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <utility>

#include "clip/history_writer.h"
#include "clip/record_files.h"
#include "core/log.h"
#include "settings/settings_service.h"
#include "store/history_store.h"
#include "store/sql.h"
#include "sync/cloud_sync.h"
#include "sync/webdav_client.h"
#include "ui/dialogs.h"

namespace app {

namespace {

// What the user is told about a sync that failed (and what the log keeps).
QString failure_text(const std::exception_ptr& failure, bool cancelled) {
    // The stored exception is thrown again just to sort it by type; the handlers are tried in
    // order, so an authentication error is matched before the general WebDAV one. The pointer must
    // not be null, which run() checks.
    try {
        std::rethrow_exception(failure);
    } catch (const cloud::WebDAVAuthError& e) {
        qCCritical(lcApp).noquote()
            << QStringLiteral("WebDAV 认证失败: ") + QString::fromUtf8(e.what());
        return QString::fromUtf8(e.what());
    } catch (const cloud::WebDAVError& e) {
        qCCritical(lcApp).noquote()
            << QStringLiteral("WebDAV 同步失败: ") + QString::fromUtf8(e.what());
        // After a cancel this error is told as the cancel the user asked for, while the log keeps
        // the error's own text.
        return cancelled ? QStringLiteral("同步已取消") : QString::fromUtf8(e.what());
    } catch (const std::exception& e) {
        qCCritical(lcApp).noquote()
            << QStringLiteral("WebDAV 同步失败: ") + QString::fromUtf8(e.what());
        return QStringLiteral("同步异常：") + QString::fromUtf8(e.what());
    }
}

}  // namespace

SyncSession::SyncSession(AppContext ctx, clip::HistoryWriter* writer, QWidget* dialog_parent,
                         QObject* parent)
    : QObject(parent), ctx_(std::move(ctx)), writer_(writer), dialog_parent_(dialog_parent) {}

cloud::SyncHooks SyncSession::hooks_for(QProgressDialog* dialog) {
    // Becomes null when the dialog is destroyed, so a label update still queued by then is
    // dropped; it is null from the start in a command's sync.
    QPointer<QProgressDialog> shown = dialog;
    // Read and written only by the queued lambdas on the GUI thread, so it needs no lock.
    auto step = std::make_shared<QString>();
    cloud::SyncHooks hooks;
    hooks.step = [this, shown, step](const QString& what) {
        QMetaObject::invokeMethod(
            this,
            [shown, step, what] {
                *step = what;
                if (shown)
                    shown->setLabelText(what);
            },
            Qt::QueuedConnection);
    };
    auto last_shown = std::make_shared<std::chrono::steady_clock::time_point>();
    hooks.progress = [this, shown, step, last_shown](long long done, long long total) {
        // A few updates a second are enough to read.
        const auto now = std::chrono::steady_clock::now();
        // After a shown update, calls 40 ms and 90 ms later only return the cancel state; one 110
        // ms later is shown and restarts the interval.
        if (now - *last_shown >= std::chrono::milliseconds(100)) {
            *last_shown = now;
            QMetaObject::invokeMethod(
                this,
                [shown, step, done, total] {
                    // Until a first step is named the general text stands in. Sizes are cut to
                    // whole KB: 1536 of 4096 bytes reads as 1 / 4 KB, and a total of 0 leaves that
                    // part out.
                    const QString what = step->isEmpty() ? QStringLiteral("正在同步…") : *step;
                    if (shown)
                        shown->setLabelText(
                            total > 0 ? QStringLiteral("%1（%2 / %3 KB）")
                                            .arg(what)
                                            .arg(done / 1024)
                                            .arg(total / 1024)
                                      : QStringLiteral("%1（%2 KB）").arg(what).arg(done / 1024));
                },
                Qt::QueuedConnection);
        }
        return !cancelled_.load();
    };
    hooks.cancelled = [this] { return cancelled_.load(); };
    hooks.merge_database = [this](const QString& downloaded) {
        if (!ctx_.store)
            throw std::runtime_error("双向同步无法合并：没有本地历史记录");
        const store::MergeResult merged = ctx_.store->merge_from(downloaded.toStdString());
        qCInfo(lcApp).noquote() << QStringLiteral("合并历史记录：新增 %1，更新 %2，删除 %3")
                                       .arg(merged.added)
                                       .arg(merged.updated)
                                       .arg(merged.deleted);
        // The pictures of records deleted on the other side, which nothing names any more.
        for (const std::string& data : merged.unused_pictures) {
            store::HistoryItem picture;
            picture.type = "image";
            picture.data = store::decode_data(data);
            clip::delete_record_image(picture, ctx_.dir);
        }
        // Set only after merge_from has returned, so a merge that threw is not reported as a
        // change to the lists.
        merged_ = true;
        // The limit holds after a merge as after a capture (which only ever trims the
        // history tab).
        writer_->prune_after_merge(0);
    };
    hooks.pictures = [this] {
        std::vector<QString> paths;
        if (!ctx_.store)
            return paths;
        for (int tab : {0, 1})
            for (const store::HistoryItem& item : ctx_.store->image_items(tab)) {
                const QString stored = clip::image_path_of(item);
                if (clip::is_inside_img_folder(stored, ctx_.dir))
                    paths.push_back(clip::absolute_path(stored, ctx_.dir));
            }
        return paths;
    };
    hooks.release_database = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                // Raised before the store lets go, so that whatever pauses on replacing_store()
                // already does. The blocking call holds the worker until suspend() has returned;
                // made from the GUI thread itself it would deadlock.
                replacing_store_ = true;
                if (ctx_.store)
                    ctx_.store->suspend();
            },
            Qt::BlockingQueuedConnection);
    };
    hooks.reopen_database = [this] {
        QMetaObject::invokeMethod(
            this,
            [this] {
                if (ctx_.store) {
                    // An exception must not pass out into Qt's event loop; run() notices the
                    // failure later by finding the store not open.
                    try {
                        ctx_.store->resume();
                    } catch (const std::exception& e) {
                        qCCritical(lcApp).noquote() << QStringLiteral("重新连接数据库失败：%1")
                                                           .arg(QString::fromUtf8(e.what()));
                    }
                }
                // Cleared whether or not the store came back, or the lists would stay paused.
                replacing_store_ = false;
            },
            Qt::BlockingQueuedConnection);
    };
    return hooks;
}

// Belongs on the GUI thread. As events are served during the sync, a second request can arrive
// inside this very call; running_ turns it away.
SyncSession::Outcome SyncSession::run(const QString& mode, bool interactive) {
    if (running_)
        return {false, QStringLiteral("正在同步，请等待本次同步结束")};
    // Told in a box when the user asked here; returned alone when a command asked.
    using Box = void (*)(QWidget*, const QString&, const QString&);
    const auto told = [&](Box box, bool ok, const QString& title, const QString& text) {
        if (interactive)
            box(dialog_parent_, title, text);
        return Outcome{ok, text};
    };
    // A wait cursor where the user asked for the sync; none for a command's.
    struct WaitCursor {
        explicit WaitCursor(bool shown) : shown(shown) {
            if (shown)
                QApplication::setOverrideCursor(Qt::WaitCursor);
        }
        ~WaitCursor() {
            if (!shown)
                return;
            QApplication::restoreOverrideCursor();
            QCoreApplication::processEvents();
        }
        const bool shown;
    } wait_cursor(interactive);
    // A copy, since events served during the sync may change the settings while the worker reads
    // them.
    const settings::CloudSettings cfg = ctx_.settings->current().cloud_sync;
    if (!cfg.enable) {
        if (interactive)
            ui::ly_info(dialog_parent_, QStringLiteral("提示"), QStringLiteral("未启用云同步"));
        return {false, QStringLiteral("未启用云同步")};
    }
    QString db_path = QStringLiteral("data/clipboard.db");
    if (ctx_.store)
        db_path = QString::fromStdString(ctx_.store->db_path());
    // Relative paths are resolved against ctx_.dir: with /opt/app, data/clipboard.db becomes
    // /opt/app/data/clipboard.db. An absolute path keeps its own folder.
    const QDir dir(ctx_.dir);
    const cloud::SyncFiles files{
        QDir::cleanPath(dir.absoluteFilePath(QString::fromStdString(ctx_.settings->path()))),
        QDir::cleanPath(dir.absoluteFilePath(db_path))};

    // Captures made from now on go into the database that stays.
    if (mode != QLatin1String("upload"))
        writer_->hold();
    // The progress shows where the user asked for the sync; a command's sync runs unseen.
    std::unique_ptr<QProgressDialog> dialog;
    if (interactive) {
        dialog = std::make_unique<QProgressDialog>(QStringLiteral("正在同步…"),
                                                   QStringLiteral("取消"), 0, 0, dialog_parent_);
        dialog->setWindowTitle(QStringLiteral("云同步"));
        dialog->setWindowModality(Qt::ApplicationModal);
        dialog->setMinimumDuration(0);
        dialog->setAutoClose(false);
        dialog->setAutoReset(false);
        connect(dialog.get(), &QProgressDialog::canceled, this, [this] { cancelled_ = true; });
    }
    running_ = true;
    // Reset before the worker starts, so a cancel left from an earlier sync does not stop this
    // one.
    cancelled_ = false;
    merged_ = false;

    const cloud::SyncHooks hooks = hooks_for(dialog.get());

    cloud::SyncResult result;
    std::exception_ptr failure;
    std::atomic<bool> done{false};
    const std::string mode_text = mode.toStdString();
    std::thread worker([&] {
        try {
            result = cloud::run_sync(mode_text, cfg, files, hooks);
        } catch (...) {
            // An exception leaving a thread's function would end the program, so it is carried
            // over to the GUI thread.
            failure = std::current_exception();
        }
        // Set before the wake-up event is posted, or the loop could wake, find it false and sleep
        // again.
        done = true;
        QMetaObject::invokeMethod(
            qApp, [] {}, Qt::QueuedConnection);  // wakes the wait below
    });
    if (dialog)
        dialog->show();
    // The GUI thread keeps serving the worker (it runs the store hooks here) until it ends,
    // whatever else asks the event loops to end meanwhile.
    while (!done)
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    // The worker writes result, failure and merged_ without a lock, so they are read only after
    // this. It also has to end before the locals it holds by reference go.
    worker.join();
    if (dialog)
        dialog->hide();
    running_ = false;

    // The held captures go into the database that stays.
    const int held = writer_->release();
    // A merge stays when a later step failed: the lists show it either way.
    emit finished(result.database_downloaded || merged_, held);
    // Checked before the failure, since a store that stayed closed matters even when the transfer
    // itself succeeded.
    if (ctx_.store && !ctx_.store->is_open())
        return told(
            ui::ly_error, false, QStringLiteral("错误"),
            QStringLiteral("历史数据库无法重新打开，新的复制记录不会保存。请重新启动程序。"));

    if (failure)
        return told(ui::ly_warn, false, QStringLiteral("同步失败"),
                    failure_text(failure, cancelled_));

    const std::string stamp = store::format_local_time(std::time(nullptr), "%Y-%m-%d %H:%M:%S");
    if (!ctx_.settings->stamp_sync(stamp))
        qCWarning(lcApp).noquote()
            << QStringLiteral("写入 setting.ini 失败：%1").arg(files.settings_file);
    return told(ui::ly_info, true, QStringLiteral("提示"),
                QStringLiteral("同步完成：") + QString::fromStdString(stamp));
}

}  // namespace app
