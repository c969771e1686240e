#pragma once

#include <QImage>
#include <QPoint>
#include <QString>

#include <ostream>
#include <vector>

#include "ScratchFolder.h"
#include "skin/MessageBox.h"

class QWidget;

// Readable texts in test failures.
inline void PrintTo(const QString& text, std::ostream* out) {
    *out << '"' << text.toStdString() << '"';
}
inline void PrintTo(const QPoint& point, std::ostream* out) {
    *out << '(' << point.x() << ", " << point.y() << ')';
}

namespace uitest {

// The process's application, made on first use; offscreen unless a platform was chosen before.
// It ends when the tests are done.
void EnsureApplication();
void ReleaseApplication();

// A base for fixtures whose members are widgets: the application comes first.
struct WithApplication {
    WithApplication() { EnsureApplication(); }
};

// Answers every message box with `answer` while it lives and keeps what was asked.
class MessageBoxAnswers {
  public:
    explicit MessageBoxAnswers(int answer = skin::IDOK);
    ~MessageBoxAnswers();
    MessageBoxAnswers(const MessageBoxAnswers&) = delete;
    MessageBoxAnswers& operator=(const MessageBoxAnswers&) = delete;

    const std::vector<skin::MessageBoxRequest>& asked() const { return asked_; }

  private:
    std::vector<skin::MessageBoxRequest> asked_;
    skin::MessageBoxHandler previous_;
};

// Skin bitmaps of the test's own, found before the product's artwork while it lives.
class SkinImages {
  public:
    SkinImages();
    ~SkinImages();
    SkinImages(const SkinImages&) = delete;
    SkinImages& operator=(const SkinImages&) = delete;

    void Put(int id, const QImage& image);

  private:
    fixtures::ScratchFolder folder_;
    QStringList previous_;
};

// An opaque image of one colour.
QImage Filled(int width, int height, QRgb colour);

// What the widget's window shows in the widget's rectangle, its parents' painting included.
QImage Rendered(QWidget* widget);

// Lets queued events (posted messages, repaints) run.
void Settle();

}  // namespace uitest
