#pragma once

#include <QBrush>
#include <QColor>
#include <QDialog>
#include <QString>

#include <map>
#include <optional>

#include "skin/DataExchange.h"
#include "skin/DialogTemplate.h"
#include "skin/DialogUnits.h"

namespace skin {

// The answer to a control's colour request: its text colour, whether its text is drawn without
// a background, and the brush behind it (Qt::NoBrush: hollow, what lies under it shows).
struct ControlColours {
    std::optional<QColor> text;
    bool transparentText = false;
    std::optional<QBrush> background;
};

// A modal dialog built from its template, in place of the Windows dialog framework.
//
// The controls are made from the template in order (which is also the tab order and the order
// of radio groups) and addressed by their resource ids: GetDlgItem(1026), Item<LineEdit>(1026).
// Template kinds become: group box QGroupBox, static QLabel, push button QPushButton, check box
// QCheckBox, radio button QRadioButton (CxSkinButton for all three with kSkinned), edit LineEdit
// (one line) or QPlainTextEdit (kMultiline; CSkinEdit with kSkinned), up-down UpDown (buddy: the
// control made just before it), list view ReportList, progress bar CProgressCtrlST. Dialog units
// are turned into pixels with the base units of the template's font ("MS Shell Dlg" 8, see
// Fonts.h); a template in pixels is placed as it stands.
//
// Controls without a text of their own are named after their labels for screen readers
// (ControlLabels.h) once OnInitDialog has set the texts.
//
// Life of a run: construct, DoModal() (answers IDOK, IDCANCEL or what EndDialog was given),
// destroy. OnInitDialog runs once just before the dialog first shows. A click on a button
// arrives as OnCommand(id, true); Enter, Esc and the close box arrive as the framework sends
// them: Enter as the focused push button's command, else as IDOK; Esc and the close box as
// IDCANCEL. IDOK and IDCANCEL count as coming from a control only when the dialog has a
// control of that id. The default OnCommand ends the dialog on IDOK and IDCANCEL.
class Dialog : public QDialog {
  public:
    Dialog(const DialogTemplate& dialogTemplate, QWidget* parent);

    int DoModal();
    void EndDialog(int result);

    QWidget* GetDlgItem(int id) const;
    template <typename Control>
    Control* Item(int id) const {
        return dynamic_cast<Control*>(GetDlgItem(id));
    }

    // Text of labels, buttons, group boxes and edits; a multi-line edit shows CR LF as a line
    // break. Unknown ids are ignored and read as "".
    void SetDlgItemText(int id, const QString& text);
    QString GetDlgItemText(int id) const;
    // Check boxes, radio buttons and the skinned button's check state.
    void CheckDlgButton(int id, bool checked);
    bool IsDlgButtonChecked(int id) const;
    void EnableDlgItem(int id, bool enable);
    // Limits what the user can type into a one-line edit.
    void LimitText(int id, int characters);

    // Runs the data exchange (DoDataExchange). Reading: a control without a valid number shows
    // "Please enter an integer.", gets the focus and makes the answer false.
    bool UpdateData(bool saveAndValidate);

    DialogBaseUnits BaseUnits() const { return baseUnits_; }

  protected:
    virtual bool OnInitDialog();
    virtual void OnCommand(int id, bool fromControl);
    virtual void DoDataExchange(DataExchange& exchange);
    // Asked once per control after OnInitDialog; true when the dialog answers for the control.
    // Unanswered controls keep their own colours (a control that colours itself, such as
    // CSkinEdit, keeps its own), else the system's.
    virtual bool OnCtlColor(int id, QWidget* control, ControlColours& colours);

    void showEvent(QShowEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

  private:
    QWidget* CreateControl(const ControlTemplate& control);
    void PressEnter();
    void ApplyControlColours();

    DialogBaseUnits baseUnits_;
    std::map<int, QWidget*> controls_;
    bool initialized_ = false;
};

}  // namespace skin
