// The settings dialog against the real settings store and the running BitTorrent kit (this
// binary runs in a private network namespace): what the user enters, what the store holds
// afterwards (read back through the store) and the limits the engine then applies.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QPushButton>
#include <QTest>
#include <QToolButton>

#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "ScratchFolder.h"
#include "UiTestSupport.h"
#include "bindings/RunningKitSpeedLimits.h"
#include "config/SettingsStore.h"
#include "dialogs/CtwSettings.h"
#include "kit/DLBT.h"
#include "kit/KitTesting.h"
#include "skin/LineEdit.h"
#include "skin/UpDown.h"

namespace {

using C = CtwSettings;

// Operates the settings dialog with key strokes and clicks, then compares what its controls show,
// what a second store reads back and which limits the running kit has. The usual order is Store
// for the starting values, then the dialog, which opens with them, then Type and Click, and last
// ReadBack and the kit's session. SetUp has to start the kit first, since store_ passes limits on
// to it. Dialog and store count in units of 1024 bytes and the kit in bytes, so 300 becomes
// 307200.
const QString kBaseKey = QStringLiteral("Software\\Tarrowen\\UiTest");
// Not the same as a limit that is switched off: entering 0 with the switch on gives this value,
// while confirming with the switch off gives the cap, 4194304 for upload and 67107840 for
// download.
constexpr int kNone = 0;  // the engine's setting for no limit

// Filled by position in the tests: {1, 300, 0, 0, 1} is upload on at 300, download off at 0 and
// user report on. Values left out at the end are 0.
struct Stored {
    uint8_t isUpload = 0;
    uint32_t upload = 0;
    uint8_t isDownload = 0;
    uint32_t download = 0;
    uint8_t userReport = 0;
};

class SettingsDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        ::setenv("XDG_CONFIG_HOME", home_.path().c_str(), 1);
        ::setenv("HOME", home_.path().c_str(), 1);
        // Comes after both variables point to the scratch folder, so that the application, the kit
        // and the first load of the settings start with that folder as home.
        uitest::EnsureApplication();
        const StartParams params;
        ASSERT_NE(DLBT_Startup(&params), 0);
        // The key exists from the first load on, as in the program.
        store_.LoadSettings();
    }

    void Store(const Stored& stored) {
        settings_.IsUploadLimit = stored.isUpload;
        settings_.IsDownLoadLimit = stored.isDownload;
        // Both switches are on while the limits are written and get their real values only
        // afterwards. That way {0, 300, 1, 800} can start with a limit of 300 stored under a
        // switch that is off.
        store_.SetLimitSwitches(true, true);
        // The cast keeps the 32 bits: 3000000000 passes through as a negative number and is the
        // same value again when read as unsigned.
        store_.SetUploadLimit(static_cast<int32_t>(stored.upload));
        store_.SetDownloadLimit(static_cast<int32_t>(stored.download));
        store_.SetLimitSwitches(stored.isUpload != 0, stored.isDownload != 0);
        store_.SetUserReport(stored.userReport != 0);
    }

    // What a new start of the program would read.
    static Stored ReadBack() {
        // Reads into a fresh object through a second store on the same key, so a value that was
        // changed only in settings_ does not count as stored. The empty callbacks keep this load
        // from touching the kit's limits.
        DownloadSettings read;
        SettingsStore(kBaseKey, read, {[](int) {}, [](int) {}}).LoadSettings();
        return {read.IsUploadLimit, read.UploadLimit, read.IsDownLoadLimit, read.DownLoadLimit,
                read.UserReport};
    }

    static void Type(CtwSettings& dialog, int editId, const QString& text) {
        // The old text is removed first, as typed keys would otherwise be added to it. Real key
        // events make the edit's length limit apply, and an empty text just leaves the field
        // cleared. The edit has to be enabled, so a limit is switched on before its value is
        // typed.
        auto* edit = dialog.Item<skin::LineEdit>(editId);
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        QTest::keyClicks(edit, text);
    }

    // Going through the common base class serves check boxes and push buttons alike. On a check
    // box each call flips the state.
    static void Click(CtwSettings& dialog, int id) { dialog.Item<QAbstractButton>(id)->click(); }

    // Members are built in this order and destroyed in reverse: store_ works on settings_, so it
    // has to come after it.
    fixtures::ScratchFolder home_;
    DownloadSettings settings_;
    SettingsStore store_{kBaseKey, settings_, bindings::RunningKitSpeedLimits()};
};

TEST_F(SettingsDialogTest, OpensWithTheStoredValuesEvenWhenSwitchedOff) {
    Store({0, 300, 1, 800});
    // Set directly in the shared settings, not through Store; ReadBack does not report it either.
    settings_.ShutdownWhenDone = 1;
    CtwSettings dialog(settings_, store_, nullptr);
    dialog.show();
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("设置"));
    EXPECT_FALSE(dialog.IsDlgButtonChecked(C::IDC_UPLOAD_SWITCH));
    EXPECT_EQ(dialog.GetDlgItemText(C::IDC_UPLOAD_EDIT), QStringLiteral("300"));
    // A limit that is switched off still shows its stored 300, but neither its edit nor its arrows
    // can be used.
    EXPECT_FALSE(dialog.GetDlgItem(C::IDC_UPLOAD_EDIT)->isEnabled());
    EXPECT_FALSE(dialog.GetDlgItem(C::IDC_UPLOAD_SPIN)->isEnabled());
    EXPECT_TRUE(dialog.IsDlgButtonChecked(C::IDC_DOWNLOAD_SWITCH));
    EXPECT_EQ(dialog.GetDlgItemText(C::IDC_DOWNLOAD_EDIT), QStringLiteral("800"));
    EXPECT_TRUE(dialog.GetDlgItem(C::IDC_DOWNLOAD_EDIT)->isEnabled());
    EXPECT_TRUE(dialog.IsDlgButtonChecked(C::IDC_SHUTDOWN_SWITCH));
    EXPECT_FALSE(dialog.GetDlgItem(C::IDC_FEEDBACK_SWITCH)->isEnabled());
    // Opening gives both arrows an upper end of 4096; restoring the defaults sets other ends, as a
    // later test checks.
    EXPECT_EQ(dialog.Item<skin::UpDown>(C::IDC_UPLOAD_SPIN)->Upper(), 4096);
    EXPECT_EQ(dialog.Item<skin::UpDown>(C::IDC_DOWNLOAD_SPIN)->Upper(), 4096);
    // Four digits is why typing 50000 for upload leaves 5000. Six digits let 131072 into the
    // download field whole.
    EXPECT_EQ(dialog.Item<skin::LineEdit>(C::IDC_UPLOAD_EDIT)->TextLimit(), 4);
    EXPECT_EQ(dialog.Item<skin::LineEdit>(C::IDC_DOWNLOAD_EDIT)->TextLimit(), 6);

    // The edits follow their switch at once, without confirming.
    Click(dialog, C::IDC_UPLOAD_SWITCH);
    EXPECT_TRUE(dialog.GetDlgItem(C::IDC_UPLOAD_EDIT)->isEnabled());
    EXPECT_TRUE(dialog.GetDlgItem(C::IDC_UPLOAD_SPIN)->isEnabled());
    Click(dialog, C::IDC_DOWNLOAD_SWITCH);
    EXPECT_FALSE(dialog.GetDlgItem(C::IDC_DOWNLOAD_EDIT)->isEnabled());
}

// One row of the table below: what is stored, what the user does, and what kit and store must hold
// afterwards. For the typed texts, {} leaves the field alone while an empty string clears it, and
// only the latter brings up the warning.
struct ConfirmCase {
    const char* name;
    Stored before;
    bool uploadOn;
    std::optional<QString> uploadTyped;  // nullopt: left as shown
    bool downloadOn;
    std::optional<QString> downloadTyped;
    int kitUpload;  // bytes per second, kNone for no limit
    int kitDownload;
    Stored after;
    bool warned;  // "Please enter an integer."
};

// GoogleTest finds this by the argument's type and prints the case's name in place of its raw
// bytes.
void PrintTo(const ConfirmCase& c, std::ostream* out) {
    *out << c.name;
}

class SettingsConfirmTest : public SettingsDialogTest,
                            public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(SettingsConfirmTest, StoresAndAppliesWhatTheDialogShows) {
    const ConfirmCase& c = GetParam();
    Store(c.before);
    // Set up before the dialog so that it is in place when confirming brings up a message; asked()
    // then tells how many there were.
    uitest::MessageBoxAnswers answers;
    CtwSettings dialog(settings_, store_, nullptr);
    dialog.show();
    // A click flips the switch, so it is made only where the wanted state differs from the stored
    // one.
    if (c.uploadOn != dialog.IsDlgButtonChecked(C::IDC_UPLOAD_SWITCH)) {
        Click(dialog, C::IDC_UPLOAD_SWITCH);
    }
    if (c.downloadOn != dialog.IsDlgButtonChecked(C::IDC_DOWNLOAD_SWITCH)) {
        Click(dialog, C::IDC_DOWNLOAD_SWITCH);
    }
    // Typed after the switches are set, because the edit of a limit that is off is disabled.
    if (c.uploadTyped) {
        Type(dialog, C::IDC_UPLOAD_EDIT, *c.uploadTyped);
    }
    if (c.downloadTyped) {
        Type(dialog, C::IDC_DOWNLOAD_EDIT, *c.downloadTyped);
    }
    Click(dialog, C::IDC_CONFIRM);

    EXPECT_EQ(dialog.result(), skin::IDOK);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(answers.asked().size(), c.warned ? 1u : 0u);
    const kit::testing::SessionView kit = kit::testing::Session();
    EXPECT_EQ(kit.uploadRateLimit, c.kitUpload);
    EXPECT_EQ(kit.downloadRateLimit, c.kitDownload);
    const Stored after = ReadBack();
    EXPECT_EQ(after.isUpload, c.after.isUpload);
    EXPECT_EQ(after.upload, c.after.upload);
    EXPECT_EQ(after.isDownload, c.after.isDownload);
    EXPECT_EQ(after.download, c.after.download);
    // Expected in every case, also in the first, which starts with the report switch stored as 1.
    // Confirming therefore has to clear it.
    EXPECT_EQ(after.userReport, 0);
}

// Limits outside the range are capped before they are stored: 5000 becomes 4096 for upload, and
// 131072 becomes 65535 for download. The kit gets 1024 times the stored value, so 250 and 900 give
// 256000 and 921600. With a switch off the kit gets the cap itself, 4096 or 65535 times 1024, and
// the stored limit is left as it was. Input that is not a usable whole number warns once and
// counts as 0, without keeping the other field from being read.
INSTANTIATE_TEST_SUITE_P(
    Inputs, SettingsConfirmTest,
    ::testing::Values(ConfirmCase{"upload on at 0 is no limit",
                                  {1, 300, 0, 0, 1},
                                  true,
                                  "0",
                                  false,
                                  {},
                                  kNone,
                                  67107840,
                                  {1, 0, 0, 0},
                                  false},
                      ConfirmCase{"upload on at 300",
                                  {0, 0, 0, 0},
                                  true,
                                  "300",
                                  false,
                                  {},
                                  307200,
                                  67107840,
                                  {1, 300, 0, 0},
                                  false},
                      ConfirmCase{"a fifth upload digit cannot be typed; 5000 is capped",
                                  {0, 0, 0, 0},
                                  true,
                                  "50000",
                                  false,
                                  {},
                                  4194304,
                                  67107840,
                                  {1, 4096, 0, 0},
                                  false},
                      ConfirmCase{"download on at 131072 is capped at 65535",
                                  {0, 0, 0, 0},
                                  false,
                                  {},
                                  true,
                                  "131072",
                                  4194304,
                                  67107840,
                                  {0, 0, 1, 65535},
                                  false},
                      ConfirmCase{"download on at 0 is no limit",
                                  {0, 0, 1, 700},
                                  false,
                                  {},
                                  true,
                                  "0",
                                  4194304,
                                  kNone,
                                  {0, 0, 1, 0},
                                  false},
                      ConfirmCase{"both off: the caps apply and the stored limits stay",
                                  {1, 300, 1, 800},
                                  false,
                                  {},
                                  false,
                                  {},
                                  4194304,
                                  67107840,
                                  {0, 300, 0, 800},
                                  false},
                      ConfirmCase{"switched on now, so the value is stored",
                                  {0, 100, 0, 200},
                                  true,
                                  "250",
                                  true,
                                  "900",
                                  256000,
                                  921600,
                                  {1, 250, 1, 900},
                                  false},
                      ConfirmCase{"a stored limit longer than the edit shows whole and is capped",
                                  {1, 300000, 1, 9000000},
                                  true,
                                  {},
                                  true,
                                  {},
                                  4194304,
                                  67107840,
                                  {1, 4096, 1, 65535},
                                  false},
                      ConfirmCase{"a stored limit beyond a whole number is refused and counts as 0",
                                  {1, 3000000000u, 1, 500},
                                  true,
                                  {},
                                  true,
                                  {},
                                  kNone,
                                  512000,
                                  {1, 0, 1, 500},
                                  true},
                      ConfirmCase{"an empty field is refused, the other still read",
                                  {0, 0, 0, 0},
                                  true,
                                  "",
                                  true,
                                  "64",
                                  kNone,
                                  65536,
                                  {1, 0, 1, 64},
                                  true}));

TEST_F(SettingsDialogTest, ConfirmWritesSwitchesThenUploadThenDownload) {
    std::vector<std::string> order;
    // Shares key and settings with store_ but only notes each limit it is told to apply, so the
    // order of the calls can be compared.
    SettingsStore recording(kBaseKey, settings_,
                            {[&](int v) { order.push_back("upload " + std::to_string(v)); },
                             [&](int v) { order.push_back("download " + std::to_string(v)); }});
    CtwSettings dialog(settings_, recording, nullptr);
    dialog.show();
    Click(dialog, C::IDC_UPLOAD_SWITCH);
    Type(dialog, C::IDC_UPLOAD_EDIT, "12");
    Click(dialog, C::IDC_SHUTDOWN_SWITCH);
    Click(dialog, C::IDC_CONFIRM);
    // Upload 12 arrives as 12 times 1024; download is off and arrives as its cap. The callbacks
    // see the limits alone, so the switches are checked by value below.
    EXPECT_EQ(order, (std::vector<std::string>{"upload 12288", "download 67107840"}));
    EXPECT_EQ(settings_.IsUploadLimit, 1);
    EXPECT_EQ(settings_.ShutdownWhenDone, 1);
}

TEST_F(SettingsDialogTest, RestoreDefaultsThenCancelKeepsTheDefaultsAndLiftsOnlyTheUploadLimit) {
    Store({1, 300, 1, 800, 1});
    // Brings the kit to a known state first. Without it, the values compared after cancelling
    // would prove nothing about what the dialog changed.
    store_.ApplyStoredLimits();
    ASSERT_EQ(kit::testing::Session().uploadRateLimit, 307200);
    ASSERT_EQ(kit::testing::Session().downloadRateLimit, 819200);

    CtwSettings dialog(settings_, store_, nullptr);
    dialog.show();
    // Takes effect at once and leaves the dialog open, so the later cancel has something already
    // written that it does not take back.
    Click(dialog, C::IDC_RESTORE_DEFAULTS);
    EXPECT_TRUE(dialog.isVisible());
    for (int id : {C::IDC_UPLOAD_SWITCH, C::IDC_DOWNLOAD_SWITCH, C::IDC_SHUTDOWN_SWITCH,
                   C::IDC_FEEDBACK_SWITCH}) {
        EXPECT_FALSE(dialog.IsDlgButtonChecked(id)) << id;
    }
    for (int id :
         {C::IDC_UPLOAD_EDIT, C::IDC_UPLOAD_SPIN, C::IDC_DOWNLOAD_EDIT, C::IDC_DOWNLOAD_SPIN}) {
        EXPECT_FALSE(dialog.GetDlgItem(id)->isEnabled()) << id;
    }
    EXPECT_EQ(dialog.GetDlgItemText(C::IDC_UPLOAD_EDIT), QStringLiteral("0"));
    EXPECT_EQ(dialog.GetDlgItemText(C::IDC_DOWNLOAD_EDIT), QStringLiteral("0"));
    // Restoring sets different ends from the 4096 that both arrows have when the dialog opens.
    EXPECT_EQ(dialog.Item<skin::UpDown>(C::IDC_UPLOAD_SPIN)->Upper(), 9999);
    EXPECT_EQ(dialog.Item<skin::UpDown>(C::IDC_DOWNLOAD_SPIN)->Upper(), 4000);

    Click(dialog, skin::IDCANCEL);
    EXPECT_EQ(dialog.result(), skin::IDCANCEL);
    const Stored after = ReadBack();
    EXPECT_EQ(after.isUpload, 0);
    EXPECT_EQ(after.upload, 0u);
    EXPECT_EQ(after.isDownload, 0);
    EXPECT_EQ(after.download, 0u);
    EXPECT_EQ(after.userReport, 0);
    // The store holds 0 for both limits by now, but the kit was told only about upload. Download
    // keeps running at 800 times 1024, so store and kit differ here.
    EXPECT_EQ(kit::testing::Session().uploadRateLimit, kNone);
    EXPECT_EQ(kit::testing::Session().downloadRateLimit, 819200);
}

TEST_F(SettingsDialogTest, RestoreDefaultsThenConfirmAppliesTheCaps) {
    Store({1, 300, 1, 800});
    CtwSettings dialog(settings_, store_, nullptr);
    dialog.show();
    Click(dialog, C::IDC_RESTORE_DEFAULTS);
    // Confirming, unlike cancelling, applies both limits again. With both switches off these are
    // the caps, not the unlimited upload that cancelling leaves behind.
    Click(dialog, C::IDC_CONFIRM);
    EXPECT_EQ(kit::testing::Session().uploadRateLimit, 4194304);
    EXPECT_EQ(kit::testing::Session().downloadRateLimit, 67107840);
    const Stored after = ReadBack();
    EXPECT_EQ(after.isUpload, 0);
    EXPECT_EQ(after.upload, 0u);
    EXPECT_EQ(after.isDownload, 0);
    EXPECT_EQ(after.download, 0u);
}

// Exposes the command entry, to send what only the framework sends.
class CommandedSettings : public CtwSettings {
  public:
    using CtwSettings::CtwSettings;
    using CtwSettings::OnCommand;
};

TEST_F(SettingsDialogTest, OkOrCancelWithoutAButtonChangesNothing) {
    Store({1, 300, 0, 0, 1});
    CommandedSettings dialog(settings_, store_, nullptr);
    dialog.show();
    Type(dialog, C::IDC_UPLOAD_EDIT, "42");
    QTest::keyClick(dialog.GetDlgItem(C::IDC_UPLOAD_EDIT), Qt::Key_Return);  // IDOK, no button
    // Neither call has a button behind it, and the dialog must stay open after both.
    dialog.OnCommand(skin::IDCANCEL, false);
    dialog.OnCommand(skin::IDOK, true);
    EXPECT_TRUE(dialog.isVisible());
    const Stored after = ReadBack();
    // The typed 42 is only in the edit. A confirm would have stored it and cleared the report
    // switch, so 300 and 1 together show that none took place.
    EXPECT_EQ(after.upload, 300u);
    EXPECT_EQ(after.userReport, 1);
    // Esc comes from the dialog's cancel button, and cancels.
    QTest::keyClick(&dialog, Qt::Key_Escape);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(ReadBack().upload, 300u);
}

TEST_F(SettingsDialogTest, UpDownStepsTheLimitWithinItsRange) {
    // Starts one below the upper end: the first click reaches 4096, and the second has to stay
    // there and not go on to 4097.
    Store({1, 4095, 0, 0});
    CtwSettings dialog(settings_, store_, nullptr);
    dialog.show();
    auto* spin = dialog.Item<skin::UpDown>(C::IDC_UPLOAD_SPIN);
    spin->UpButton()->click();
    spin->UpButton()->click();
    EXPECT_EQ(dialog.GetDlgItemText(C::IDC_UPLOAD_EDIT), QStringLiteral("4096"));
    Click(dialog, C::IDC_CONFIRM);
    EXPECT_EQ(kit::testing::Session().uploadRateLimit, 4194304);
    EXPECT_EQ(ReadBack().upload, 4096u);
}

}  // namespace
