#pragma once

#include <QString>

#include <cstdint>
#include <optional>

namespace skin {

class Dialog;

// A whole decimal number as the dialog framework reads it from a control: blanks around it, an
// optional sign, at least one digit, nothing else, and within the range of a 32-bit integer.
std::optional<int32_t> ParseDialogInteger(const QString& text);

// One run of a dialog's data exchange (DoDataExchange): either the fields are written into the
// controls, or the controls are read and checked into the fields. A control that does not hold
// a valid value leaves its field as it was; the others are still read. The first such control
// is remembered, and the dialog tells the user once (UpdateData).
class DataExchange {
  public:
    DataExchange(Dialog& dialog, bool saveAndValidate)
        : dialog_(dialog), saveAndValidate_(saveAndValidate) {}

    bool SaveAndValidate() const { return saveAndValidate_; }

    // Exchanges `field` with the text of control `id` as a decimal integer.
    void Int(int id, int32_t& field);

    bool Failed() const { return failedId_.has_value(); }
    std::optional<int> FailedId() const { return failedId_; }

  private:
    Dialog& dialog_;
    bool saveAndValidate_;
    std::optional<int> failedId_;
};

}  // namespace skin
