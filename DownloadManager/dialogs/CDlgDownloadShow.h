#pragma once

#include <QString>

#include "session/PackageResult.h"
#include "skin/Dialog.h"

// The download-result dialog (template 218): each package file with its result and save path,
// a status line, and "安装", which starts the first ".exe" of the files dealt with (through
// dialogs::StartInstaller, in its folder) and then calls the result's installerStarted. Run it
// with DoModal(); its result means nothing:
//     CDlgDownloadShow(result, true, true, nullptr).DoModal();
class CDlgDownloadShow : public skin::Dialog {
  public:
    CDlgDownloadShow(session::PackageResult result, bool allDownloaded, bool sameFolder,
                     QWidget* parent);

    enum : int { IDC_RESULT_TEXT = 1021, IDC_RESULT_STATUS = 1031, IDC_INSTALL = 1024 };

    // The report as built at opening, lines ending in CR LF.
    const QString& ReportText() const { return reportText_; }

  protected:
    bool OnInitDialog() override;
    void OnCommand(int id, bool fromControl) override;

  private:
    QString BuildReport() const;
    void Install();

    const session::PackageResult result_;
    bool allDownloaded_;
    bool sameFolder_;
    QString reportText_;
};
