#include "skin/LineEdit.h"

#include <QValidator>

namespace skin {

// Judges every change the user makes. Text the program sets comes with an empty undo history
// (setText clears it) and is taken as it is: judging it would leave the edit's input marked
// invalid, and then the user's next change would not be judged at all.
class LineEdit::InputRule : public QValidator {
  public:
    explicit InputRule(LineEdit* edit) : QValidator(edit), edit_(edit) {}

    State validate(QString& input, int& /*position*/) const override {
        return !edit_->isUndoAvailable() || edit_->Accepts(input) ? Acceptable : Invalid;
    }

  private:
    LineEdit* edit_;
};

LineEdit::LineEdit(QWidget* parent) : QLineEdit(parent) {
    setValidator(new InputRule(this));
    // While a change is judged, text() already holds it: remember the length before it.
    connect(this, &QLineEdit::textChanged, this,
            [this](const QString& text) { shownLength_ = text.size(); });
}

void LineEdit::SetDigitsOnly(bool digitsOnly) {
    digitsOnly_ = digitsOnly;
}

void LineEdit::LimitText(int characters) {
    limit_ = characters > 0 ? characters : 0;
}

bool LineEdit::Accepts(const QString& proposed) const {
    if (digitsOnly_) {
        for (QChar c : proposed) {
            if (c < u'0' || c > u'9') {
                return false;
            }
        }
    }
    // Growing past the limit is refused; text already longer may still shrink.
    return limit_ == 0 || proposed.size() <= limit_ || proposed.size() < shownLength_;
}

}  // namespace skin
