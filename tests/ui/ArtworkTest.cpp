// The products' skin bitmaps: every image the main window asks for, in the size its controls
// have, in both products; the ones the artwork leaves out are absent and the controls fall back.
#include <gtest/gtest.h>

#include <QDir>
#include <QImage>
#include <QImageReader>

#include <cstdlib>

#include "UiTestSupport.h"
#include "skin/CProgressCtrlST.h"
#include "skin/CxSkinButton.h"
#include "skin/SkinImages.h"

namespace {

struct Expected {
    int id;
    QSize size;
};

const Expected kImages[] = {
    {150, {526, 410}},                                                       // background
    {208, {526, 410}},                                                       // window mask
    {218, {506, 197}},                                                       // banner
    {209, {36, 33}},   {211, {36, 33}},                                      // menu
    {160, {36, 33}},   {159, {36, 33}},                                      // minimise
    {163, {36, 33}},   {162, {36, 33}},                                      // close
    {165, {86, 35}},   {164, {86, 35}},  {213, {86, 35}},  {171, {86, 35}},  // start
    {205, {86, 35}},   {204, {86, 35}},  {214, {86, 35}},  {229, {86, 35}},  // folder
    {228, {121, 48}},  {230, {121, 48}}, {227, {121, 48}},                   // web site
};
const int kAbsent[] = {226, 233, 240, 241, 242};

QString ProductArt(const QString& product) {
    return QString::fromLocal8Bit(std::getenv("TW_SOURCE_DIR")) +
           QStringLiteral("/DownloadManager/res/products/") + product + QStringLiteral("/art/");
}

class ArtworkTest : public ::testing::TestWithParam<const char*> {};

TEST_P(ArtworkTest, EveryImageIsThereInItsControlsSize) {
    const QString folder = ProductArt(QString::fromUtf8(GetParam()));
    for (const Expected& image : kImages) {
        QImageReader reader(folder + QString::number(image.id) + QStringLiteral(".png"));
        EXPECT_EQ(reader.size(), image.size) << image.id;
    }
    for (int id : kAbsent) {
        EXPECT_FALSE(QFileInfo::exists(folder + QString::number(id) + QStringLiteral(".png")))
            << id;
    }
    // The progress fill is as high as the bar's inside.
    EXPECT_EQ(QImageReader(folder + QStringLiteral("244.png")).size().height(), 21);
}

INSTANTIATE_TEST_SUITE_P(Products, ArtworkTest, ::testing::Values("shipped", "demo"));

class BuiltInArtworkTest : public ::testing::Test {
  protected:
    void SetUp() override { uitest::EnsureApplication(); }
};

TEST_F(BuiltInArtworkTest, TheProgramCarriesItsProductsImages) {
    for (const Expected& image : kImages) {
        EXPECT_EQ(skin::LoadSkinImage(image.id).size(), image.size) << image.id;
    }
    for (int id : kAbsent) {
        EXPECT_TRUE(skin::LoadSkinImage(id).isNull()) << id;
    }
    // The window mask cuts the corners and keeps the middle.
    const QImage mask = skin::LoadSkinImage(208);
    EXPECT_EQ(mask.pixel(0, 0), qRgb(255, 255, 255));
    EXPECT_NE(mask.pixel(263, 205), qRgb(255, 255, 255));
}

TEST_F(BuiltInArtworkTest, ControlsWhoseImagesAreAbsentFallBack) {
    QWidget window;
    // Title-bar buttons without their masks (241, 240) stay rectangular with their images.
    skin::CxSkinButton menu(skin::BS_PUSHBUTTON, &window);
    menu.setGeometry(420, 8, 36, 33);
    menu.ApplySkin(209, 209, 211, 209, 0, 241, 1, 0, 0);
    EXPECT_TRUE(menu.mask().isEmpty());
    // The start button takes its outline from 171.
    skin::CxSkinButton start(skin::BS_PUSHBUTTON, &window);
    start.setGeometry(406, 330, 86, 35);
    start.ApplySkin(165, 165, 164, 213, 0, 171, 1, 0, 0);
    EXPECT_FALSE(start.mask().isEmpty());
    EXPECT_FALSE(start.mask().contains(QPoint(0, 0)));
    EXPECT_TRUE(start.mask().contains(QPoint(43, 17)));
    // The hidden text button has no images (226, 233): the face colour, shaped by 227.
    skin::CxSkinButton text(skin::BS_PUSHBUTTON, &window);
    text.setGeometry(120, 46, 92, 36);
    text.ApplySkin(226, 226, 233, 226, 0, 227, 1, 0, 0);
    window.resize(526, 410);
    window.show();
    uitest::Settle();
    EXPECT_EQ(uitest::Rendered(&text).pixel(46, 18), text.palette().color(QPalette::Button).rgb());
    // Without mask 242 the bar stays rectangular and tiles 244.
    skin::CProgressCtrlST bar(&window);
    bar.setGeometry(91, 333, 306, 23);
    bar.SetFillBitmap(244, true);
    bar.SetRange(0, 100);
    EXPECT_TRUE(bar.HasFillImage());
    EXPECT_TRUE(bar.mask().isEmpty());
}

}  // namespace
