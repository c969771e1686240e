// The skinned progress bar (range, position, the tiled done part, the caption, the fallbacks)
// and the skinned text area.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>

#include <memory>

#include "UiTestSupport.h"
#include "skin/CProgressCtrlST.h"
#include "skin/CSkinEdit.h"

namespace {

using skin::CProgressCtrlST;

enum : int { kFillId = 931, kMaskId = CProgressCtrlST::kMaskBitmap };

class ProgressTest : public ::testing::Test, protected uitest::WithApplication {
  protected:
    void SetUp() override {
        uitest::EnsureApplication();
        bar_.resize(306, 23);  // the main window's bar: 304 pixels inside
    }
    QImage Drawn() {
        bar_.show();
        uitest::Settle();
        return bar_.grab().toImage().convertToFormat(QImage::Format_RGB32);
    }
    // The pixels of row y from x that are not black, up to the first black one.
    static int FilledRun(const QImage& image, int x, int y) {
        int run = 0;
        while (x + run < image.width() && image.pixel(x + run, y) != qRgb(0, 0, 0)) {
            ++run;
        }
        return run;
    }

    uitest::SkinImages images_;
    CProgressCtrlST bar_;
};

TEST_F(ProgressTest, RangeAndPositionAreKeptInBounds) {
    bar_.SetRange(50, 50);
    EXPECT_EQ(bar_.GetSpan(), 1);
    bar_.SetRange(0, 100);
    bar_.SetPos(150);
    EXPECT_EQ(bar_.GetPos(), 100);
    EXPECT_EQ(bar_.value(), 100);
    bar_.SetPos(-4);
    EXPECT_EQ(bar_.GetPos(), 0);
}

TEST_F(ProgressTest, HalfWayFillsHalfTheInnerBarWithTiles) {
    // A 10-pixel tile, its first column red and the rest green, and no mask 242.
    QImage tile = uitest::Filled(10, 21, qRgb(0, 200, 0));
    for (int y = 0; y < 21; ++y) {
        tile.setPixel(0, y, qRgb(200, 0, 0));
    }
    images_.Put(kFillId, tile);
    bar_.SetFillBitmap(kFillId, true);
    bar_.SetRange(0, 100);
    bar_.SetPos(50);
    EXPECT_EQ(bar_.BarRect(), QRect(1, 1, 304, 21));
    EXPECT_EQ(bar_.DoneRect(), QRect(1, 1, 152, 21));

    const QImage drawn = Drawn();
    EXPECT_EQ(drawn.pixel(0, 10), qRgb(0, 0, 0));  // the black edge around the bar
    EXPECT_EQ(FilledRun(drawn, 1, 10), 152);
    for (int column = 0; column < 15; ++column) {
        EXPECT_EQ(drawn.pixel(1 + column * 10, 10), qRgb(200, 0, 0)) << column;
    }
    EXPECT_EQ(drawn.pixel(151 + 1, 10), qRgb(0, 200, 0));  // the 16th tile, cut after 2 pixels
    EXPECT_TRUE(bar_.mask().isEmpty());                    // no mask bitmap: stays rectangular
}

TEST_F(ProgressTest, TwentyFivePixelsOfTenPixelTilesAreThreeTilesTheLastCut) {
    QImage tile = uitest::Filled(10, 8, qRgb(0, 200, 0));
    tile.setPixel(0, 0, qRgb(200, 0, 0));
    images_.Put(kFillId, tile);
    bar_.resize(102, 20);  // 100 pixels inside: 25 % is 25 pixels
    bar_.SetFillBitmap(kFillId, true);
    bar_.SetRange(0, 100);
    bar_.SetPos(25);
    const QImage drawn = Drawn();
    EXPECT_EQ(FilledRun(drawn, 1, 2), 25);
    EXPECT_EQ(drawn.pixel(1 + 20, 1), qRgb(200, 0, 0));  // third tile's corner
    EXPECT_EQ(drawn.pixel(1, 1 + 8), qRgb(200, 0, 0));   // second row of tiles
}

TEST_F(ProgressTest, AtZeroOnlyTheBlackBackgroundAndTheCaptionShow) {
    images_.Put(kFillId, uitest::Filled(10, 21, qRgb(0, 200, 0)));
    bar_.SetFillBitmap(kFillId, true);
    bar_.SetRange(0, 100);
    bar_.SetPos(0);
    EXPECT_TRUE(bar_.DoneRect().isEmpty());
    bar_.SetCaption(QStringLiteral("0%"));
    const QImage drawn = Drawn();
    bool white = false;
    for (int y = 0; y < drawn.height(); ++y) {
        for (int x = 0; x < drawn.width(); ++x) {
            const QRgb pixel = drawn.pixel(x, y);
            EXPECT_TRUE(qRed(pixel) == qGreen(pixel) && qGreen(pixel) == qBlue(pixel))
                << x << "," << y;  // black, white or the grey edges of the caption
            white = white || qRed(pixel) >= 200;
        }
    }
    EXPECT_TRUE(white);
}

TEST_F(ProgressTest, FullAndVerticalBarsStayInsideTheirEdges) {
    bar_.SetRange(0, 100);
    bar_.SetPos(100);
    EXPECT_EQ(bar_.DoneRect(), QRect(1, 1, 304, 21));
    // More than the whole bar (a range above zero counts its lower bound twice).
    bar_.SetRange(50, 100);
    bar_.SetPos(100);
    EXPECT_EQ(bar_.DoneRect(), QRect(1, 1, 303, 21));

    bar_.setOrientation(Qt::Vertical);
    bar_.resize(12, 102);
    bar_.SetRange(0, 100);
    bar_.SetPos(30);
    EXPECT_EQ(bar_.DoneRect(), QRect(1, 71, 10, 30));  // from the bottom
}

TEST_F(ProgressTest, MissingFillImageGivesTheSystemBarAndAMaskShapesIt) {
    bar_.SetFillBitmap(939, true);
    EXPECT_FALSE(bar_.HasFillImage());
    bar_.SetRange(0, 100);
    EXPECT_TRUE(bar_.mask().isEmpty());

    // With a mask bitmap the bar takes its outline (black cut out) and keeps its fill image.
    QImage mask = uitest::Filled(306, 23, qRgb(255, 255, 255));
    for (int y = 0; y < 23; ++y) {
        mask.setPixel(0, y, qRgb(0, 0, 0));
    }
    images_.Put(kMaskId, mask);
    images_.Put(kFillId, uitest::Filled(10, 21, qRgb(0, 200, 0)));
    bar_.SetFillBitmap(kFillId, true);
    bar_.SetRange(0, 100);
    EXPECT_EQ(bar_.mask(), QRegion(1, 0, 305, 23));
    EXPECT_TRUE(bar_.HasFillImage());
}

TEST(SkinEditTest, TypingAndSelectingDoNothingAndTheTintShows) {
    uitest::EnsureApplication();
    skin::CSkinEdit edit;
    edit.resize(200, 60);
    edit.setPlainText(QStringLiteral("第一行\n第二行"));
    edit.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&edit));
    QTest::keyClicks(&edit, QStringLiteral("abc"));
    QTest::keyClick(&edit, Qt::Key_Delete);
    EXPECT_EQ(edit.toPlainText(), QStringLiteral("第一行\n第二行"));

    QTest::mousePress(edit.viewport(), Qt::LeftButton, {}, QPoint(2, 5));
    QTest::mouseMove(edit.viewport(), QPoint(150, 40));
    QTest::mouseRelease(edit.viewport(), Qt::LeftButton, {}, QPoint(150, 40));
    QTest::mouseDClick(edit.viewport(), Qt::LeftButton, {}, QPoint(10, 5));
    EXPECT_FALSE(edit.textCursor().hasSelection());

    uitest::Settle();
    const QImage drawn = edit.grab().toImage();
    EXPECT_EQ(drawn.pixel(drawn.width() - 10, drawn.height() - 8),
              skin::CSkinEdit::TintColour().rgb());
}

}  // namespace
