#pragma once

#include <QString>

#include "skin/Dialog.h"

// The save-folder confirmation (template 219): shows the chosen folder; DoModal() answers IDOK
// for "确定" and IDCANCEL for "取消" or the close box. It neither checks nor creates the folder:
//     if (CDlgSavePathCheck(store.SavePath(), nullptr).DoModal() != skin::IDCANCEL) { ... }
class CDlgSavePathCheck : public skin::Dialog {
  public:
    CDlgSavePathCheck(const QString& folder, QWidget* parent);

    enum : int { IDC_FOLDER_LABEL = 1031, IDC_FOLDER = 1008, IDC_QUESTION = 1012 };

  protected:
    bool OnInitDialog() override;

  private:
    QString folder_;
};
