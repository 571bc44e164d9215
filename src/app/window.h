// The main window. It composes the parts that own the program's behaviour and state (the
// form, the lists, capture and its writer, paste-back, docking, screen fitting, the tray,
// the hotkey, memory maintenance, the sync session), wires their signals, applies the
// settings when they change, and keeps what is its own: whether the window counts as shown.
#pragma once

#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <memory>

#include "app/app_context.h"
#include "settings/settings.h"
#include "store/history_item.h"

class QAction;
class QMenu;

namespace app {
class GlobalHotkey;
class MemoryMaintenance;
class RecordActions;
class SyncSession;
}  // namespace app
namespace clip {
class ClipboardCapture;
class HistoryWriter;
class PasteBack;
}  // namespace clip
namespace groups {
class Groups;
}
namespace list {
class ListController;
class SearchIndexer;
}  // namespace list
namespace store {
class HistoryStore;
}
namespace ui {
class EdgeDock;
class ScreenFit;
class Settings;
class Tray;
class Ui_Form;
}  // namespace ui

class Window : public QWidget {
    Q_OBJECT
  public:
    // `ctx` holds the program's folder, the history store and the settings (which it must
    // have).
    explicit Window(app::AppContext ctx, QWidget* parent = nullptr);
    ~Window() override;

    // The parts, made by the constructor and kept for the window's life.
    ui::Ui_Form* form() const { return form_; }
    list::ListController* lists() const { return lists_; }
    clip::PasteBack* paste() const { return paste_; }
    clip::ClipboardCapture* capture() const { return capture_; }
    ui::EdgeDock* dock() const { return dock_; }
    ui::ScreenFit* fit() const { return fit_; }
    app::GlobalHotkey* hotkey() const { return hotkey_; }
    app::MemoryMaintenance* memory() const { return memory_; }
    app::RecordActions* actions() const { return actions_; }
    groups::Groups* groups() const { return groups_; }
    app::SyncSession* sync() const { return sync_; }

    // The current settings (the settings service's).
    const settings::Settings& settings() const;

    // Shared state read by the parts (names as the rest of the program knows them).
    bool is_pasting() const;
    bool isRightMenu() const;
    bool isShow() const { return isShow_; }
    bool autoshow() const { return autoshow_; }
    long long maxdata() const { return maxdata_; }
    QPoint initial_position() const { return initial_position_; }

    // The tray: made by minui(); a double click on it brings the window forward (act).
    ui::Tray* tray() const { return tray_; }
    void minui();
    void act(QSystemTrayIcon::ActivationReason reason);

    // Hiding to the tray or ending the program.
    void exitUI(const QString& buttonSource);
    bool quitting() const;
    void show_or_hide();

    // A captured record: stored, then on top of the shown list or refreshed at the next show.
    void write_json(const store::HistoryItem& new_data, int r = 0);
    // A click on a record of tab r: paste it into the window the user worked in.
    void click2(int r);

    // The settings window: made at the first call, then the same one shown again.
    ui::Settings* open_settings();
    ui::Settings* settings_window() const { return settings_window_.get(); }
    // The sync session's run: "upload", "download" or "sync".
    void manual_sync(const QString& mode = QStringLiteral("sync"));
    bool syncing() const;
    // Fills the store's search index when it is not complete (on its own thread).
    void start_search_index();
    list::SearchIndexer* indexer() const { return indexer_; }

    // Ends the program so that it starts again (the settings window asked for it).
    void restart();
    bool restart_requested() const { return restart_requested_; }

  signals:
    void updateSignal();  // refreshes both lists

  protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void changeEvent(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool nativeEvent(const QByteArray& eventType, void* message, long* result) override;

  private:
    void wire();
    // The settings changed: docking and its hot zone follow at once, the hotkey at its next
    // registration; keys read only at start wait for a restart.
    void apply_runtime_settings();
    void _post_show_fix();
    void _toggle_from_hotkey();
    void drop_caches();
    void end_program();
    bool close_without_exit() const { return settings().close_without_exit; }

    ui::Ui_Form* form_ = nullptr;
    ui::EdgeDock* dock_ = nullptr;
    ui::ScreenFit* fit_ = nullptr;
    list::ListController* lists_ = nullptr;
    list::SearchIndexer* indexer_ = nullptr;
    clip::PasteBack* paste_ = nullptr;
    clip::ClipboardCapture* capture_ = nullptr;
    app::GlobalHotkey* hotkey_ = nullptr;
    app::MemoryMaintenance* memory_ = nullptr;
    app::RecordActions* actions_ = nullptr;
    groups::Groups* groups_ = nullptr;
    std::unique_ptr<clip::HistoryWriter> writer_;
    app::SyncSession* sync_ = nullptr;

    app::AppContext ctx_;
    // Read once at start.
    long long maxdata_ = 100;
    bool autoshow_ = true;
    QPoint initial_position_;

    bool isShow_ = true;
    ui::Tray* tray_ = nullptr;
    std::unique_ptr<ui::Settings> settings_window_;
    bool restart_requested_ = false;
};
