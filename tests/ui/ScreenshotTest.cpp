// On a real X display (an Xvfb of the test's own): each dialog, and the skin put together as the
// main window uses it, saved as a PNG into the build folder (ui-screenshots/). A test fails when
// a character of a dialog's texts has no glyph in the font that actually draws it, or when a
// text does not fit its control.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QFontInfo>
#include <QFontMetrics>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QProcess>
#include <QPushButton>
#include <QScreen>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>

#include <cstdlib>
#include <vector>

#include "ScratchFolder.h"
#include "UiTestSupport.h"
#include "config/SettingsStore.h"
#include "dialogs/CDlgDownloadShow.h"
#include "dialogs/CDlgSavePathCheck.h"
#include "dialogs/CtwInformation.h"
#include "dialogs/CtwSettings.h"
#include "main/FolderChooser.h"
#include "main/QtTranslation.h"
#include "skin/CDialogSK.h"
#include "skin/CProgressCtrlST.h"
#include "skin/CxSkinButton.h"
#include "skin/DialogItems.h"
#include "skin/MessageBox.h"
#include "skin/RegionFromBitmap.h"
#include "skin/ReportList.h"
#include "skin/SkinImages.h"

namespace {

// Shows dialogs, message boxes and a skinned window on an X server, photographs them and examines
// their texts. A dialog test builds its window, has Screenshot show and grab it, and then passes
// it to CheckTexts, which walks the child controls and collects Problem entries through CheckText
// and CheckFits; Describe turns these into the failure message. Message boxes and the folder
// chooser block inside their own call, so their tests start a timer beforehand and do the same
// work from its callback, which must also close the window. SkinnedWindow is built from
// MainWindowLayout, and the drag test moves it with pointer input from xdotool.
QString ScreenshotPath(const QString& name) {
    const QString folder = QStringLiteral(TW_SCREENSHOT_DIR);
    // An existing folder is no error for mkpath, so each test can call this. Its result is not
    // looked at here: a folder that cannot be made shows up when Screenshot fails to save.
    QDir().mkpath(folder);
    return folder + QLatin1Char('/') + name + QStringLiteral(".png");
}

// What the X server shows of the window, saved under `name`.
QImage Screenshot(QWidget* window, const QString& name) {
    window->show();
    // EXPECT and not ASSERT, because a fatal GoogleTest assertion cannot be used in a function
    // that returns a value. After a failure here the grab still goes on.
    EXPECT_TRUE(QTest::qWaitForWindowExposed(window));
    QTest::qWait(200);  // let the last paints reach the server
    // Window id 0 makes grabWindow copy from the screen itself, so the area has to be in screen
    // coordinates. The picture therefore shows the window's shape as the server applied it, with
    // whatever lies behind the parts cut out.
    const QRect area = window->frameGeometry();
    const QImage shot =
        window->screen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
    EXPECT_TRUE(shot.save(ScreenshotPath(name), "PNG"));
    return shot;
}

// Characters of `text` the font that draws it has no glyph for.
QString MissingGlyphs(const QFont& font, const QString& text) {
    // The family asked for may not be installed, in which case Qt draws with another one.
    // QFontInfo names the font that was really matched, and the check is made against that one.
    QFont resolved(QFontInfo(font).family());
    resolved.setPixelSize(QFontInfo(font).pixelSize());
    resolved.setWeight(font.weight());
    // Without this Qt would borrow a missing glyph from another font and the metrics could report
    // the character as present, so nothing would ever be missing.
    resolved.setStyleStrategy(QFont::NoFontMerging);
    const QFontMetrics metrics(resolved);
    QString missing;
    // Going by code points keeps a character outside the basic plane whole; as UTF-16 it would be
    // two surrogates, neither of which has a glyph. White space is passed over since it needs no
    // drawing.
    for (char32_t c : text.toUcs4()) {
        if (!QChar::isSpace(c) && !metrics.inFontUcs4(c)) {
            missing += QString::fromUcs4(&c, 1);
        }
    }
    return missing;
}

// One failed check: the control it concerns and what is wrong with it. Problems are collected and
// not asserted one by one, so a single run names every bad control of a window.
struct Problem {
    QString where;
    QString what;
};

void CheckText(std::vector<Problem>& problems, const QString& where, const QFont& font,
               const QString& text) {
    // All missing characters of one text go into one entry, and the message names the matched
    // family, not the one the control asked for.
    const QString missing = MissingGlyphs(font, text);
    if (!missing.isEmpty()) {
        problems.push_back(
            {where,
             QStringLiteral("no glyph in %1 for \"%2\"").arg(QFontInfo(font).family(), missing)});
    }
}

void CheckFits(std::vector<Problem>& problems, const QString& where, bool fits,
               const QString& detail = {}) {
    // The caller does the measuring, as each kind of control has its own margins; this only
    // records the outcome.
    if (!fits) {
        problems.push_back({where, QStringLiteral("text does not fit ") + detail});
    }
}

// Every text of the window: drawn with glyphs, and inside its control.
std::vector<Problem> CheckTexts(QWidget* window) {
    std::vector<Problem> problems;
    // The search goes through all levels, so it also returns inner parts of controls. Those that
    // match no branch below are passed over.
    for (QWidget* control : window->findChildren<QWidget*>()) {
        // Looks at the control's own hidden state, so controls that a dialog keeps hidden do not
        // have to fit.
        if (control->isHidden()) {
            continue;
        }
        // The class name alone would not tell two buttons of a window apart, so the control's ID
        // is added.
        const QString where = QStringLiteral("%1 %2")
                                  .arg(control->metaObject()->className())
                                  .arg(skin::GetDlgCtrlID(control));
        const QFontMetrics metrics(control->font());
        if (auto* label = qobject_cast<QLabel*>(control)) {
            CheckText(problems, where, label->font(), label->text());
            const QRect room = label->contentsRect();
            // The text is wrapped at the label's own width, so one too long for a line shows up as
            // extra height, and height is what gets compared. With a room 16 pixels high, a needed
            // height of 17 passes and 18 fails.
            const QRect needed = metrics.boundingRect(room, Qt::TextWordWrap, label->text());
            // The layout's height counts one pixel below the last line's descent.
            CheckFits(problems, where, needed.height() - 1 <= room.height(),
                      QStringLiteral("(%1 x %2 in %3 x %4, %5)")
                          .arg(needed.width())
                          .arg(needed.height())
                          .arg(room.width())
                          .arg(room.height())
                          .arg(QFontInfo(label->font()).family()));
        } else if (auto* check = qobject_cast<QCheckBox*>(control)) {
            CheckText(problems, where, check->font(), check->text());
            // Only the style knows how much width the box and its spacing take, so it is asked for
            // the rectangle left to the text. An empty text passes whatever that rectangle is.
            QStyleOptionButton option;
            option.initFrom(check);
            const QRect room =
                check->style()->subElementRect(QStyle::SE_CheckBoxContents, &option, check);
            CheckFits(problems, where,
                      check->text().isEmpty() ||
                          metrics.horizontalAdvance(check->text()) <= room.width());
        } else if (auto* push = qobject_cast<QPushButton*>(control)) {
            CheckText(problems, where, push->font(), push->text());
            // Eight pixels are kept for the border: a text 80 wide needs a button of 88. An
            // ampersand marking a shortcut is measured as a character too, so such texts are
            // judged slightly wider than they are drawn.
            CheckFits(problems, where,
                      metrics.horizontalAdvance(push->text()) + 8 <= push->width());
        } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
            CheckText(problems, where, group->font(), group->title());
            CheckFits(problems, where,
                      metrics.horizontalAdvance(group->title()) + 16 <= group->width());
        } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
            // Only the glyphs are checked here and in the plain text edit below, since both can
            // scroll a text longer than the control.
            CheckText(problems, where, line->font(), line->text());
        } else if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
            CheckText(problems, where, edit->font(), edit->toPlainText());
        } else if (auto* list = dynamic_cast<skin::ReportList*>(control)) {
            for (int column = 0; column < list->columnCount(); ++column) {
                const QString title = list->horizontalHeaderItem(column)->text();
                CheckText(problems, where, list->horizontalHeader()->font(), title);
                // A title needs six pixels beside it, so one 54 wide asks for a column of at least
                // 60.
                CheckFits(
                    problems, where + QStringLiteral(" header"),
                    QFontMetrics(list->horizontalHeader()->font()).horizontalAdvance(title) + 6 <=
                        list->columnWidth(column));
                for (int row = 0; row < list->rowCount(); ++row) {
                    // Cells are checked for glyphs only; a long address may be wider than its
                    // column without failing the test.
                    CheckText(problems, where, list->font(), list->GetItemText(row, column));
                }
            }
        }
    }
    return problems;
}

std::string Describe(const std::vector<Problem>& problems) {
    // One line for each problem. The tests stream this into EXPECT_TRUE, which evaluates it only
    // on failure.
    QString text;
    for (const Problem& problem : problems) {
        text += problem.where + QStringLiteral(": ") + problem.what + QLatin1Char('\n');
    }
    return text.toStdString();
}

// GoogleTest makes a new fixture object for each test, so no test sees the scratch folder of
// another.
class ScreenshotTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
        uitest::EnsureApplication();
        // Any other platform plugin would leave no X screen to grab or to send mouse input to. A
        // fatal failure in SetUp keeps the test body from running.
        ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("xcb"));
    }
    fixtures::ScratchFolder home_;
};

TEST_F(ScreenshotTest, SettingsDialog) {
    DownloadSettings settings;
    // The numbers give both limit edits digits to draw. The store gets two callbacks that do
    // nothing, so no download engine has to run for this picture.
    settings.IsUploadLimit = 1;
    settings.UploadLimit = 512;
    settings.DownLoadLimit = 2048;
    SettingsStore store(QStringLiteral("Software\\Tarrowen\\Shot"), settings,
                        {[](int) {}, [](int) {}});
    CtwSettings dialog(settings, store, nullptr);
    dialog.move(60, 60);
    Screenshot(&dialog, QStringLiteral("settings"));
    // Checked after the grab, when the window has been shown and its style and layout have taken
    // effect.
    const std::vector<Problem> problems = CheckTexts(&dialog);
    EXPECT_TRUE(problems.empty()) << Describe(problems);
}

class SampleTable : public session::InfoTableSource {
  public:
    void SnapshotInfoTable(session::UrlInfoTable& out) override {
        // Must agree with the rows filled below. The three stand for a finished, a running and a
        // not yet started download, so texts of different lengths get drawn.
        out.count = 3;
        const auto row = [](const char* address, const char* state, const char* size,
                            const char* done, const char* elapsed, const char* speed) {
            session::UrlInfoRow r;
            r.address = QString::fromUtf8(address);
            r.state = QString::fromUtf8(state);
            r.size = QString::fromUtf8(size);
            r.downloaded = QString::fromUtf8(done);
            r.elapsed = QString::fromUtf8(elapsed);
            r.speed = QString::fromUtf8(speed);
            return r;
        };
        out.rows[0] = row("http://dl.tarrowen.example/aurora/pack1.zip", "Finished", "1.50 GB",
                          "1.50 GB", "00:12:48", "2.00 MB");
        out.rows[1] = row("http://dl.tarrowen.example/aurora/pack2.zip", "Downloading", "1.50 GB",
                          "615.32 MB", "00:05:07", "2.04 MB");
        out.rows[2] =
            row("http://dl.tarrowen.example/aurora/pack3.zip", "NULL", "0", "0", "00:00:00", "0KB");
    }
};

TEST_F(ScreenshotTest, InformationDialog) {
    // Declared before the dialog and therefore destroyed after it, as the dialog takes its rows
    // from here.
    SampleTable source;
    CtwInformation dialog(source, nullptr);
    dialog.move(60, 60);
    Screenshot(&dialog, QStringLiteral("information"));
    const std::vector<Problem> problems = CheckTexts(&dialog);
    EXPECT_TRUE(problems.empty()) << Describe(problems);
}

TEST_F(ScreenshotTest, SaveFolderDialog) {
    // The path mixes Chinese and Latin letters, so the font in use has to cover both.
    CDlgSavePathCheck dialog(QStringLiteral("/home/player/游戏/Aurora Vale/"), nullptr);
    dialog.move(60, 60);
    Screenshot(&dialog, QStringLiteral("save-folder"));
    const std::vector<Problem> problems = CheckTexts(&dialog);
    EXPECT_TRUE(problems.empty()) << Describe(problems);
}

TEST_F(ScreenshotTest, ResultDialog) {
    session::FileTable files;
    files.list.file_count = 3;
    files.target_paths[0] = "/home/player/游戏/Aurora Vale/AuroraVale_Setup.exe";
    files.target_paths[1] = "/home/player/游戏/Aurora Vale/AuroraVale_Data1.bin";
    files.target_paths[2] = "/home/player/游戏/Aurora Vale/AuroraVale_Data2.bin";
    // Runs over the whole table and not just the three files in use; file_count and finished_count
    // say how many entries matter.
    for (auto& code : files.result_codes) {
        code = session::FILE_RESULT_FINISHED;
    }
    files.finished_count = 3;
    CDlgDownloadShow dialog(session::ResultOf(files, QStringLiteral("Aurora Vale"), {}), true, true,
                            nullptr);
    dialog.move(60, 60);
    Screenshot(&dialog, QStringLiteral("result"));
    const std::vector<Problem> problems = CheckTexts(&dialog);
    EXPECT_TRUE(problems.empty()) << Describe(problems);
}

// A message box with no shown window behind it (none, or the main window before it first shows)
// opens in the middle of the screen, with Qt's buttons in Chinese whatever the locale.
TEST_F(ScreenshotTest, MessageBoxWithoutAShownWindowOpensCentredWithChineseButtons) {
    // An English default locale proves that the Chinese button texts come from the installed
    // translation and not from the locale.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
    const auto translation = app::InstallQtTranslation();
    ASSERT_NE(translation, nullptr);
    // Never shown on purpose. Its centre is (262, 204), so a box placed over this parent would
    // miss the middle of a larger screen and fail the position check.
    QWidget notShownYet;
    notShownYet.setGeometry(0, 0, 526, 410);
    const struct {
        QWidget* parent;
        int type;
        QString text;
        QString caption;
        QStringList buttons;
        QString screenshot;
    } cases[] = {
        {nullptr,
         skin::MB_OK,
         QStringLiteral("BT file initialization failed！\n\r Please confirm whether port[9005 to "
                        "9015]is in use！"),
         QStringLiteral("Tips"),
         {QStringLiteral("确定")},
         {}},
        {&notShownYet,
         skin::MB_YESNO,
         QStringLiteral("下载尚未完成，如果现在退出下次开启后将会继续上次下载，确定退出?"),
         QStringLiteral("提示"),
         {QStringLiteral("是(&Y)"), QStringLiteral("否(&N)")},
         QStringLiteral("message-box")},
    };
    for (const auto& c : cases) {
        std::optional<QRect> place;
        QStringList buttons;
        std::vector<Problem> problems;
        // MessageBoxW returns only after the box is answered, so nothing after the call could
        // reach it. The timer fires inside the box's own event loop; ticks that come before the
        // box is up find no modal widget and return.
        QTimer look;
        look.setInterval(20);
        QObject::connect(&look, &QTimer::timeout, [&] {
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || place) {
                return;
            }
            // Stopped before the waits below, because they process events and a further tick would
            // enter this callback a second time.
            look.stop();
            EXPECT_TRUE(QTest::qWaitForWindowExposed(box));
            place = box->frameGeometry();
            for (QAbstractButton* button : box->buttons()) {
                buttons << button->text();
            }
            problems = CheckTexts(box);
            if (!c.screenshot.isEmpty()) {
                Screenshot(box, c.screenshot);
            }
            // Closes the box and lets MessageBoxW return. The last button is No in the question
            // and the sole OK in the other case, hence the answers expected below.
            box->buttons().back()->click();
        });
        look.start();
        const int answer = skin::MessageBoxW(c.parent, c.text, c.caption, c.type);
        EXPECT_EQ(answer, c.type == skin::MB_YESNO ? skin::IDNO : skin::IDOK);
        // An unset place means the callback never met the box, and the lines below would read an
        // empty optional.
        ASSERT_TRUE(place) << c.caption.toStdString();
        EXPECT_EQ(buttons, c.buttons);
        const QPoint centre = QGuiApplication::primaryScreen()->availableGeometry().center();
        // Centres of even sizes are rounded to whole pixels, so one pixel off in both directions,
        // a sum of 2, is accepted; three pixels off in one direction is not.
        EXPECT_LE((place->center() - centre).manhattanLength(), 2)
            << place->center().x() << "," << place->center().y();
        EXPECT_TRUE(problems.empty()) << Describe(problems);
    }
    // The default locale belongs to the whole process and would otherwise carry over into later
    // tests.
    QLocale::setDefault(QLocale::system());
}

TEST_F(ScreenshotTest, FolderChooserIsQtsOwnInChinese) {
    const auto translation = app::InstallQtTranslation();
    ASSERT_NE(translation, nullptr);
    const fixtures::ScratchFolder home;
    for (const char* folder : {"游戏", "Downloads", "Games"}) {
        std::filesystem::create_directory(home / folder);
    }
    std::vector<Problem> problems;
    QStringList labels;
    QTimer look;
    look.setInterval(20);
    QObject::connect(&look, &QTimer::timeout, [&] {
        auto* chooser = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (chooser == nullptr) {
            return;
        }
        look.stop();
        chooser->move(60, 60);
        QTest::qWait(300);  // the folder's listing comes from a thread of Qt's
        Screenshot(chooser, QStringLiteral("folder-chooser"));
        // Collected while the chooser is open, since the labels cannot be counted on once
        // ChooseFolder has returned.
        for (QLabel* label : chooser->findChildren<QLabel*>()) {
            labels << label->text();
        }
        problems = CheckTexts(chooser);
        // Ends the modal loop without a choice, which ChooseFolder has to report as nullopt.
        chooser->reject();
    });
    look.start();
    EXPECT_EQ(app::ChooseFolder(nullptr, QStringLiteral("Please choose the directory: "),
                                QString::fromStdString(home.path().string())),
              std::nullopt);
    // This label belongs to Qt's own file dialog, so finding it in Chinese shows both that Qt drew
    // the chooser and that the translation was in force.
    EXPECT_TRUE(labels.contains(QStringLiteral("目录：")))
        << labels.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(problems.empty()) << Describe(problems);
}

// ---- the skin as the main window puts it together ---------------------------------------------

skin::DialogTemplate MainWindowLayout() {
    using skin::ControlKind;
    skin::DialogTemplate t;
    // Pixels keep the controls at fixed places over the background picture. The tests below rely
    // on that, as they name points of this layout directly.
    t.units = skin::TemplateUnits::Pixels;
    t.size = {526, 410};
    // Each entry holds ID, kind, text, a rectangle as x, y, width and height, and flags. Controls
    // 1054 and 1021 share one rectangle, the second starting hidden. The IDs are looked up again
    // in SkinnedWindow, so the two have to change together.
    t.controls = {
        {1054, ControlKind::Static, {}, {11, 87, 506, 197}, 0},
        {1021,
         ControlKind::Edit,
         {},
         {11, 87, 506, 197},
         skin::kMultiline | skin::kReadOnly | skin::kSkinned | skin::kHidden},
        {1053, ControlKind::PushButton, {}, {120, 46, 92, 36}, skin::kSkinned | skin::kHidden},
        {1024, ControlKind::PushButton, {}, {284, 25, 121, 48}, skin::kSkinned},
        {1023, ControlKind::PushButton, {}, {420, 8, 36, 33}, skin::kSkinned},
        {1013, ControlKind::PushButton, {}, {452, 8, 36, 33}, skin::kSkinned},
        {1014, ControlKind::PushButton, {}, {484, 8, 36, 33}, skin::kSkinned},
        {1011, ControlKind::Static, QStringLiteral("保存路径:"), {23, 305, 75, 16}, 0},
        {1016,
         ControlKind::Static,
         QStringLiteral("/home/player/游戏/Aurora Vale/"),
         {95, 305, 302, 20},
         0},
        {1009, ControlKind::PushButton, {}, {406, 293, 86, 35}, skin::kSkinned},
        {1002, ControlKind::PushButton, {}, {406, 330, 86, 35}, skin::kSkinned},
        {1012, ControlKind::Static, QStringLiteral("下载进度:"), {24, 340, 75, 17}, 0},
        {1004, ControlKind::Progress, {}, {91, 333, 306, 23}, 0},
        {1006,
         ControlKind::Static,
         QStringLiteral("正在进行版本更新检查...."),
         {43, 377, 499, 16},
         0},
    };
    return t;
}

class SkinnedWindow : public skin::CDialogSK {
  public:
    SkinnedWindow() : skin::CDialogSK(MainWindowLayout(), nullptr) {}

  protected:
    bool OnInitDialog() override {
        // The base class goes first; the items of the layout are looked up and dressed after it.
        skin::CDialogSK::OnInitDialog();
        struct Skin {
            int id, normal, pressed, hover, disabled, mask;
        };
        // Images are given by number. Button 1002, for example, uses 165 both at rest and pressed,
        // 164 under the mouse, 213 when disabled and 171 as its mask.
        const Skin skins[] = {
            {1023, 209, 209, 211, 209, 241}, {1013, 160, 160, 159, 160, 241},
            {1014, 163, 163, 162, 163, 240}, {1002, 165, 165, 164, 213, 171},
            {1009, 205, 205, 204, 214, 229}, {1024, 228, 228, 230, 228, 227},
            {1053, 226, 226, 233, 226, 227},
        };
        for (const Skin& s : skins) {
            Item<skin::CxSkinButton>(s.id)->ApplySkin(s.normal, s.pressed, s.hover, s.disabled, 0,
                                                      s.mask, 1, 0, 0);
        }
        auto* bar = Item<skin::CProgressCtrlST>(1004);
        // Position 40 in a range of 0 to 100 fills two fifths of the bar. The caption is set on
        // its own, so it has to be changed along with the position.
        bar->SetFillBitmap(244, true);
        bar->SetRange(0, 100);
        bar->SetPos(40);
        bar->SetCaption(QStringLiteral("40%"));
        SetBackgroundBitmap(150);
        skin::SetStaticBitmap(GetDlgItem(1054), 218);
        // Sizes are in pixels, so the texts keep their size whatever the screen's resolution, as
        // the fixed rectangles of the layout require.
        QFont bold(QStringLiteral("宋体"));
        bold.setPixelSize(12);
        bold.setWeight(QFont::Bold);
        GetDlgItem(1011)->setFont(bold);
        GetDlgItem(1012)->setFont(bold);
        QFont arial(QStringLiteral("Arial"));
        arial.setPixelSize(14);
        GetDlgItem(1016)->setFont(arial);
        GetDlgItem(1006)->setFont(arial);
        // White pixels of the mask are cut from the window and the others kept. Passing rect()
        // twice makes the whole window both the starting area and the part examined.
        skin::ApplyWindowRegion(this, skin::RegionFromBitmap(skin::LoadSkinImage(208),
                                                             qRgb(255, 255, 255), rect(), rect()));
        return true;
    }
    bool OnCtlColor(int id, QWidget* control, skin::ControlColours& colours) override {
        // The labels get transparent text, black for 1016 and white for the other three, while
        // 1021 keeps the base class's colours. Everything else gets no background brush, so the
        // skin behind it stays visible.
        switch (id) {
            case 1006:
            case 1011:
            case 1012:
            case 1016:
                colours.transparentText = true;
                colours.text = id == 1016 ? QColor(0, 0, 0) : QColor(255, 255, 255);
                return true;
            case 1021:
                return skin::CDialogSK::OnCtlColor(id, control, colours);
            default:
                colours.background = QBrush(Qt::NoBrush);
                return true;
        }
    }
};

TEST_F(ScreenshotTest, SkinnedMainWindowLayout) {
    SkinnedWindow window;
    window.move(40, 40);
    const QImage shot = Screenshot(&window, QStringLiteral("skin"));
    ASSERT_EQ(shot.size(), QSize(526, 410));
    // The point compared below lies in the gap between button 1053, which ends at x 211, and
    // button 1024, which starts at x 284, and above the area that begins at y 87.
    const QImage background = skin::LoadSkinImage(150);
    ASSERT_FALSE(background.isNull());
    // The background shows where no control is; the window's corners are cut out.
    EXPECT_EQ(shot.pixel(260, 70), background.pixel(260, 70));
    EXPECT_EQ(shot.pixel(0, 0), qRgb(0, 0, 0));  // the black root window of the server
    // Confirms what the corner check rests on: the mask is white there, so the black pixel comes
    // from behind the window and not from the skin.
    EXPECT_EQ(skin::LoadSkinImage(208).pixel(0, 0), qRgb(255, 255, 255));
    const std::vector<Problem> problems = CheckTexts(&window);
    EXPECT_TRUE(problems.empty()) << Describe(problems);
}

// Runs xdotool with the arguments, the application handling its events meanwhile; bounded.
bool Xdotool(const QStringList& arguments) {
    QProcess tool;
    tool.start(QStringLiteral("xdotool"), arguments);
    QElapsedTimer clock;
    clock.start();
    // Waits in slices of 10 ms and handles events in between, because the window can only follow
    // the mouse while its own events are processed. After five seconds the loop gives up.
    while (!tool.waitForFinished(10) && clock.elapsed() < 5000) {
        QCoreApplication::processEvents();
    }
    if (tool.state() != QProcess::NotRunning) {
        // The second wait lets the killed process end before the QProcess object is destroyed.
        tool.kill();
        tool.waitForFinished(1000);
        return false;
    }
    QTest::qWait(50);
    return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

bool DragOnScreen(QPoint from, QPoint by) {
    // The pointer stops halfway so that the window gets movement during the drag and not just at
    // its end. From (360, 170) by (40, 24) it passes (380, 182) and reaches (400, 194). Each step
    // runs only if the one before it succeeded.
    const QPoint to = from + by;
    return Xdotool({"mousemove", "--sync", QString::number(from.x()), QString::number(from.y())}) &&
           Xdotool({"mousedown", "1"}) &&
           Xdotool({"mousemove", "--sync", QString::number(from.x() + by.x() / 2),
                    QString::number(from.y() + by.y() / 2)}) &&
           Xdotool({"mousemove", "--sync", QString::number(to.x()), QString::number(to.y())}) &&
           Xdotool({"mouseup", "1"});
}

TEST_F(ScreenshotTest, SkinnedWindowIsDraggedByItsBackgroundNotByItsButtons) {
    SkinnedWindow window;
    window.move(100, 100);
    window.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
    // No window manager runs here: the window follows the mouse by hand.
    ASSERT_TRUE(DragOnScreen(window.mapToGlobal(QPoint(260, 70)), QPoint(40, 24)));
    // A move reaches the X server and comes back as an event some time later, so the position is
    // polled for about two seconds. From (100, 100), a drag by (40, 24) must end at (140, 124).
    for (int i = 0; i < 100 && window.pos() != QPoint(140, 124); ++i) {
        QTest::qWait(20);
    }
    EXPECT_EQ(window.pos(), QPoint(140, 124));

    auto* start = window.Item<skin::CxSkinButton>(1002);
    int clicks = 0;
    QObject::connect(start, &QAbstractButton::clicked, [&] { ++clicks; });
    // The press is near the middle of the 86 by 35 button. The release, at (-20, -33) seen from
    // its corner, is outside, so neither a click nor a move of the window may follow.
    ASSERT_TRUE(DragOnScreen(start->mapToGlobal(QPoint(40, 17)), QPoint(-60, -50)));
    QTest::qWait(100);
    EXPECT_EQ(window.pos(), QPoint(140, 124));
    EXPECT_EQ(clicks, 0);  // released off the button
}

}  // namespace
