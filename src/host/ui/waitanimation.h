#pragma once

#include <QTimer>
#include <QWidget>

namespace xpl {

// The "searching files" animation: a magnifier sweeping over an open folder, drawn in code.
// While inactive it shows the stop frame.
class TAnimate : public QWidget
{
    Q_OBJECT
    Q_PROPERTY(bool active READ isActive WRITE setActive)
    Q_PROPERTY(int stopFrame READ stopFrame WRITE setStopFrame)

public:
    // Frames of one sweep.
    static constexpr int frameCount = 24;

    explicit TAnimate(QWidget *parent = nullptr);

    // Starts (from the stop frame) or stops the animation.
    void setActive(bool active);
    // True while the animation plays.
    bool isActive() const { return mTimer.isActive(); }

    // The frame shown while inactive (kept within 0..frameCount-1).
    void setStopFrame(int frame);
    // The frame shown while inactive.
    int stopFrame() const { return mStopFrame; }

    // The frame on screen now.
    int currentFrame() const { return mFrame; }

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    void advance();

    QTimer mTimer;
    int mFrame = 0;
    int mStopFrame = 0;
};

} // namespace xpl
