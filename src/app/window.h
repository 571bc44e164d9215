// The main window. It composes the parts that own the program's behaviour and state (the
// form, the lists, capture, paste-back, docking, screen fitting, the tray, the hotkey,
// memory maintenance), wires their signals, and keeps what is its own: the current settings
// and whether the window counts as shown.
#pragma once

#include <QPoint>
#include <QString>
#include <QSystemTrayIcon>
#include <QWidget>

#include <atomic>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "settings/settings.h"
#include "store/history_item.h"

class QAction;
class QMenu;

namespace app {
class GlobalHotkey;
class MemoryMaintenance;
class RecordActions;
}  // namespace app
namespace clip {
class ClipboardCapture;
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
    // `set_data` is the loaded settings map; `store` the history store in use (none: the
    // lists read data/clipboard.db of the working folder and nothing is recorded).
    Window(const settings::Json& set_data, std::shared_ptr<store::HistoryStore> store,
           QWidget* parent = nullptr);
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

    // The current settings: the map as loaded or saved, and its typed reading.
    const settings::Json& set_data() const { return set_data_; }
    const settings::Settings& settings() const { return settings_; }
    // After the settings window saved: the new map becomes the current one; docking and
    // its hot zone follow at once, keys read only at start wait for a restart.
    void apply_runtime_settings(const settings::Json& data);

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
    // Copies the database and the settings file to the WebDAV server, back, or both
    // ("upload", "download", "sync"), with the saved cloud settings, and tells the user.
    // The transfers run off the GUI thread behind a progress dialog that can cancel them.
    void manual_sync(const QString& mode = QStringLiteral("sync"));
    // Fills the store's search index when it is not complete (on its own thread).
    void start_search_index();
    list::SearchIndexer* indexer() const { return indexer_; }
    bool syncing() const { return sync_running_; }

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
    void _post_show_fix();
    void _toggle_from_hotkey();
    void drop_caches();
    void end_program();
    bool close_without_exit() const { return settings_.close_without_exit; }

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

    settings::Json set_data_;
    settings::Settings settings_;
    std::shared_ptr<store::HistoryStore> store_;
    // Read once at start.
    long long maxdata_ = 100;
    bool autoshow_ = true;
    QPoint initial_position_;

    bool isShow_ = true;
    ui::Tray* tray_ = nullptr;
    std::unique_ptr<ui::Settings> settings_window_;
    bool restart_requested_ = false;
    // During a sync that replaces the database, captures wait here and go into the
    // database that stays; while it is being replaced nothing reads or writes it.
    bool sync_running_ = false;
    std::atomic<bool> sync_cancelled_{false};
    bool holding_captures_ = false;
    bool replacing_store_ = false;
    std::vector<std::pair<store::HistoryItem, int>> held_captures_;
};
