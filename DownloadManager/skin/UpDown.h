#pragma once

#include <QWidget>

class QLineEdit;
class QToolButton;

namespace skin {

// An up-down control: two arrows that step the number in its buddy edit by one within a range
// and write it back as a plain decimal integer. It sits at the buddy's right edge, which is
// narrowed by its width, and the buddy's Up and Down keys step it too.
class UpDown : public QWidget {
  public:
    explicit UpDown(QWidget* parent = nullptr);

    // Aligns to the buddy's right edge and takes its arrow keys.
    void SetBuddy(QLineEdit* buddy);
    QLineEdit* Buddy() const { return buddy_; }

    void SetRange(int lower, int upper);
    int Lower() const { return lower_; }
    int Upper() const { return upper_; }

    // The buddy's number (the last position when it holds none), within the range.
    int Pos() const;
    // Writes the position, brought into the range, into the buddy.
    void SetPos(int position);

    QToolButton* UpButton() const { return up_; }
    QToolButton* DownButton() const { return down_; }

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void Step(int delta);
    int Clamp(int value) const;

    QLineEdit* buddy_ = nullptr;
    QToolButton* up_;
    QToolButton* down_;
    int lower_ = 0;
    int upper_ = 100;
    int position_ = 0;
};

}  // namespace skin
