// The skinned button: its images by state, driven by mouse and keyboard events, checked on what
// is drawn; check-box and radio kinds; the outline from a mask.
#include <gtest/gtest.h>

#include <QSignalSpy>
#include <QTest>
#include <QWidget>

#include <memory>

#include "UiTestSupport.h"
#include "skin/CxSkinButton.h"
#include "skin/DialogItems.h"

namespace {

using skin::CxSkinButton;

// Every colour has alpha 0xFF because Rendered() converts to RGB32, whose pixels read back as
// fully opaque; a constant with another alpha could not match.
constexpr QRgb kBackground = 0xFFFF00FF;  // what the parent paints under the buttons
constexpr QRgb kNormal = 0xFF2040C0;
constexpr QRgb kPressed = 0xFF102060;
constexpr QRgb kHover = 0xFF40C040;
constexpr QRgb kDisabled = 0xFF808000;
constexpr QRgb kFocus = 0xFF00C0C0;

// Each id doubles as a file name: Put(901, ...) writes 901.png. Passing 0 to ApplySkin means that
// there is no image for that state.
enum : int { kNormalId = 901, kPressedId, kHoverId, kDisabledId, kFocusId, kMaskId, kTileId };

// Base classes are constructed before members, so WithApplication has the QApplication running by
// the time parent_, a QWidget, is built. Members go in reverse order: images_ restores the search
// path first, then parent_ deletes the buttons it owns.
class SkinButtonTest : public ::testing::Test, protected uitest::WithApplication {
  protected:
    void SetUp() override {
        uitest::EnsureApplication();
        images_ = std::make_unique<uitest::SkinImages>();
        images_->Put(kNormalId, uitest::Filled(40, 20, kNormal));
        images_->Put(kPressedId, uitest::Filled(40, 20, kPressed));
        images_->Put(kHoverId, uitest::Filled(40, 20, kHover));
        images_->Put(kDisabledId, uitest::Filled(40, 20, kDisabled));
        images_->Put(kFocusId, uitest::Filled(40, 20, kFocus));
        parent_.setAutoFillBackground(true);
        QPalette palette = parent_.palette();
        palette.setColor(QPalette::Window, QColor::fromRgb(kBackground));
        parent_.setPalette(palette);
        parent_.resize(200, 100);
    }

    // The button belongs to parent_, so tests never delete it. The default place covers columns 20
    // to 59 of the parent; a second button at x = 100 stays clear of it.
    CxSkinButton* AddButton(uint32_t style = skin::BS_PUSHBUTTON, QPoint at = {20, 20}) {
        auto* button = new CxSkinButton(style, &parent_);
        button->setGeometry(QRect(at, QSize(40, 20)));
        return button;
    }

    void Show() {
        parent_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&parent_));
    }

    // Samples near the top edge rather than the true centre: column 20, row 3 on a 40 x 20 button.
    // Settle() comes first so that queued events have run before the grab.
    static QRgb Centre(CxSkinButton* button) {
        uitest::Settle();
        const QImage drawn = uitest::Rendered(button);
        return drawn.pixel(drawn.width() / 2, 3);
    }

    QWidget parent_;
    std::unique_ptr<uitest::SkinImages> images_;
};

TEST_F(SkinButtonTest, HoverShowsTheHoverImageUntilTheMouseLeaves) {
    CxSkinButton* withHover = AddButton();
    // The ids go in the order normal, pressed, hover, disabled, focus, mask; then come the draw
    // mode, an argument that is 0 throughout these tests, and the focus margin.
    withHover->ApplySkin(kNormalId, kPressedId, kHoverId, 0, 0, 0, 1, 0, 0);
    CxSkinButton* withoutHover = AddButton(skin::BS_PUSHBUTTON, {100, 20});
    withoutHover->ApplySkin(kNormalId, kPressedId, 0, 0, 0, 0, 1, 0, 0);
    Show();
    EXPECT_EQ(Centre(withHover), kNormal);

    QTest::mouseMove(withHover, QPoint(20, 10));
    EXPECT_TRUE(withHover->hovering());
    EXPECT_EQ(Centre(withHover), kHover);

    // Entering the second button is what makes the first one lose its hover state. The second has
    // no hover image, so it keeps the normal one even under the cursor.
    QTest::mouseMove(withoutHover, QPoint(20, 10));
    EXPECT_FALSE(withHover->hovering());
    EXPECT_EQ(Centre(withHover), kNormal);
    EXPECT_EQ(Centre(withoutHover), kNormal);
}

TEST_F(SkinButtonTest, PushedLookFollowsTheCursorAndARelaseOffTheButtonRaisesNoClick) {
    CxSkinButton* button = AddButton();
    button->ApplySkin(kNormalId, kPressedId, kHoverId, 0, 0, 0, 1, 0, 0);
    Show();
    QSignalSpy clicks(button, &QAbstractButton::clicked);

    QTest::mouseMove(button, QPoint(20, 10));
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
    // Holding the button down ends the hover state although the cursor is still inside, so the
    // pressed image wins over the hover image.
    EXPECT_FALSE(button->hovering());
    EXPECT_EQ(Centre(button), kPressed);
    QTest::mouseMove(button, QPoint(60, 10));  // off the button, still held
    EXPECT_EQ(Centre(button), kNormal);
    QTest::mouseMove(button, QPoint(20, 10));  // back
    EXPECT_EQ(Centre(button), kPressed);
    // Leaves again before the release, this time on the left side, so the press ends with the
    // cursor outside and must not count.
    QTest::mouseMove(button, QPoint(-5, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(-5, 10));
    EXPECT_EQ(clicks.count(), 0);
    EXPECT_EQ(Centre(button), kNormal);

    // A full click afterwards shows that the abandoned press left nothing behind and that the spy
    // does record clicks.
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(SkinButtonTest, ADoubleClickRaisesTwoClicks) {
    CxSkinButton* button = AddButton();
    button->ApplySkin(kNormalId, kPressedId, 0, 0, 0, 0, 1, 0, 0);
    Show();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 10));
    // The double-click event takes the place of the second press, so the release after it
    // completes the second click: one from mouseClick, one from this pair.
    QTest::mouseDClick(button, Qt::LeftButton, {}, QPoint(20, 10));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks.count(), 2);
}

TEST_F(SkinButtonTest, LosingTheFocusWhileHeldEndsThePress) {
    CxSkinButton* button = AddButton();
    button->ApplySkin(kNormalId, kPressedId, 0, 0, 0, 0, 1, 0, 0);
    Show();
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(Centre(button), kPressed);
    // The event is sent straight to the button, which gives the focus loss without a second
    // window. sendEvent() delivers at once and takes no ownership, so a local event will do.
    QFocusEvent focusOut(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(button, &focusOut);
    EXPECT_EQ(Centre(button), kNormal);
    // This release lands inside the button, yet no click may follow, because the press already
    // ended with the focus.
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(clicks.count(), 0);
}

// The bounding box of what differs from the face colour: where the caption was drawn.
QRect CaptionBox(const QImage& drawn, QRgb face) {
    // Starts as a null rectangle, which a union ignores, so the result stays empty if no pixel
    // differs.
    QRect box;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            if (drawn.pixel(x, y) != face) {
                // Grows the box to take in this pixel: (18, 6) and (22, 13) alone would give a box
                // at (18, 6), 5 wide and 8 high.
                box |= QRect(x, y, 1, 1);
            }
        }
    }
    return box;
}

TEST_F(SkinButtonTest, DisabledWithoutItsImageDrawsTheNormalOneWithAGreyCaptionMovedUpLeft) {
    CxSkinButton* button = AddButton();
    button->setText(QStringLiteral("W"));
    button->ApplySkin(kNormalId, kPressedId, 0, 0, 0, 0, 1, 0, 0);
    Show();
    uitest::Settle();
    const QRect enabledBox = CaptionBox(uitest::Rendered(button), kNormal);
    // Without a visible caption there would be no position to compare the disabled one with.
    ASSERT_FALSE(enabledBox.isEmpty());

    button->setEnabled(false);
    uitest::Settle();
    const QImage disabled = uitest::Rendered(button);
    EXPECT_EQ(disabled.pixel(2, 2), kNormal);
    // Boxes are compared, not pixels, because the caption changes colour as well as place when the
    // button is disabled.
    EXPECT_EQ(CaptionBox(disabled, kNormal), enabledBox.translated(-1, -1));
    // One pixel of exactly this grey is enough, since smoothed glyph edges may blend into the
    // face.
    bool grey = false;
    for (int y = 0; y < disabled.height(); ++y) {
        for (int x = 0; x < disabled.width(); ++x) {
            grey = grey || disabled.pixel(x, y) == qRgb(200, 200, 200);
        }
    }
    EXPECT_TRUE(grey);

    // Applied while the button is already disabled: once a disabled image exists, it replaces the
    // normal one.
    button->ApplySkin(kNormalId, kPressedId, 0, kDisabledId, 0, 0, 1, 0, 0);
    EXPECT_EQ(Centre(button), kDisabled);
}

TEST_F(SkinButtonTest, PressedCaptionMovesDownRight) {
    CxSkinButton* button = AddButton();
    button->setText(QStringLiteral("W"));
    // The normal image also serves as the pressed one, so the face keeps its colour and
    // CaptionBox() finds only the caption in both states.
    button->ApplySkin(kNormalId, kNormalId, 0, 0, 0, 0, 1, 0, 0);
    Show();
    uitest::Settle();
    const QRect resting = CaptionBox(uitest::Rendered(button), kNormal);
    QTest::mousePress(button, Qt::LeftButton, {}, QPoint(30, 15));
    uitest::Settle();
    EXPECT_EQ(CaptionBox(uitest::Rendered(button), kNormal), resting.translated(1, 1));
    QTest::mouseRelease(button, Qt::LeftButton, {}, QPoint(30, 15));
}

TEST_F(SkinButtonTest, FocusImageShowsUnlessHovered) {
    CxSkinButton* button = AddButton();
    button->ApplySkin(kNormalId, kPressedId, kHoverId, 0, kFocusId, 0, 1, 0, 0);
    button->setFocusPolicy(Qt::StrongFocus);
    Show();
    // hasFocus() is true only in the active window, so activation has to be awaited before the
    // focus is set and checked.
    parent_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent_));
    button->setFocus();
    ASSERT_TRUE(button->hasFocus());
    EXPECT_EQ(Centre(button), kFocus);
    // The button still has the focus here; hovering simply comes first in the choice of image.
    QTest::mouseMove(button, QPoint(20, 10));
    EXPECT_EQ(Centre(button), kHover);
}

// The dotted mark along the top edge of `frame` in what the button drew: black and white in
// turn, one pixel each.
bool DottedAlong(const QImage& drawn, const QRect& frame) {
    const int y = frame.top();
    // Compares neighbours and leaves out both corner pixels. For a frame with left 3 and right 36,
    // x runs from 4 to 34, so columns 4 to 35 are covered.
    for (int x = frame.left() + 1; x < frame.right() - 1; ++x) {
        const QRgb one = drawn.pixel(x, y);
        const QRgb next = drawn.pixel(x + 1, y);
        // Either colour may come first, but two equal neighbours fail, so a solid line or a plain
        // face is not taken for a mark.
        const bool alternate = (one == qRgb(0, 0, 0) && next == qRgb(255, 255, 255)) ||
                               (one == qRgb(255, 255, 255) && next == qRgb(0, 0, 0));
        if (!alternate) {
            return false;
        }
    }
    return true;
}

TEST_F(SkinButtonTest, KeyboardFocusIsMarkedInsideTheFaceAClicksIsNot) {
    CxSkinButton* first = AddButton();
    CxSkinButton* second = AddButton(skin::BS_PUSHBUTTON, {100, 20});
    for (CxSkinButton* button : {first, second}) {
        button->ApplySkin(kNormalId, kPressedId, 0, 0, 0, 0, 1, 0, 0);
    }
    Show();
    parent_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent_));
    // With a focus margin of 0 the mark sits 3 pixels in: columns 3 to 36 and rows 3 to 16.
    const QRect inside = QRect(0, 0, 40, 20).adjusted(3, 3, -3, -3);

    // A click gives the focus without a mark.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(first->hasFocus());
    EXPECT_FALSE(first->ShowsFocusMark());
    uitest::Settle();
    // Pixel (7, 3) lies on the row where the mark's top edge would run.
    EXPECT_EQ(uitest::Rendered(first).pixel(inside.topLeft() + QPoint(4, 0)), kNormal);

    // Tab brings it to the next button, marked; the face shows everywhere else.
    QTest::keyClick(first, Qt::Key_Tab);
    ASSERT_TRUE(second->hasFocus());
    EXPECT_TRUE(second->ShowsFocusMark());
    uitest::Settle();
    const QImage drawn = uitest::Rendered(second);
    EXPECT_TRUE(DottedAlong(drawn, inside));
    EXPECT_EQ(drawn.pixel(20, 10), kNormal);
    EXPECT_EQ(drawn.pixel(1, 1), kNormal);
    EXPECT_FALSE(DottedAlong(uitest::Rendered(first), inside));

    // A key on a button focused by a click shows that the keyboard is in use.
    QTest::mouseClick(first, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_FALSE(first->ShowsFocusMark());
    // The focus does not move here; the key press alone turns the mark on.
    QTest::keyClick(first, Qt::Key_Space);
    EXPECT_TRUE(first->ShowsFocusMark());
}

// With a margin above 0 even a click brings the mark, unlike the margin of 0 in the test before. A
// margin of 5 in 40 x 20 leaves 30 x 10 at (5, 5). Disabling the button takes the mark away.
TEST_F(SkinButtonTest, AFocusMarginPutsTheMarkThatFarInsideWhateverBroughtTheFocus) {
    CxSkinButton* button = AddButton();
    button->ApplySkin(kNormalId, kPressedId, 0, 0, 0, 0, 1, 0, 5);
    Show();
    parent_.activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(&parent_));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(20, 10));
    ASSERT_TRUE(button->hasFocus());
    EXPECT_TRUE(button->ShowsFocusMark());
    uitest::Settle();
    EXPECT_TRUE(DottedAlong(uitest::Rendered(button), QRect(5, 5, 30, 10)));
    button->setEnabled(false);
    EXPECT_FALSE(DottedAlong(uitest::Rendered(button), QRect(5, 5, 30, 10)));
}

TEST_F(SkinButtonTest, DrawModesAndFocusMarginAreBroughtIntoRange) {
    // A 4 x 4 tile: red in its left half, green in its right half.
    QImage tile = uitest::Filled(4, 4, qRgb(255, 0, 0));
    for (int y = 0; y < 4; ++y) {
        tile.setPixel(2, y, qRgb(0, 255, 0));
        tile.setPixel(3, y, qRgb(0, 255, 0));
    }
    images_->Put(kTileId, tile);
    CxSkinButton* button = AddButton();
    Show();

    // Out-of-range values go to the nearest limit: mode 5 becomes 2 and margin -3 becomes 0.
    // Below, mode -1 becomes 0.
    button->ApplySkin(kTileId, 0, 0, 0, 0, 0, 5, 0, -3);
    EXPECT_EQ(button->drawMode(), 2);
    EXPECT_EQ(button->focusMargin(), 0);
    uitest::Settle();
    QImage drawn = uitest::Rendered(button);
    EXPECT_EQ(drawn.pixel(5, 1), qRgb(255, 0, 0));  // tiled: column 5 is the tile's column 1
    // Column 6 is the tile's column 2, hence green; a stretched image would still be red there.
    // Column 38 is also tile column 2.
    EXPECT_EQ(drawn.pixel(6, 1), qRgb(0, 255, 0));
    EXPECT_EQ(drawn.pixel(38, 17), qRgb(0, 255, 0));

    button->ApplySkin(kTileId, 0, 0, 0, 0, 0, -1, 0, 0);
    EXPECT_EQ(button->drawMode(), 0);
    uitest::Settle();
    drawn = uitest::Rendered(button);
    EXPECT_EQ(drawn.pixel(1, 1), qRgb(255, 0, 0));  // at its own size
    EXPECT_EQ(drawn.pixel(3, 3), qRgb(0, 255, 0));

    button->ApplySkin(kTileId, 0, 0, 0, 0, 0, 1, 0, 0);
    uitest::Settle();
    drawn = uitest::Rendered(button);
    EXPECT_EQ(drawn.pixel(5, 1), qRgb(255, 0, 0));  // stretched over 40 pixels
    // Each tile column now covers 10 pixels, so green starts at column 20. Tiled, column 25 would
    // be the tile's column 1 and red.
    EXPECT_EQ(drawn.pixel(25, 1), qRgb(0, 255, 0));
}

TEST_F(SkinButtonTest, MaskShapesTheButtonAndLetsTheBackgroundThrough) {
    // A mask half the button's size: white (transparent) in its left quarter, black elsewhere.
    // The outline comes from it at its own size, the transparency stretched with the image.
    QImage mask = uitest::Filled(20, 10, qRgb(0, 0, 0));
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 5; ++x) {
            mask.setPixel(x, y, qRgb(255, 255, 255));
        }
    }
    images_->Put(kMaskId, mask);
    CxSkinButton* button = AddButton();
    button->ApplySkin(kNormalId, kPressedId, 0, 0, 0, kMaskId, 1, 0, 0);
    Show();
    // Only the black part counts, at the mask's own scale: columns 5 to 19 and rows 0 to 9.
    EXPECT_EQ(button->mask(), QRegion(5, 0, 15, 10));

    uitest::Settle();
    const QImage drawn = uitest::Rendered(button);
    // Stretched to 40 x 20, the white part covers columns 0 to 9. Column 7 is therefore inside the
    // outline but transparent, while column 15 is under black.
    EXPECT_EQ(drawn.pixel(7, 5), kBackground);    // in the outline, under the mask's white
    EXPECT_EQ(drawn.pixel(15, 5), kNormal);       // under its black
    EXPECT_EQ(drawn.pixel(30, 15), kBackground);  // outside the outline

    // Clicks count only inside the outline.
    QSignalSpy clicks(button, &QAbstractButton::clicked);
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(30, 15));
    QTest::mouseClick(button, Qt::LeftButton, {}, QPoint(15, 5));
    EXPECT_EQ(clicks.count(), 1);
}

TEST_F(SkinButtonTest, ModeZeroTakesTheMasksSizeAndAMissingMaskLeavesTheButtonRectangular) {
    images_->Put(kMaskId, uitest::Filled(12, 8, qRgb(0, 0, 0)));
    CxSkinButton* sized = AddButton();
    sized->ApplySkin(kNormalId, 0, 0, 0, 0, kMaskId, 0, 0, 0);
    // Draw mode 0 shrinks the button from 40 x 20 to the mask's 12 x 8 and keeps its top left
    // corner.
    EXPECT_EQ(sized->geometry(), QRect(20, 20, 12, 8));

    CxSkinButton* plain = AddButton(skin::BS_PUSHBUTTON, {100, 20});
    // No image is stored under 899, so the button gets no outline and keeps its size.
    plain->ApplySkin(kNormalId, 0, 0, 0, 0, 899, 0, 0, 0);
    EXPECT_TRUE(plain->mask().isEmpty());
    EXPECT_EQ(plain->size(), QSize(40, 20));
    Show();
    EXPECT_EQ(Centre(plain), kNormal);
}

TEST_F(SkinButtonTest, WithoutImagesTheFaceColourIsDrawn) {
    CxSkinButton* button = AddButton();
    button->ApplySkin(0, 0, 0, 0, 0, 0, 1, 0, 0);
    Show();
    // The expected colour comes from the button's own palette, so the test holds under any style.
    EXPECT_EQ(Centre(button), button->palette().color(QPalette::Button).rgb());
}

TEST(SkinButtonKindTest, KindComesFromTheStyleBits) {
    EXPECT_EQ(CxSkinButton::KindFromStyle(skin::BS_PUSHBUTTON), CxSkinButton::kPushButton);
    EXPECT_EQ(CxSkinButton::KindFromStyle(skin::BS_DEFPUSHBUTTON), CxSkinButton::kPushButton);
    EXPECT_EQ(CxSkinButton::KindFromStyle(skin::BS_AUTOCHECKBOX), CxSkinButton::kCheckBox);
    EXPECT_EQ(CxSkinButton::KindFromStyle(skin::BS_AUTORADIOBUTTON), CxSkinButton::kRadioButton);
    // Other bits set beside the kind must not change the result.
    EXPECT_EQ(CxSkinButton::KindFromStyle(0x50000000 | skin::BS_AUTOCHECKBOX),
              CxSkinButton::kCheckBox);
}

class SkinCheckTest : public SkinButtonTest {};

TEST_F(SkinCheckTest, PushButtonIgnoresCheckAndCheckBoxToggles) {
    CxSkinButton* push = AddButton();
    push->SetCheck(1);
    EXPECT_EQ(push->GetCheck(), 0);

    CxSkinButton* box = AddButton(skin::BS_AUTOCHECKBOX, {100, 20});
    box->ApplySkin(kNormalId, kPressedId, 0, 0, 0, 0, 1, 0, 0);
    Show();
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(20, 10));
    EXPECT_EQ(box->GetCheck(), 1);
    EXPECT_EQ(Centre(box), kPressed);  // checked shows the pressed image
    // A release off the button changes nothing.
    QTest::mousePress(box, Qt::LeftButton, {}, QPoint(20, 10));
    // Column 80 is outside the 40-pixel button, so the box stays checked. The space key then
    // toggles it back to 0.
    QTest::mouseMove(box, QPoint(80, 10));
    QTest::mouseRelease(box, Qt::LeftButton, {}, QPoint(80, 10));
    EXPECT_EQ(box->GetCheck(), 1);
    QTest::keyClick(box, Qt::Key_Space);
    EXPECT_EQ(box->GetCheck(), 0);
}

TEST_F(SkinCheckTest, CheckingARadioButtonUnchecksTheRestOfItsGroup) {
    std::vector<CxSkinButton*> radios;
    for (int i = 0; i < 4; ++i) {
        // Left edges are 10, 55, 100 and 145, which leaves 5 pixels between buttons and fits the
        // parent's width of 200.
        radios.push_back(AddButton(skin::BS_AUTORADIOBUTTON, {10 + 45 * i, 20}));
    }
    // A group runs from its start to the next start: the first three radios form one, the fourth
    // stands alone.
    skin::SetGroupStart(radios[0], true);
    skin::SetGroupStart(radios[3], true);  // a group of its own
    Show();
    radios[3]->SetCheck(1);
    radios[0]->SetCheck(1);
    radios[1]->SetCheck(1);
    uitest::Settle();
    // Only the state after this click is checked: the third radio clears the first two, while the
    // fourth keeps its check.
    QTest::mouseClick(radios[2], Qt::LeftButton, {}, QPoint(20, 10));
    uitest::Settle();
    EXPECT_EQ(radios[0]->GetCheck(), 0);
    EXPECT_EQ(radios[1]->GetCheck(), 0);
    EXPECT_EQ(radios[2]->GetCheck(), 1);
    EXPECT_EQ(radios[3]->GetCheck(), 1);
}

}  // namespace
