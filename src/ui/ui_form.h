// The widget tree of the main window: title row, segmented tab bar, the two lists with
// their overlays, and the search box that filters both lists live.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QObject>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QString>

#include "ui/overlay.h"

namespace ui {

// The main window's widgets, built on the window it is given; the window holds it as a
// member and reacts to its signals.
class Ui_Form : public QObject {
    Q_OBJECT
  public:
    explicit Ui_Form(QObject* parent = nullptr) : QObject(parent) {}

    // Builds the tree on `Form`; the search button and box exist only when
    // `quick_search_button` is on.
    void setupUi(QWidget* Form, bool quick_search_button);
    void retranslateUi(QWidget* Form);
    // The main style sheet, set on the form and kept in `_qss_cache`.
    QString styleSheet();

    // Search box rules.
    void open_search_dialog();
    // How far the search index is built (100: done); the search box tells while it is not.
    void set_search_progress(int percent);
    // A line across the bottom of the window that says what the user must know (records
    // that cannot be stored); hidden when empty.
    void set_notice(const QString& text);
    QString notice() const;
    void on_search_box_text_changed(const QString& text);
    void perform_search();
    void search(const QString& text);
    void restore_list();

    QWidget* form = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* search_box = nullptr;
    QLabel* notice_ = nullptr;
    QPushButton* quick_search_button = nullptr;
    QPushButton* pushButton_3 = nullptr;
    QPushButton* pushButton_2 = nullptr;
    QPushButton* pushButton = nullptr;
    QWidget* segmentBar = nullptr;
    QPushButton* segBtn1 = nullptr;
    QPushButton* segBtn2 = nullptr;
    QButtonGroup* segBtnGroup = nullptr;
    QStackedWidget* tabWidget = nullptr;
    QWidget* tab = nullptr;
    QWidget* tab_2 = nullptr;
    QListView* list = nullptr;
    QListView* list_2 = nullptr;
    QScrollBar* sideBar1 = nullptr;
    QScrollBar* sideBar2 = nullptr;
    QPushButton* toTopBtn1 = nullptr;
    QPushButton* toTopBtn2 = nullptr;
    _LYBottomCover* _ly_bottom_cover1 = nullptr;
    _LYBottomCover* _ly_bottom_cover2 = nullptr;
    SideScrollWiring* side1 = nullptr;
    SideScrollWiring* side2 = nullptr;
    bool searching = false;
    QString _qss_cache;

  signals:
    // The lists are to show only records holding the keyword ("" for all of them).
    void search_keyword_changed(const QString& keyword);
    void close_clicked();     // pushButton
    void hide_clicked();      // pushButton_2
    void settings_clicked();  // pushButton_3

  private:
    void build_page(QWidget* page, QListView*& view, const char* name, QScrollBar*& side,
                    QPushButton*& to_top, _LYBottomCover*& cover, SideScrollWiring*& wiring);
};

}  // namespace ui
