#pragma once

#include <QLineEdit>

namespace skin {

// A one-line edit as the dialog framework has it: optionally digits only, and with a limit on
// what the user can type or paste (EM_LIMITTEXT). The limit holds back typing only: text the
// program sets is shown whole, however long, and the user can still shorten it.
class LineEdit : public QLineEdit {
  public:
    explicit LineEdit(QWidget* parent = nullptr);

    void SetDigitsOnly(bool digitsOnly);
    // Characters; 0 means no limit.
    void LimitText(int characters);
    int TextLimit() const { return limit_; }

  private:
    class InputRule;

    bool Accepts(const QString& proposed) const;

    bool digitsOnly_ = false;
    int limit_ = 0;
    qsizetype shownLength_ = 0;
};

}  // namespace skin
