#pragma once

#include <QImage>
#include <QProgressBar>
#include <QString>

#include <cstdint>

namespace skin {

// A progress bar that tiles a fill image over its done part on black, with a white caption
// over it; without a fill image it is the system's bar. Once a fill image is set, every range
// change shapes the bar from mask bitmap 242 (black cut out); without that bitmap it stays
// rectangular and keeps its fill image.
//
// The main window's bar 1004 in its set-up:
//     bar->SetFillBitmap(244, true); bar->SetRange(0, 100); bar->SetPos(0);
//     bar->SetCaption("0%");
class CProgressCtrlST : public QProgressBar {
  public:
    static constexpr int kMaskBitmap = 242;

    explicit CProgressCtrlST(QWidget* parent = nullptr);

    // Loads the bitmap of `resourceId`; an id without an image gives the system's bar.
    int SetFillBitmap(int resourceId, bool repaint = true);
    // A null image gives the system's bar. Answers 0.
    int SetFillBitmap(const QImage& image, bool repaint = true);
    void SetRange(int32_t lower, int32_t upper);
    // Brought into the range.
    void SetPos(int32_t position);
    // Shown at the next painting; also the bar's name to a screen reader (its percentage).
    void SetCaption(const QString& caption);
    // WS_BORDER: a black frame inside the client rectangle.
    void SetBorder(bool border) { border_ = border; }

    int32_t GetLower() const { return lower_; }
    int32_t GetUpper() const { return upper_; }
    int32_t GetSpan() const { return span_; }
    int32_t GetPos() const { return position_; }
    bool HasFillImage() const { return !fill_.isNull(); }
    int GetFillBitmapId() const { return fillBitmapId_; }

    // The rectangle the done part is measured in, and the done part at the current position.
    QRect BarRect() const;
    QRect DoneRect() const;
    int Percent() const;

  protected:
    // Called after the bar and before the caption; draws nothing here.
    virtual void OnDrawProgress(QPainter& painter, int percent, const QRect& client,
                                const QRect& done, bool vertical);
    void paintEvent(QPaintEvent* event) override;

  private:
    void Shape();

    bool shapePending_ = false;
    int fillBitmapId_ = 0;
    int32_t lower_ = 0;
    int32_t upper_ = 100;
    int32_t span_ = 100;
    int32_t position_ = 0;
    QImage fill_;
    QImage mask_;
    QString caption_;
    bool border_ = false;
};

}  // namespace skin
