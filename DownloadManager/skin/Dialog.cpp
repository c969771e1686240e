/*
 * Builds a dialog's widgets from its template and then runs it on integer control ids. The
 * constructor fills the id map, and the text, check and enable calls look controls up there. The
 * first show event runs OnInitDialog, then colours and names the controls. Clicks, Enter, Esc and
 * the close box all end in the virtual OnCommand, whose default closes the dialog through
 * EndDialog, and DoModal returns that result.
 */
#include "skin/Dialog.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>

#include "skin/CProgressCtrlST.h"
#include "skin/CSkinEdit.h"
#include "skin/ControlLabels.h"
#include "skin/CxSkinButton.h"
#include "skin/DialogItems.h"
#include "skin/LineEdit.h"
#include "skin/MessageBox.h"
#include "skin/ReportList.h"
#include "skin/UpDown.h"

namespace skin {
namespace {

bool Has(const ControlTemplate& control, ControlFlag flag) {
    return (control.flags & flag) != 0;
}

// Kinds other than the check box and radio button count as a push button.
uint32_t ButtonStyleOf(ControlKind kind) {
    switch (kind) {
        case ControlKind::AutoCheckBox:
            return BS_AUTOCHECKBOX;
        case ControlKind::AutoRadioButton:
            return BS_AUTORADIOBUTTON;
        default:
            return BS_PUSHBUTTON;
    }
}

QWidget* MakeButton(const ControlTemplate& control, QWidget* parent) {
    if (Has(control, kSkinned)) {
        auto* button = new CxSkinButton(ButtonStyleOf(control.kind), parent);
        button->setText(control.text);
        return button;
    }
    QAbstractButton* button = nullptr;
    if (control.kind == ControlKind::AutoCheckBox) {
        button = new QCheckBox(control.text, parent);
    } else if (control.kind == ControlKind::AutoRadioButton) {
        button = new QRadioButton(control.text, parent);
    } else {
        auto* push = new QPushButton(control.text, parent);
        // Enter is the dialog's to route (keyPressEvent), as the framework does.
        push->setAutoDefault(false);
        button = push;
    }
    return button;
}

QWidget* MakeEdit(const ControlTemplate& control, QWidget* parent) {
    const bool readOnly = Has(control, kReadOnly);
    if (Has(control, kMultiline)) {
        QPlainTextEdit* edit =
            Has(control, kSkinned) ? new CSkinEdit(parent) : new QPlainTextEdit(parent);
        edit->setReadOnly(readOnly);
        // Without this, Tab would be typed into the text instead of moving to the next control.
        edit->setTabChangesFocus(true);
        edit->setLineWrapMode(Has(control, kAutoHScroll) ? QPlainTextEdit::NoWrap
                                                         : QPlainTextEdit::WidgetWidth);
        edit->setPlainText(control.text);
        return edit;
    }
    auto* edit = new LineEdit(parent);
    edit->SetDigitsOnly(Has(control, kDigitsOnly));
    edit->setReadOnly(readOnly);
    edit->setText(control.text);
    return edit;
}

QWidget* MakeStatic(const ControlTemplate& control, QWidget* parent) {
    auto* label = new QLabel(parent);
    // Plain text keeps a caption that contains markup characters from being read as rich text.
    label->setTextFormat(Qt::PlainText);
    label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    label->setWordWrap(true);
    label->setText(control.text);
    return label;
}

QWidget* MakeProgress(const ControlTemplate& control, QWidget* parent) {
    auto* bar = new CProgressCtrlST(parent);
    bar->SetBorder(Has(control, kBorder));
    bar->setOrientation(Has(control, kVertical) ? Qt::Vertical : Qt::Horizontal);
    return bar;
}

// The kinds that ask their dialog for their colours.
bool AsksForColours(const QWidget* control) {
    return qobject_cast<const QLabel*>(control) != nullptr ||
           qobject_cast<const QGroupBox*>(control) != nullptr ||
           qobject_cast<const QAbstractButton*>(control) != nullptr ||
           qobject_cast<const QLineEdit*>(control) != nullptr ||
           qobject_cast<const QPlainTextEdit*>(control) != nullptr;
}

// Changes just what the answer sets; an empty answer leaves the palette entries as they were.
void Apply(const ControlColours& colours, QWidget* control) {
    QPalette palette = control->palette();
    if (colours.text) {
        // Widgets differ in the palette role they draw text with (labels WindowText, edits Text,
        // buttons ButtonText), so the colour goes into all three.
        palette.setColor(QPalette::WindowText, *colours.text);
        palette.setColor(QPalette::Text, *colours.text);
        palette.setColor(QPalette::ButtonText, *colours.text);
    }
    if (colours.background) {
        // A hollow brush needs both steps: transparent palette entries, and no automatic fill, so
        // that the dialog shows through.
        const bool hollow = colours.background->style() == Qt::NoBrush;
        palette.setBrush(QPalette::Window, hollow ? QBrush(Qt::transparent) : *colours.background);
        palette.setBrush(QPalette::Base, hollow ? QBrush(Qt::transparent) : *colours.background);
        control->setAutoFillBackground(!hollow);
    } else if (colours.transparentText) {
        control->setAutoFillBackground(false);
    }
    control->setPalette(palette);
}

}  // namespace

// The font has to be set first, because the base units are measured from it and the sizes and
// positions in dialog units depend on them. Controls are created in template order, which later
// code relies on for tab order and groups.
Dialog::Dialog(const DialogTemplate& dialogTemplate, QWidget* parent) : QDialog(parent) {
    setFont(TemplateFont(dialogTemplate.fontFace, dialogTemplate.pointSize));
    baseUnits_ = BaseUnitsOf(font());
    setWindowTitle(dialogTemplate.caption);
    const bool inDialogUnits = dialogTemplate.units == TemplateUnits::DialogUnits;
    setFixedSize(inDialogUnits ? DialogUnitsToPixels(dialogTemplate.size, baseUnits_)
                               : dialogTemplate.size);
    QWidget* previous = nullptr;
    for (const ControlTemplate& control : dialogTemplate.controls) {
        QWidget* widget = CreateControl(control);
        SetDlgCtrlID(widget, control.id);
        SetGroupStart(widget, Has(control, kGroup));
        widget->setGeometry(inDialogUnits ? DialogUnitsToPixels(control.rect, baseUnits_)
                                          : control.rect);
        // An up-down control takes the control made just before it as its buddy. If that is not a
        // line edit, or there is none, the buddy passed is null.
        if (auto* upDown = dynamic_cast<UpDown*>(widget)) {
            upDown->SetBuddy(dynamic_cast<QLineEdit*>(previous));
        }
        widget->setEnabled(!Has(control, kDisabled));
        widget->setHidden(Has(control, kHidden));
        // Id -1 marks a control that is not addressed, so GetDlgItem does not find it. If two
        // controls share another id, emplace keeps the first, and lookups by id reach that one.
        if (control.id != -1) {
            controls_.emplace(control.id, widget);
        }
        if (auto* button = qobject_cast<QAbstractButton*>(widget)) {
            // The id is captured by value because the handler runs long after this loop has ended.
            const int id = control.id;
            connect(button, &QAbstractButton::clicked, this, [this, id] { OnCommand(id, true); });
        }
        previous = widget;
    }
}

QWidget* Dialog::CreateControl(const ControlTemplate& control) {
    switch (control.kind) {
        case ControlKind::GroupBox:
            return new QGroupBox(control.text, this);
        case ControlKind::Static:
            return MakeStatic(control, this);
        case ControlKind::PushButton:
        case ControlKind::AutoCheckBox:
        case ControlKind::AutoRadioButton:
            return MakeButton(control, this);
        case ControlKind::Edit:
            return MakeEdit(control, this);
        case ControlKind::UpDown:
            return new UpDown(this);
        case ControlKind::ListView:
            return new ReportList(this);
        case ControlKind::Progress:
            return MakeProgress(control, this);
    }
    // Reached for a kind value outside the cases above, which then becomes a static text.
    return MakeStatic(control, this);
}

// A result of 0 is what QDialog gives when it is rejected, so it is reported as IDCANCEL.
// EndDialog(0) therefore also reads as IDCANCEL.
int Dialog::DoModal() {
    const int result = exec();
    return result == 0 ? IDCANCEL : result;
}

void Dialog::EndDialog(int result) {
    done(result);
}

QWidget* Dialog::GetDlgItem(int id) const {
    const auto found = controls_.find(id);
    return found != controls_.end() ? found->second : nullptr;
}

// Picks the setter by the widget's class. An unknown id gives a null control, every cast then
// fails and nothing happens.
void Dialog::SetDlgItemText(int id, const QString& text) {
    QWidget* control = GetDlgItem(id);
    if (auto* label = qobject_cast<QLabel*>(control)) {
        label->setText(text);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setText(text);
    } else if (auto* group = qobject_cast<QGroupBox*>(control)) {
        group->setTitle(text);
    } else if (auto* line = qobject_cast<QLineEdit*>(control)) {
        line->setText(text);
    } else if (auto* edit = qobject_cast<QPlainTextEdit*>(control)) {
        // The replacement works in place, so it needs a copy. Reading the text back gives plain
        // line feeds, not the CR LF that was passed in.
        QString lines = text;
        edit->setPlainText(lines.replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
    }
}

QString Dialog::GetDlgItemText(int id) const {
    const QWidget* control = GetDlgItem(id);
    if (const auto* label = qobject_cast<const QLabel*>(control)) {
        return label->text();
    }
    if (const auto* button = qobject_cast<const QAbstractButton*>(control)) {
        return button->text();
    }
    if (const auto* group = qobject_cast<const QGroupBox*>(control)) {
        return group->title();
    }
    if (const auto* line = qobject_cast<const QLineEdit*>(control)) {
        return line->text();
    }
    if (const auto* edit = qobject_cast<const QPlainTextEdit*>(control)) {
        return edit->toPlainText();
    }
    return {};
}

void Dialog::CheckDlgButton(int id, bool checked) {
    QWidget* control = GetDlgItem(id);
    // The skinned button must be tested first: it is a QAbstractButton as well, but GetCheck reads
    // its own check field, not Qt's checked flag. IsDlgButtonChecked keeps the same order.
    if (auto* skinned = dynamic_cast<CxSkinButton*>(control)) {
        skinned->SetCheck(checked ? 1 : 0);
    } else if (auto* button = qobject_cast<QAbstractButton*>(control)) {
        button->setChecked(checked);
    }
}

bool Dialog::IsDlgButtonChecked(int id) const {
    const QWidget* control = GetDlgItem(id);
    if (const auto* skinned = dynamic_cast<const CxSkinButton*>(control)) {
        return skinned->GetCheck() != 0;
    }
    const auto* button = qobject_cast<const QAbstractButton*>(control);
    return button != nullptr && button->isChecked();
}

void Dialog::EnableDlgItem(int id, bool enable) {
    if (QWidget* control = GetDlgItem(id)) {
        control->setEnabled(enable);
    }
}

void Dialog::LimitText(int id, int characters) {
    // The typed lookup gives null for an unknown id or another kind of control, and the limit is
    // then ignored.
    if (auto* edit = Item<LineEdit>(id)) {
        edit->LimitText(characters);
    }
}

// Failure can arise just when reading, since Int returns early when writing. A false answer does
// not mean that nothing changed: the fields whose controls held valid numbers have already been
// stored.
bool Dialog::UpdateData(bool saveAndValidate) {
    DataExchange exchange(*this, saveAndValidate);
    DoDataExchange(exchange);
    if (!exchange.Failed()) {
        return true;
    }
    MessageBoxW(this, QStringLiteral("Please enter an integer."),
                QCoreApplication::applicationName(), MB_OK | MB_ICONEXCLAMATION);
    if (QWidget* control = GetDlgItem(*exchange.FailedId())) {
        control->setFocus(Qt::OtherFocusReason);
        if (auto* line = qobject_cast<QLineEdit*>(control)) {
            // Selecting the text lets the next keystroke replace the bad entry.
            line->selectAll();
        }
    }
    return false;
}

// Returning true lets showEvent move the focus to the first control; an override that sets the
// focus itself returns false.
bool Dialog::OnInitDialog() {
    UpdateData(false);
    return true;
}

void Dialog::OnCommand(int id, bool /*fromControl*/) {
    if (id == IDOK || id == IDCANCEL) {
        EndDialog(id);
    }
}

void Dialog::DoDataExchange(DataExchange& /*exchange*/) {}

bool Dialog::OnCtlColor(int /*id*/, QWidget* /*control*/, ControlColours& /*colours*/) {
    return false;
}

// Asks for the dialog's direct child controls and skips child windows. It runs once, so a colour
// that depends on later state is not picked up again.
void Dialog::ApplyControlColours() {
    for (QObject* child : children()) {
        auto* control = qobject_cast<QWidget*>(child);
        if (control == nullptr || control->isWindow() || !AsksForColours(control)) {
            continue;
        }
        ControlColours colours;
        if (OnCtlColor(GetDlgCtrlID(control), control, colours)) {
            Apply(colours, control);
        }
    }
}

// The set-up waits for the first show because a virtual call from the constructor would not reach
// a derived OnInitDialog. The flag is set before that call, so a show event during it cannot start
// the set-up again.
void Dialog::showEvent(QShowEvent* event) {
    if (!initialized_) {
        initialized_ = true;
        const bool focusFirst = OnInitDialog();
        ApplyControlColours();
        NameControlsByLabels(this);
        if (focusFirst) {
            focusNextChild();
        }
    }
    QDialog::showEvent(event);
}

void Dialog::keyPressEvent(QKeyEvent* event) {
    // The keypad's Enter carries the keypad modifier, so that one is let through; with Shift, Ctrl
    // or Alt the key goes to QDialog.
    if (event->modifiers() & ~Qt::KeypadModifier) {
        QDialog::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
        case Qt::Key_Escape:
            // Handled here because QDialog would reject the dialog directly, bypassing OnCommand.
            OnCommand(IDCANCEL, GetDlgItem(IDCANCEL) != nullptr);
            return;
        case Qt::Key_Return:
        case Qt::Key_Enter:
            PressEnter();
            return;
        default:
            QDialog::keyPressEvent(event);
    }
}

// A disabled focused push button swallows Enter. A focused CxSkinButton is not a QPushButton, so
// an Enter that arrives here from it counts as IDOK.
void Dialog::PressEnter() {
    // A focused push button is the default one; without one Enter means IDOK.
    if (auto* push = qobject_cast<QPushButton*>(focusWidget()); push && push->parent() == this) {
        if (push->isEnabled()) {
            OnCommand(GetDlgCtrlID(push), true);
        }
        return;
    }
    OnCommand(IDOK, GetDlgItem(IDOK) != nullptr);
}

void Dialog::closeEvent(QCloseEvent* event) {
    // The framework turns the close box into IDCANCEL, sent from button 2 when there is one.
    event->ignore();
    OnCommand(IDCANCEL, GetDlgItem(IDCANCEL) != nullptr);
}

}  // namespace skin
