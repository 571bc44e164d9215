// The settings window: a navigation list on the left and one page per entry (general,
// hotkey, plug-ins, groups, cloud sync, about), and a footer that saves and offers a
// restart. It shows the current settings and saves what it edits through the settings
// service.
#pragma once

#include <QString>
#include <QWidget>

#include "settings/settings.h"

class QButtonGroup;
class QComboBox;
class QRadioButton;
class QFrame;
class QLabel;
class QLineEdit;
class QListWidget;
class QPushButton;
class QScrollArea;
class QStackedWidget;

namespace settings {
class SettingsService;
}
namespace store {
class HistoryStore;
}

namespace ui {

class GroupPage;
class SwitchButton;

class Settings : public QWidget {
    Q_OBJECT
  public:
    // `store` is the history store the group page works on; `service` holds the settings
    // shown and saved.
    Settings(store::HistoryStore* store, settings::SettingsService* service,
             QWidget* parent = nullptr);

    // Whether someone runs the sync ("立即同步" stays disabled without).
    void set_sync_available(bool available);
    void _apply_enable(bool on);
    void _on_sync_clicked();
    // The cloud settings the cloud page holds, for a save.
    settings::CloudSettings cloud_settings() const;

    // The current settings with what the pages show.
    settings::Settings edited() const;
    // Saves what the pages show and offers a restart. False when the file could not be
    // written (the user was told).
    bool save_setting();
    // True when the user chose "立即重启".
    bool _ask_restart_after_save();

    static bool is_autostart_enabled();
    static void set_autostart(bool enable);

    void _update_preview();
    void _apply_engine_ui();
    void _refresh_clip_status();
    void _do_disable_win_v();
    void _do_restore_win_v();
    void _restart_explorer_now();

    static constexpr const char* HOME_PAGE = "https://www.lanyao.example/";

  signals:
    // The settings were saved (the service told its listeners first).
    void saved();
    // The group page changed the groups.
    void groups_changed();
    // The user asked for the restart after saving.
    void restart_requested();
    // "立即同步" with the chosen mode: "upload", "download" or "sync".
    void sync_requested(const QString& mode);

  private:
    // The controls. Outside this class they are found by their object names: each has its
    // member's name, except those the style sheet addresses by its own names ("NavList",
    // "GhostBtn", "PrimaryBtn", "Hint"; see the constructor).
    QListWidget* nav = nullptr;
    QStackedWidget* stack = nullptr;
    QPushButton* btn_close = nullptr;
    QPushButton* save_button = nullptr;

    // General page.
    SwitchButton* autostart_sw = nullptr;
    SwitchButton* autoshow_sw = nullptr;
    SwitchButton* close_without_exit_sw = nullptr;
    SwitchButton* edge_auto_hide_sw = nullptr;
    SwitchButton* format_status_sw = nullptr;
    SwitchButton* show_image_list_sw = nullptr;
    SwitchButton* quick_delete_list_sw = nullptr;
    SwitchButton* quick_search_button_sw = nullptr;
    SwitchButton* group_enable_sw = nullptr;
    QComboBox* maxdata_num = nullptr;
    // Hotkey page.
    QComboBox* wk = nullptr;
    QComboBox* vk = nullptr;
    QLabel* hk_preview = nullptr;
    QLabel* clip_win_v_status = nullptr;
    QPushButton* btn_block_win_v = nullptr;
    QPushButton* btn_restore_win_v = nullptr;
    QPushButton* btn_restart_explorer = nullptr;
    // Plug-ins page.
    SwitchButton* excel_copy_as_text_sw = nullptr;
    SwitchButton* plugin_quick_search_sw = nullptr;
    QComboBox* search_engine_cb = nullptr;
    QLineEdit* search_template_le = nullptr;
    SwitchButton* plugin_ai_clean_sw = nullptr;
    SwitchButton* plugin_super_mailmerge_sw = nullptr;
    // Groups page.
    GroupPage* group_page = nullptr;
    // Cloud page.
    SwitchButton* sync_enable_sw = nullptr;
    QLineEdit* url_le = nullptr;
    QLineEdit* user_le = nullptr;
    QLineEdit* pwd_le = nullptr;
    QLineEdit* dir_le = nullptr;
    QButtonGroup* mode_group = nullptr;
    QRadioButton* rb_upload = nullptr;
    QRadioButton* rb_download = nullptr;
    QRadioButton* rb_sync = nullptr;
    QPushButton* sync_btn = nullptr;

    settings::SettingsService* service_;
    // What the pages show at first.
    settings::Settings shown_;
    QWidget* _page_general();
    QWidget* _page_hotkey();
    QWidget* _page_plugins();
    QWidget* _page_groups(store::HistoryStore* store);
    QWidget* _page_cloud();
    QWidget* _page_about();
    QFrame* win_v_card(QWidget* parent);
    bool sync_available_ = false;
};

}  // namespace ui
