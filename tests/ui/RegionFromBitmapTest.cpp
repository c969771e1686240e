// Window shapes from colour-keyed masks.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>
#include <QWidget>

#include "UiTestSupport.h"
#include "skin/RegionFromBitmap.h"

namespace {

using skin::RegionFromBitmap;

constexpr QRgb kWhite = 0xFFFFFFFF;
constexpr QRgb kBlack = 0xFF000000;

// A mask drawn from rows of text: '#' black, '.' white, 'o' one step off white.
QImage Mask(std::initializer_list<const char*> rows) {
    const int height = static_cast<int>(rows.size());
    const int width = static_cast<int>(std::strlen(*rows.begin()));
    QImage mask(width, height, QImage::Format_RGB32);
    int y = 0;
    for (const char* row : rows) {
        for (int x = 0; x < width; ++x) {
            mask.setPixel(x, y,
                          row[x] == '#'   ? kBlack
                          : row[x] == 'o' ? qRgb(254, 255, 255)
                                          : kWhite);
        }
        ++y;
    }
    return mask;
}

// The region as rows of '#' (in) and '.' (out) over `size`.
std::vector<std::string> Picture(const QRegion& region, QSize size) {
    std::vector<std::string> rows;
    for (int y = 0; y < size.height(); ++y) {
        std::string row;
        for (int x = 0; x < size.width(); ++x) {
            row += region.contains(QPoint(x, y)) ? '#' : '.';
        }
        rows.push_back(row);
    }
    return rows;
}

TEST(RegionFromBitmapTest, AllKeyColouredGivesAnEmptyRegion) {
    const QImage mask = uitest::Filled(6, 4, kWhite);
    EXPECT_TRUE(RegionFromBitmap(mask, kWhite, mask.rect(), mask.rect()).isEmpty());
}

TEST(RegionFromBitmapTest, OnlyTheExactKeyColourIsCut) {
    const QImage mask = Mask({"..o.", "#..#"});
    EXPECT_EQ(Picture(RegionFromBitmap(mask, kWhite, mask.rect(), mask.rect()), mask.size()),
              (std::vector<std::string>{"..#.", "#..#"}));
}

TEST(RegionFromBitmapTest, RunsAtARowsEndStayInTheirRow) {
    // Each row ends in key pixels; the next row starts with kept ones.
    const QImage mask = Mask({"##...", "#####", "#...."});
    EXPECT_EQ(Picture(RegionFromBitmap(mask, kWhite, mask.rect(), mask.rect()), mask.size()),
              (std::vector<std::string>{"##...", "#####", "#...."}));
}

TEST(RegionFromBitmapTest, WhatASmallerMaskDoesNotCoverStays) {
    const QImage mask = Mask({"..", ".#"});
    const QRect base(0, 0, 4, 3);
    EXPECT_EQ(Picture(RegionFromBitmap(mask, kWhite, base, base), base.size()),
              (std::vector<std::string>{"..##", ".###", "####"}));
}

TEST(RegionFromBitmapTest, OnlyTheScanAreaIsExamined) {
    const QImage mask = uitest::Filled(4, 2, kBlack);
    // A black key over a scan area of the first three columns and the first row.
    EXPECT_EQ(Picture(RegionFromBitmap(mask, kBlack, mask.rect(), QRect(0, 0, 3, 1)), mask.size()),
              (std::vector<std::string>{"...#", "####"}));
}

TEST(RegionFromBitmapTest, AnEmptyRegionLeavesTheWidgetUnshaped) {
    uitest::EnsureApplication();
    QWidget widget;
    widget.resize(10, 10);
    skin::ApplyWindowRegion(&widget, QRegion(0, 0, 4, 4));
    EXPECT_EQ(widget.mask(), QRegion(0, 0, 4, 4));
    skin::ApplyWindowRegion(&widget, QRegion());
    EXPECT_TRUE(widget.mask().isEmpty());
}

}  // namespace
