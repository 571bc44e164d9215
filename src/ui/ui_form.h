// The widget tree of the main window: title row, segmented tab bar, the two lists with
// their overlays, and the search box that filters both lists live.
#pragma once

#include <QButtonGroup>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QPushButton>
#include <QScrollBar>
#include <QStackedWidget>
#include <QString>

#include <functional>
#include <vector>

#include "ui/overlay.h"

namespace ui {

class Ui_Form {
  public:
    Ui_Form() = default;
    virtual ~Ui_Form() = default;

    // Builds the tree on `Form`; the search button and box exist only when
    // `quick_search_button` is on.
    void setupUi(QWidget* Form, bool quick_search_button);
    void retranslateUi(QWidget* Form);
    QString styleSheet();

    // Search box rules.
    void open_search_dialog();
    void on_search_box_text_changed(const QString& text);
    void perform_search();
    void search(const QString& text);
    void restore_list();

    QWidget* form = nullptr;
    QLabel* label = nullptr;
    QLabel* label_2 = nullptr;
    QLineEdit* search_box = nullptr;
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

  protected:
    // Gives the keyword to both lists (creating them first when needed).
    virtual void apply_search_keyword(const QString& keyword) = 0;

  private:
    void build_page(QWidget* page, QListView*& view, const char* name, QScrollBar*& side,
                    QPushButton*& to_top, _LYBottomCover*& cover, SideScrollWiring*& wiring);
};

}  // namespace ui
