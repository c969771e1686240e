#pragma once

#include <QString>

#include <string_view>

#include "config/ProductConfig.h"
#include "kit/DLBT.h"
#include "session/FileTable.h"
#include "skin/Dialog.h"
#include "stats/StatisticsReport.h"

// What the result dialog reads and calls besides the file table: the product configuration text
// (for the title) and the report function. Tests hand in their own.
struct DownloadShowServices {
    std::string_view productConfiguration = ProductConfigurationResource();
    DLBT_REPORT_FUNCTION report = &report_statistics;
};

// The download-result dialog (template 218): each package file with its result and save path,
// a status line, and "安装", which starts the first ".exe" of the files dealt with (through
// dialogs::StartInstaller, in its folder) and sends usage report 9. Run it with DoModal(); its
// result means nothing:
//     CDlgDownloadShow(files, true, true, nullptr, downloader).DoModal();
class CDlgDownloadShow : public skin::Dialog {
  public:
    CDlgDownloadShow(const session::FileTable& files, bool allDownloaded, bool sameFolder,
                     QWidget* parent, DLBT_HANDLE downloader, DownloadShowServices services = {});

    enum : int { IDC_RESULT_TEXT = 1021, IDC_RESULT_STATUS = 1031, IDC_INSTALL = 1024 };
    static constexpr int32_t kInstallerStartedResult = 9;

    // The report as built at opening, lines ending in CR LF.
    const QString& ReportText() const { return reportText_; }

  protected:
    bool OnInitDialog() override;
    void OnCommand(int id, bool fromControl) override;

  private:
    QString BuildReport() const;
    void Install();

    const session::FileTable& files_;
    bool allDownloaded_;
    bool sameFolder_;
    DLBT_HANDLE downloader_;
    DownloadShowServices services_;
    QString reportText_;
};
