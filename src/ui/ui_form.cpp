/*
 * Builds the window's widgets at fixed positions and connects them. setupUi has to run first,
 * because the lists, buttons and form that other methods use are created or stored there. The
 * segment buttons and the page stack keep each other in step. Text from the search box ends in
 * search or restore_list, which emit one keyword signal and scroll both lists to the top; the
 * filtering itself is left to the signal's receiver.
 */
#include "ui/ui_form.h"

#include <QHBoxLayout>
#include <QStackedWidget>

#include "ui/main_style.h"
#include "ui/uniform_list_view.h"

namespace ui {
namespace {

// The buttons differ only in name and x; without a focus policy, a click leaves the keyboard focus
// where it was, for example in the search box.
QPushButton* title_button(QWidget* parent, const char* name, int x) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setGeometry(x, 2, 32, 32);
    b->setIconSize(QSize(32, 32));
    b->setFocusPolicy(Qt::NoFocus);
    b->setCursor(Qt::PointingHandCursor);
    return b;
}

QPushButton* segment_button(QWidget* parent, const char* name) {
    auto* b = new QPushButton(parent);
    b->setObjectName(QString::fromLatin1(name));
    b->setCheckable(true);
    // A dynamic property that style sheet selectors can match. It is set before setupUi applies
    // the sheet, because Qt does not restyle a widget by itself when such a property changes
    // later.
    b->setProperty("seg", true);
    b->setFocusPolicy(Qt::NoFocus);
    QFont f(QStringLiteral("Segoe UI"), 9);
    f.setBold(false);
    f.setWeight(QFont::Normal);
    b->setFont(f);
    return b;
}

}  // namespace

// Fills one page with a list and its overlays. The pointers are passed by reference so that the
// same code can set the members of either page.
void Ui_Form::build_page(QWidget* page, QListView*& view, const char* name, QScrollBar*& side,
                         QPushButton*& to_top, _LYBottomCover*& cover, SideScrollWiring*& wiring) {
    view = new UniformListView(page);
    view->setObjectName(QString::fromLatin1(name));
    // Hidden, the view's own bar still holds the scroll position, which search and restore_list
    // reset through it.
    view->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    view->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Copies the page's size as it is now and no layout adjusts it later, so the page must have
    // its final size before this call.
    view->setGeometry(page->rect());
    side = new QScrollBar(Qt::Vertical, page);
    side->hide();
    to_top = new QPushButton(QStringLiteral("↑"), page);
    to_top->setObjectName(QStringLiteral("to_top_btn"));
    to_top->setFixedSize(40, 40);
    to_top->setToolTip(QStringLiteral("回到顶部"));
    to_top->setFocusPolicy(Qt::NoFocus);
    to_top->hide();
    cover = new _LYBottomCover(page, 12);
    // Comes last because it is handed the view, bar, button and cover created above.
    wiring = new SideScrollWiring(view, side, page, to_top, cover);
}

void Ui_Form::setupUi(QWidget* Form, bool with_search) {
    form = Form;
    Form->setObjectName(QStringLiteral("Form"));
    Form->resize(300, 615);
    // Changing window flags hides a widget that is already visible, so this belongs before the
    // window is first shown.
    Form->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint | Qt::Tool);
    // Without this attribute a QWidget subclass does not paint the background its style sheet
    // gives it.
    Form->setAttribute(Qt::WA_StyledBackground);

    label = new QLabel(Form);
    label->setObjectName(QStringLiteral("label"));
    label->setGeometry(2, 2, 30, 30);
    label_2 = new QLabel(Form);
    label_2->setObjectName(QStringLiteral("label_2"));
    label_2->setGeometry(36, 2, 50, 30);
    // When search is off, search_box and quick_search_button stay null; open_search_dialog,
    // set_search_progress and perform_search test the box for that reason.
    if (with_search) {
        search_box = new QLineEdit(Form);
        search_box->setGeometry(60, 2, 110, 32);
        search_box->setPlaceholderText(QStringLiteral("搜索内容"));
        search_box->hide();
        quick_search_button = title_button(Form, "quick_search_button", 166);
        QObject::connect(quick_search_button, &QPushButton::clicked, Form,
                         [this] { open_search_dialog(); });
        QObject::connect(search_box, &QLineEdit::textChanged, Form,
                         [this](const QString& t) { on_search_box_text_changed(t); });
        QObject::connect(search_box, &QLineEdit::returnPressed, Form, [this] { perform_search(); });
    }
    pushButton_3 = title_button(Form, "pushButton_3", 200);
    pushButton_2 = title_button(Form, "pushButton_2", 232);
    pushButton = title_button(Form, "pushButton", 264);
    QObject::connect(pushButton, &QPushButton::clicked, this, &Ui_Form::close_clicked);
    QObject::connect(pushButton_2, &QPushButton::clicked, this, &Ui_Form::hide_clicked);
    QObject::connect(pushButton_3, &QPushButton::clicked, this, &Ui_Form::settings_clicked);

    segmentBar = new QWidget(Form);
    segmentBar->setObjectName(QStringLiteral("segmentBar"));
    segmentBar->setAttribute(Qt::WA_StyledBackground);
    segmentBar->setGeometry(4, 35, 292, 32);
    auto* seg_layout = new QHBoxLayout(segmentBar);
    seg_layout->setContentsMargins(2, 2, 2, 2);
    seg_layout->setSpacing(2);
    segBtn1 = segment_button(segmentBar, "segBtn1");
    segBtn2 = segment_button(segmentBar, "segBtn2");
    seg_layout->addWidget(segBtn1);
    seg_layout->addWidget(segBtn2);
    segBtnGroup = new QButtonGroup(Form);
    segBtnGroup->setExclusive(true);
    // The ids equal the page indexes, so a clicked id can go straight to setCurrentIndex and a
    // page index can find its button. Adding a page means keeping both orders the same.
    segBtnGroup->addButton(segBtn1, 0);
    segBtnGroup->addButton(segBtn2, 1);
    segBtn1->setChecked(true);

    tabWidget = new QStackedWidget(Form);
    tabWidget->setObjectName(QStringLiteral("tabWidget"));
    tabWidget->setGeometry(4, 71, 292, 560);
    tab = new QWidget();
    tab->setObjectName(QStringLiteral("tab"));
    tab_2 = new QWidget();
    tab_2->setObjectName(QStringLiteral("tab_2"));
    tabWidget->addWidget(tab);
    tabWidget->addWidget(tab_2);
    // Sized by hand before build_page, which takes the list's geometry from the page.
    tab->resize(292, 560);
    tab_2->resize(292, 560);
    build_page(tab, list, "list", sideBar1, toTopBtn1, _ly_bottom_cover1, side1);
    build_page(tab_2, list_2, "list_2", sideBar2, toTopBtn2, _ly_bottom_cover2, side2);

    QObject::connect(segBtnGroup, &QButtonGroup::idClicked, tabWidget,
                     &QStackedWidget::setCurrentIndex);
    // Covers page changes made by code as well as by clicks. It cannot loop, because setChecked
    // does not emit idClicked.
    QObject::connect(tabWidget, &QStackedWidget::currentChanged, Form, [this](int i) {
        if (QAbstractButton* b = segBtnGroup->button(i))
            b->setChecked(true);
        side1->_hide_and_expand();
        side2->_hide_and_expand();
    });

    notice_ = new QLabel(Form);
    notice_->setObjectName(QStringLiteral("notice"));
    // Outside any layout, so it lies over the lower part of the lists: y 553 to 611 in a window
    // 615 high.
    notice_->setGeometry(4, 553, 292, 58);
    notice_->setWordWrap(true);
    notice_->setAlignment(Qt::AlignCenter);
    notice_->setStyleSheet(QStringLiteral(
        "QLabel#notice { background: #FDECEA; color: #B3261E; border: 1px solid #F2B8B5;"
        " border-radius: 6px; padding: 2px 6px; }"));
    notice_->hide();

    retranslateUi(Form);
    tabWidget->setCurrentIndex(0);
    styleSheet();
}

// Does nothing before setupUi has created the label. The tooltip repeats the text because the
// label has a fixed height and can cut a long message; raising it puts it above its sibling
// widgets.
void Ui_Form::set_notice(const QString& text) {
    if (!notice_)
        return;
    notice_->setText(text);
    notice_->setToolTip(text);
    notice_->setVisible(!text.isEmpty());
    if (!text.isEmpty())
        notice_->raise();
}

QString Ui_Form::notice() const {
    return notice_ ? notice_->text() : QString();
}

void Ui_Form::retranslateUi(QWidget* Form) {
    Form->setWindowTitle(QStringLiteral("澜钥剪贴"));
    segBtn1->setText(QStringLiteral("复制记录"));
    segBtn2->setText(QStringLiteral("常用短语"));
    pushButton->setText(QString());
    pushButton_2->setText(QString());
    pushButton_3->setText(QString());
}

// Fetches the sheet anew on each call, so a repeated call applies whatever main_style_sheet
// returns by then. It needs the form that setupUi stores.
QString Ui_Form::styleSheet() {
    _qss_cache = main_style_sheet();
    form->setStyleSheet(_qss_cache);
    return _qss_cache;
}

// Below 100 the placeholder and tooltip carry the number: 40 shows "索引 40%", as only %1 is
// replaced and the second percent sign stays. From 100 on, the plain placeholder returns and the
// tooltip is cleared.
void Ui_Form::set_search_progress(int percent) {
    if (!search_box)
        return;
    search_box->setPlaceholderText(percent >= 100
                                       ? QStringLiteral("搜索内容")
                                       : QStringLiteral("搜索内容（索引 %1%）").arg(percent));
    search_box->setToolTip(
        percent >= 100
            ? QString()
            : QStringLiteral("正在为历史记录建立搜索索引（%1%），完成前搜索会慢一些").arg(percent));
}

// The search button has three effects: it opens the box, repeats the search when the box holds
// text, or closes a blank box. Clearing the text does not reset `searching`, so after typing "ab"
// and deleting it the next click hides the box.
void Ui_Form::open_search_dialog() {
    if (!search_box)
        return;
    if (!searching) {
        search_box->show();
        search_box->setFocus();
        searching = true;
    } else if (!search_box->text().trimmed().isEmpty()) {
        perform_search();
    } else {
        search_box->hide();
        searching = false;
    }
}

// Runs on each edit, so the lists follow the typing. Text of spaces alone counts as empty and
// brings all records back.
void Ui_Form::on_search_box_text_changed(const QString& text) {
    const QString t = text.trimmed();
    if (!t.isEmpty()) {
        searching = true;
        search(t);
    } else {
        restore_list();
    }
}

// Serves the Return key and the search button, repeating the search even though the text has not
// changed. Without a search box the text counts as empty and the lists are restored.
void Ui_Form::perform_search() {
    const QString t = search_box ? search_box->text().trimmed() : QString();
    if (!t.isEmpty())
        search(t);
    else
        restore_list();
}

// The keyword goes out before the scrolling, so receivers connected directly have already changed
// the lists when they are put at the top. Trimming here covers callers that pass raw text.
void Ui_Form::search(const QString& text) {
    emit search_keyword_changed(text.trimmed());
    list->verticalScrollBar()->setValue(0);
    list_2->verticalScrollBar()->setValue(0);
}

// Resets the filter and the scroll positions but leaves the box's text and `searching` as they
// are.
void Ui_Form::restore_list() {
    emit search_keyword_changed(QString());
    list->verticalScrollBar()->setValue(0);
    list_2->verticalScrollBar()->setValue(0);
}

}  // namespace ui
