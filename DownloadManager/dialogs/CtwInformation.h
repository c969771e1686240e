#pragma once

#include "session/UrlInfoTable.h"
#include "skin/Dialog.h"

// The download-information dialog (template 173): one row per package file with its address,
// state, bytes downloaded, size, time spent and speed, as a snapshot taken from `source` when
// the dialog opens; the rows do not change while it is open. Closed by its close box:
//     CtwInformation(session, this).DoModal();
class CtwInformation : public skin::Dialog {
  public:
    CtwInformation(session::InfoTableSource& source, QWidget* mainWindow);

    enum : int { IDC_INFO_TITLE = 1038, IDC_INFO_LIST = 1017 };

  protected:
    bool OnInitDialog() override;
    bool OnCtlColor(int id, QWidget* control, skin::ControlColours& colours) override;

  private:
    void FillRows();

    session::InfoTableSource& source_;
    session::UrlInfoTable table_;
};
