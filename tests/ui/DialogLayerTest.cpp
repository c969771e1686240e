// The dialog layer: templates in dialog units, controls by id, modal runs and their results,
// integer data exchange and its message, up-down with buddy, limited digit edits, report lists;
// the skinned base's dragging.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QCheckBox>
#include <QFontInfo>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include "UiTestSupport.h"
#include "skin/CDialogSK.h"
#include "skin/CProgressCtrlST.h"
#include "skin/CxSkinButton.h"
#include "skin/Dialog.h"
#include "skin/LineEdit.h"
#include "skin/ReportList.h"
#include "skin/UpDown.h"

namespace {

using skin::ControlKind;

// The ids must differ from one another, for the tests find controls by id alone. 4711 has to stay
// unused here: the placement test looks it up and expects no control.
enum : int { kEdit = 1101, kSpin = 1102, kCheck = 1103, kLabel = 1104, kList = 1105, kText = 1106 };

// The tests below repeat figures from this template: the size 200 x 120, the label's rectangle and
// the edit's rectangle {4, 16, 60, 12}. Change them together. The up-down comes straight after the
// digit edit, which the buddy test expects it to be attached to.
skin::DialogTemplate TestTemplate() {
    skin::DialogTemplate t;
    t.caption = QStringLiteral("测试");
    t.size = {200, 120};
    t.controls = {
        {kLabel, ControlKind::Static, QStringLiteral("标签"), {4, 4, 40, 8}, 0},
        {kEdit, ControlKind::Edit, {}, {4, 16, 60, 12}, skin::kDigitsOnly | skin::kGroup},
        {kSpin, ControlKind::UpDown, {}, {60, 15, 11, 14}, 0},
        {kCheck, ControlKind::AutoCheckBox, QStringLiteral("开关"), {4, 32, 60, 10}, skin::kGroup},
        {kText, ControlKind::Edit, {}, {80, 4, 100, 30}, skin::kMultiline | skin::kReadOnly},
        {kList, ControlKind::ListView, {}, {4, 46, 190, 50}, 0},
        {skin::IDOK, ControlKind::PushButton, QStringLiteral("确定"), {90, 100, 40, 14}, 0},
        {skin::IDCANCEL, ControlKind::PushButton, QStringLiteral("取消"), {140, 100, 40, 14}, 0},
    };
    return t;
}

// Binds one integer to the digit edit. UpdateData(true) moves the edit's text into `value`,
// UpdateData(false) writes `value` into the edit, and both go through the one exchange line below.
class ExchangeDialog : public skin::Dialog {
  public:
    ExchangeDialog() : skin::Dialog(TestTemplate(), nullptr) {}
    int32_t value = 5;

  protected:
    void DoDataExchange(skin::DataExchange& exchange) override { exchange.Int(kEdit, value); }
};

class DialogLayerTest : public ::testing::Test {
  protected:
    // Widgets cannot be built before the application object exists, so it is made here, ahead of
    // each test body.
    void SetUp() override { uitest::EnsureApplication(); }
};

// Asks the accessibility interface, as a screen reader would, not the widget's own text. "(none)"
// keeps a control without an interface apart from one whose name is empty, which the test below
// expects for one edit.
QString AccessibleName(QWidget* control) {
    QAccessibleInterface* face = QAccessible::queryAccessibleInterface(control);
    return face != nullptr ? face->text(QAccessible::Name) : QStringLiteral("(none)");
}

TEST_F(DialogLayerTest, ControlsWithoutTextAreNamedAfterTheirLabels) {
    enum : int { kSwitch = 1201, kRate, kFolder, kBar, kPicture, kLone };
    skin::DialogTemplate t;
    t.size = {200, 120};
    // The order of the entries matters. The check box has its label after it and the rate edit has
    // the same label before it, so both take one name. The picture without text stands directly
    // before the lone edit, which must therefore stay unnamed. Labels carry -1 because no test
    // looks them up.
    t.controls = {
        {kSwitch, ControlKind::AutoCheckBox, {}, {4, 4, 8, 8}, skin::kGroup},
        {-1, ControlKind::Static, QStringLiteral("下载速度"), {14, 4, 40, 8}, 0},
        {kRate, ControlKind::Edit, {}, {56, 2, 40, 12}, skin::kDigitsOnly},
        {-1, ControlKind::Static, QStringLiteral("您所选择的文件保存路径:"), {4, 20, 100, 8}, 0},
        {kFolder, ControlKind::Edit, {}, {4, 30, 150, 20}, skin::kMultiline | skin::kReadOnly},
        {-1, ControlKind::Static, QStringLiteral("下载进度:"), {4, 56, 40, 8}, 0},
        {kBar, ControlKind::Progress, {}, {46, 56, 100, 10}, 0},
        {kPicture, ControlKind::Static, {}, {4, 70, 40, 20}, 0},
        {kLone, ControlKind::Edit, {}, {50, 70, 40, 12}, 0},
        {skin::IDOK, ControlKind::PushButton, QStringLiteral("确定"), {90, 100, 40, 14}, 0},
    };
    skin::Dialog dialog(t, nullptr);
    auto* bar = dialog.Item<skin::CProgressCtrlST>(kBar);
    bar->SetCaption(QStringLiteral("42%"));
    dialog.show();
    uitest::Settle();
    EXPECT_EQ(AccessibleName(dialog.GetDlgItem(kSwitch)), QStringLiteral("下载速度"));
    EXPECT_EQ(AccessibleName(dialog.GetDlgItem(kRate)), QStringLiteral("下载速度"));
    EXPECT_EQ(AccessibleName(dialog.GetDlgItem(kFolder)),
              QStringLiteral("您所选择的文件保存路径:"));
    // The bar says its percentage, and that its label is the one before it.
    QAccessibleInterface* barFace = QAccessible::queryAccessibleInterface(bar);
    EXPECT_EQ(barFace->text(QAccessible::Name), QStringLiteral("42%"));
    // Each relation is a pair of an interface and its kind, so `first` is the label itself. The
    // size is asserted because the next check reads element 0.
    const auto labels = barFace->relations(QAccessible::Label);
    ASSERT_EQ(labels.size(), 1);
    EXPECT_EQ(labels[0].first->text(QAccessible::Name), QStringLiteral("下载进度:"));
    // The interface fetched earlier is asked again, so the name has to follow the caption and not
    // be one kept from the first query.
    bar->SetCaption(QStringLiteral("43%"));
    EXPECT_EQ(barFace->text(QAccessible::Name), QStringLiteral("43%"));
    // A picture names nothing; a text button keeps its own text.
    EXPECT_EQ(AccessibleName(dialog.GetDlgItem(kLone)), QString());
    EXPECT_EQ(AccessibleName(dialog.GetDlgItem(skin::IDOK)), QStringLiteral("确定"));
}

TEST_F(DialogLayerTest, TemplateBecomesControlsPlacedInDialogUnits) {
    ExchangeDialog dialog;
    // Base units depend on the font, so the expected pixels are worked out from the dialog's own
    // units and not written as fixed numbers.
    const skin::DialogBaseUnits base = dialog.BaseUnits();
    ASSERT_GT(base.x, 0);
    ASSERT_GT(base.y, 0);
    // A horizontal unit is a quarter of base.x and a vertical one an eighth of base.y; adding 2 or
    // 4 before dividing rounds to the nearest pixel. With a base of 7 x 13 the dialog is 1402 / 4
    // = 350 by 1564 / 8 = 195, and the label's top, 6.5 pixels, becomes 56 / 8 = 7.
    EXPECT_EQ(dialog.size(), QSize((200 * base.x + 2) / 4, (120 * base.y + 4) / 8));
    EXPECT_EQ(dialog.GetDlgItem(kLabel)->geometry(),
              QRect((4 * base.x + 2) / 4, (4 * base.y + 4) / 8, (40 * base.x + 2) / 4,
                    (8 * base.y + 4) / 8));
    // Asking for each control by its class also checks what its kind and flags turned into: an
    // Edit is a LineEdit when it is single-line and a QPlainTextEdit when it is multiline.
    EXPECT_NE(dialog.Item<skin::LineEdit>(kEdit), nullptr);
    EXPECT_NE(dialog.Item<skin::UpDown>(kSpin), nullptr);
    EXPECT_NE(dialog.Item<QCheckBox>(kCheck), nullptr);
    EXPECT_NE(dialog.Item<QPlainTextEdit>(kText), nullptr);
    EXPECT_NE(dialog.Item<skin::ReportList>(kList), nullptr);
    EXPECT_EQ(dialog.GetDlgItem(4711), nullptr);
    EXPECT_EQ(dialog.GetDlgItemText(kLabel), QStringLiteral("标签"));
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("测试"));
    // The Windows face of the template is one that holds the Chinese glyphs.
    EXPECT_EQ(QFontInfo(dialog.font()).family(), QStringLiteral("WenQuanYi Micro Hei"));
}

TEST_F(DialogLayerTest, ModalRunAnswersTheButtonThatEndedIt) {
    struct Case {
        const char* name;
        std::function<void(ExchangeDialog&)> end;
        int expected;
    };
    // Everything but OK and Enter counts as cancelling. Enter is sent to the digit edit and not to
    // the dialog, so the key must find its way from a field to the OK button.
    const Case cases[] = {
        {"OK button", [](ExchangeDialog& d) { d.Item<QPushButton>(skin::IDOK)->click(); },
         skin::IDOK},
        {"Cancel button", [](ExchangeDialog& d) { d.Item<QPushButton>(skin::IDCANCEL)->click(); },
         skin::IDCANCEL},
        {"close box", [](ExchangeDialog& d) { d.close(); }, skin::IDCANCEL},
        {"Esc", [](ExchangeDialog& d) { QTest::keyClick(&d, Qt::Key_Escape); }, skin::IDCANCEL},
        {"Enter", [](ExchangeDialog& d) { QTest::keyClick(d.GetDlgItem(kEdit), Qt::Key_Return); },
         skin::IDOK},
    };
    for (const Case& c : cases) {
        ExchangeDialog dialog;
        // DoModal blocks until the dialog ends, so the ending action has to be queued first; the
        // zero timer fires once the modal loop runs. Capturing by reference is sound because
        // `dialog` and `c` both outlive DoModal. An action that ended nothing would leave the test
        // waiting.
        QTimer::singleShot(0, &dialog, [&] { c.end(dialog); });
        EXPECT_EQ(dialog.DoModal(), c.expected) << c.name;
    }
}

TEST_F(DialogLayerTest, IntegerExchangeReadsWholeNumbersAndReportsTheRest) {
    struct Case {
        const char* text;
        bool valid;
        int32_t value;
    };
    // Blanks around a number are accepted, blanks inside it are not. 2147483647 is the largest
    // int32_t, so the next number must be refused and not wrapped round to a negative one.
    const Case cases[] = {
        {"42", true, 42},
        {"  7 ", true, 7},
        {"-12", true, -12},
        {"+3", true, 3},
        {"2147483647", true, 2147483647},
        {"2147483648", false, 5},
        {"", false, 5},
        {"12a", false, 5},
        {"1 2", false, 5},
        {"-", false, 5},
    };
    for (const Case& c : cases) {
        // Created anew for each case, ahead of UpdateData, so the count checked below covers the
        // messages of this case alone.
        uitest::MessageBoxAnswers answers;
        ExchangeDialog dialog;
        dialog.show();
        dialog.SetDlgItemText(kEdit, QString::fromUtf8(c.text));
        // No valid case yields 5, so a 5 afterwards shows that a refused text left the variable
        // untouched.
        dialog.value = 5;
        EXPECT_EQ(dialog.UpdateData(true), c.valid) << c.text;
        EXPECT_EQ(dialog.value, c.value) << c.text;
        // Asserted, not just expected, because the checks below read the first recorded message.
        ASSERT_EQ(answers.asked().size(), c.valid ? 0u : 1u) << c.text;
        if (!c.valid) {
            EXPECT_EQ(answers.asked()[0].text, QStringLiteral("Please enter an integer."));
            EXPECT_EQ(answers.asked()[0].parent, &dialog);
        }
    }
    ExchangeDialog dialog;
    // The other direction: a negative number reaches the edit with its sign, though typing a minus
    // there is refused.
    dialog.value = -8;
    dialog.UpdateData(false);
    EXPECT_EQ(dialog.GetDlgItemText(kEdit), QStringLiteral("-8"));
}

TEST_F(DialogLayerTest, DigitEditRefusesOtherCharactersAndTypingPastItsLimit) {
    ExchangeDialog dialog;
    dialog.show();
    dialog.LimitText(kEdit, 4);
    auto* edit = dialog.Item<skin::LineEdit>(kEdit);
    edit->clear();
    // The a, the minus and the blank are refused and do not use up the limit: 1, 2, 3 and 4 get
    // in, and the 5 would be a fifth character.
    QTest::keyClicks(edit, QStringLiteral("1a2-3 45"));
    EXPECT_EQ(edit->text(), QStringLiteral("1234"));

    // Text the program sets is shown whole and can still be shortened, not lengthened.
    dialog.SetDlgItemText(kEdit, QStringLiteral("300000"));
    EXPECT_EQ(edit->text(), QStringLiteral("300000"));
    // With the cursor at the end, the 7 would be appended and Backspace takes the last zero. The
    // text goes from six characters to five, still above the limit of four, so shortening must
    // work even while the text is too long.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_7);
    EXPECT_EQ(edit->text(), QStringLiteral("300000"));
    QTest::keyClick(edit, Qt::Key_Backspace);
    EXPECT_EQ(edit->text(), QStringLiteral("30000"));
}

TEST_F(DialogLayerTest, UpDownSitsAtItsBuddysRightAndStepsItWithinTheRange) {
    ExchangeDialog dialog;
    auto* spin = dialog.Item<skin::UpDown>(kSpin);
    auto* edit = dialog.Item<skin::LineEdit>(kEdit);
    // The rectangle the template gives the edit, worked out afresh because the edit itself has
    // already been narrowed to make room for the up-down.
    const QRect editUnits = skin::DialogUnitsToPixels(QRect(4, 16, 60, 12), dialog.BaseUnits());
    EXPECT_EQ(spin->Buddy(), edit);
    // The up-down takes the right end of the edit's rectangle, with its top and height, and not
    // the place {60, 15, 11, 14} from its own entry. QRect::right() is the last column inside, so
    // the "- 1" below means that the two touch without gap or overlap.
    EXPECT_EQ(spin->geometry().right(), editUnits.right());
    EXPECT_EQ(spin->geometry().top(), editUnits.top());
    EXPECT_EQ(spin->height(), editUnits.height());
    EXPECT_EQ(edit->geometry().right(), spin->geometry().left() - 1);

    dialog.show();
    spin->SetRange(0, 10);
    dialog.SetDlgItemText(kEdit, QStringLiteral("9"));
    // The first click goes from 9 to 10; the second stays at the upper bound and does not wrap to
    // 0. The arrow keys step too, though they are pressed in the edit.
    spin->UpButton()->click();
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    spin->UpButton()->click();
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    QTest::keyClick(edit, Qt::Key_Down);
    EXPECT_EQ(edit->text(), QStringLiteral("9"));
    // A buddy beyond the range is brought into it; one without a number steps from the last.
    dialog.SetDlgItemText(kEdit, QStringLiteral("500"));
    // The order is clamp, then step: 500 becomes 10, then 9. Stepping first would give 499 and
    // then 10.
    spin->DownButton()->click();
    EXPECT_EQ(edit->text(), QStringLiteral("9"));
    dialog.SetDlgItemText(kEdit, QString());
    // The edit is empty, so the step starts from the last position, 9, and gives 10.
    spin->UpButton()->click();
    EXPECT_EQ(edit->text(), QStringLiteral("10"));
    // Disabled, it does nothing.
    spin->setEnabled(false);
    dialog.SetDlgItemText(kEdit, QStringLiteral("3"));
    // The edit is still enabled and receives the key; it is the disabled up-down that must not act
    // on it.
    QTest::keyClick(edit, Qt::Key_Up);
    EXPECT_EQ(edit->text(), QStringLiteral("3"));
}

TEST_F(DialogLayerTest, ReportListHoldsColumnsAndRowsOfText) {
    ExchangeDialog dialog;
    auto* list = dialog.Item<skin::ReportList>(kList);
    list->InsertColumn(0, QStringLiteral("序号"), 30);
    list->InsertColumn(1, QStringLiteral("链接"), 180);
    EXPECT_EQ(list->columnWidth(1), 180);
    EXPECT_EQ(list->InsertItem(0, QStringLiteral("1")), 0);
    // An index past the end appends, and the answer is the row really used, 1 and not 9. Callers
    // need that answer to fill the other columns.
    EXPECT_EQ(list->InsertItem(9, QStringLiteral("2")), 1);
    list->SetItemText(1, 1, QStringLiteral("http://example/b"));
    // There is no row 5. The call must neither fail nor add a row, which the count below confirms.
    list->SetItemText(5, 1, QStringLiteral("ignored"));
    EXPECT_EQ(list->GetItemCount(), 2);
    EXPECT_EQ(list->GetItemText(1, 0), QStringLiteral("2"));
    EXPECT_EQ(list->GetItemText(1, 1), QStringLiteral("http://example/b"));
    // A cell that was not set reads as empty text.
    EXPECT_EQ(list->GetItemText(0, 1), QString());
    EXPECT_EQ(list->selectionBehavior(), QAbstractItemView::SelectRows);
    EXPECT_TRUE(list->showGrid());
    EXPECT_EQ(list->editTriggers(), QAbstractItemView::NoEditTriggers);
}

TEST_F(DialogLayerTest, MultiLineEditShowsCrLfAsLineBreaks) {
    ExchangeDialog dialog;
    dialog.SetDlgItemText(kText, QStringLiteral("a\r\nb\r\n"));
    // Two line breaks make three blocks, the last one empty. Each CR LF pair counts as one break,
    // and the text comes back with LF alone.
    EXPECT_EQ(dialog.Item<QPlainTextEdit>(kText)->document()->blockCount(), 3);
    EXPECT_EQ(dialog.GetDlgItemText(kText), QStringLiteral("a\nb\n"));
}

// ---- the skinned base -------------------------------------------------------------------------

enum : int { kSkinButton = 1201, kPicture = 1202 };

// Laid out in pixels, so the mouse and pixel tests can name points directly. They count on (50,
// 50) and (150, 20) lying on bare background, outside both the picture and the button.
skin::DialogTemplate SkinnedTemplate() {
    skin::DialogTemplate t;
    t.units = skin::TemplateUnits::Pixels;
    t.size = {300, 200};
    t.controls = {
        {kPicture, ControlKind::Static, {}, {10, 100, 100, 50}, 0},
        {kSkinButton, ControlKind::PushButton, {}, {200, 20, 60, 30}, skin::kSkinned},
    };
    return t;
}

// Delivers the event at once, without the event queue. The local point is worked out from the
// screen point on each call, because the window may have moved since the last one. A move names no
// button as its cause and reports the held one in `buttons`.
void SendMouse(QWidget* target, QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
    QMouseEvent event(type, target->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons,
                      Qt::NoModifier);
    QApplication::sendEvent(target, &event);
}

// Presses at `start` (a point of `target`) and drags by `by`; answers how far the window moved.
QPoint Drag(skin::CDialogSK& dialog, QWidget* target, QPoint start, QPoint by) {
    const QPoint before = dialog.pos();
    // Taken once, before the press, so the later points stay fixed on the screen and do not shift
    // with the window.
    const QPoint global = target->mapToGlobal(start);
    SendMouse(target, QEvent::MouseButtonPress, global, Qt::LeftButton);
    // Two moves show that the distance is measured from the press. For (30, 12) the first goes to
    // (15, 6) and the second to (30, 12); adding them up would move the window by (45, 18).
    SendMouse(target, QEvent::MouseMove, global + by / 2, Qt::LeftButton);
    SendMouse(target, QEvent::MouseMove, global + by, Qt::LeftButton);
    SendMouse(target, QEvent::MouseButtonRelease, global + by, Qt::NoButton);
    return dialog.pos() - before;
}

TEST_F(DialogLayerTest, SkinnedDialogIsDraggedByItsBackgroundNotByItsButtons) {
    skin::CDialogSK dialog(SkinnedTemplate(), nullptr);
    EXPECT_TRUE(dialog.windowFlags() & Qt::FramelessWindowHint);
    EXPECT_TRUE(dialog.DragEnabled());
    // Leaves room on the left, since the second drag goes 8 pixels that way.
    dialog.move(100, 100);
    dialog.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dialog));
    EXPECT_NE(dialog.Item<skin::CxSkinButton>(kSkinButton), nullptr);

    EXPECT_EQ(Drag(dialog, &dialog, QPoint(50, 50), QPoint(30, 12)), QPoint(30, 12));
    // A picture passes the press on to the background.
    EXPECT_EQ(Drag(dialog, dialog.GetDlgItem(kPicture), QPoint(5, 5), QPoint(-8, 4)),
              QPoint(-8, 4));
    EXPECT_EQ(Drag(dialog, dialog.GetDlgItem(kSkinButton), QPoint(10, 10), QPoint(40, 40)),
              QPoint(0, 0));
}

TEST_F(DialogLayerTest, SkinnedBackgroundIsPaintedAtItsOwnSize) {
    uitest::SkinImages images;
    // The image must be registered under its number before the dialog is told to use that number.
    images.Put(1250, uitest::Filled(100, 50, qRgb(10, 20, 30)));
    skin::CDialogSK dialog(SkinnedTemplate(), nullptr);
    dialog.SetBackgroundBitmap(1250);
    dialog.show();
    uitest::Settle();
    const QImage drawn = dialog.grab().toImage();
    // (99, 49) is the last pixel of the 100 x 50 image and (150, 20) lies to the right of it.
    // Stretched or tiled, the image would colour the second point too; at its own size it leaves
    // the window colour there.
    EXPECT_EQ(drawn.pixel(99, 49), qRgb(10, 20, 30));
    EXPECT_EQ(drawn.pixel(150, 20), dialog.palette().color(QPalette::Window).rgb());

    skin::SetStaticBitmap(dialog.GetDlgItem(kPicture), 1250);
    EXPECT_FALSE(dialog.Item<QLabel>(kPicture)->pixmap().isNull());
    skin::SetStaticBitmap(dialog.GetDlgItem(kPicture), 1251);  // none: an empty picture
    EXPECT_TRUE(dialog.Item<QLabel>(kPicture)->pixmap().isNull());
}

}  // namespace
