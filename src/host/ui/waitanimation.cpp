/*
 * Draws a magnifier moving over an open folder, one frame per timer tick. The timer's running
 * state is the active state, so there is no separate flag to keep in step. advance moves the frame
 * number on and requests a repaint, and paintEvent derives the whole picture from that number and
 * the widget's size.
 */
#include "host/ui/waitanimation.h"

#include <QPainter>
#include <QPainterPath>
#include <QtMath>

namespace xpl {

namespace {
constexpr int frameIntervalMs = 60;
// The drawing is laid out on an 80x50 grid and scaled to the widget.
constexpr qreal gridWidth = 80.0;
constexpr qreal gridHeight = 50.0;

void drawFolder(QPainter &p)
{
    const QColor manila(0xf2, 0xc9, 0x4c);
    p.setPen(QPen(manila.darker(160), 1.0));
    p.setBrush(manila.darker(115));
    // The painting order gives the depth: back with its tab, then the sheets, then the front,
    // which covers the sheets from y 26 down.
    QPainterPath back;
    back.moveTo(8, 14);
    back.lineTo(24, 14);
    back.lineTo(28, 18);
    back.lineTo(72, 18);
    back.lineTo(72, 46);
    back.lineTo(8, 46);
    back.closeSubpath();
    p.drawPath(back);
    // Sheets sticking out of the folder.
    p.setBrush(Qt::white);
    p.drawRect(QRectF(14, 12, 50, 24));
    p.setPen(QPen(QColor(0xa0, 0xa0, 0xa0), 1.0));
    // The lines at y 17, 21 and 25 stay just above the front's upper edge at 26.
    for (int line = 0; line < 3; ++line)
        p.drawLine(QPointF(18, 17 + line * 4), QPointF(60, 17 + line * 4));
    p.setPen(QPen(manila.darker(160), 1.0));
    p.setBrush(manila);
    QPainterPath front;
    front.moveTo(6, 26);
    front.lineTo(74, 26);
    front.lineTo(72, 46);
    front.lineTo(8, 46);
    front.closeSubpath();
    p.drawPath(front);
}

void drawMagnifier(QPainter &p, QPointF centre)
{
    // The handle goes first so that the rim of the lens is painted over its inner end.
    p.setPen(QPen(QColor(0x5a, 0x3a, 0x1a), 3.5, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(centre + QPointF(6, 6), centre + QPointF(13, 13));
    p.setPen(QPen(QColor(0x30, 0x30, 0x30), 2.0));
    p.setBrush(QColor(0xb0, 0xd8, 0xff, 150));
    p.drawEllipse(centre, 8.0, 8.0);
    p.setPen(QPen(QColor(255, 255, 255, 200), 1.2));
    // Qt measures arcs in sixteenths of a degree, counter-clockwise from three o'clock: this one
    // runs from 100 to 160 degrees, a glint at the upper left.
    p.drawArc(QRectF(centre.x() - 5, centre.y() - 5, 10, 10), 100 * 16, 60 * 16);
}
} // namespace

TAnimate::TAnimate(QWidget *parent) : QWidget(parent)
{
    mTimer.setInterval(frameIntervalMs);
    connect(&mTimer, &QTimer::timeout, this, &TAnimate::advance);
}

void TAnimate::setActive(bool active)
{
    if (active == isActive())
        return;
    // Starting and stopping both return to the stop frame, so a restart does not resume in
    // mid-sweep.
    mFrame = mStopFrame;
    if (active)
        mTimer.start();
    else
        mTimer.stop();
    update();
}

void TAnimate::setStopFrame(int frame)
{
    mStopFrame = qBound(0, frame, frameCount - 1);
    if (!isActive()) {
        mFrame = mStopFrame;
        update();
    }
}

QSize TAnimate::sizeHint() const
{
    return {80, 50};
}

void TAnimate::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    p.setRenderHint(QPainter::Antialiasing);
    // The smaller ratio keeps the proportions. A 160x50 widget gets scale 1 and a left margin of
    // 40; the translation precedes the scaling so that this margin is in widget pixels.
    const qreal scale = qMin(width() / gridWidth, height() / gridHeight);
    p.translate((width() - gridWidth * scale) / 2, (height() - gridHeight * scale) / 2);
    p.scale(scale, scale);
    drawFolder(p);
    // One sweep goes left to right over the sheets and back, bobbing a little.
    const qreal phase = 2 * M_PI * mFrame / frameCount;
    // Frame 0 puts the lens at (18, 22), frame 6 at (40, 22), frame 12 at (62, 22), and the second
    // half leads back. The doubled phase makes it bob twice per cycle, by 3 units each way.
    const QPointF centre(40 - 22 * qCos(phase), 22 + 3 * qSin(2 * phase));
    drawMagnifier(p, centre);
}

void TAnimate::advance()
{
    mFrame = (mFrame + 1) % frameCount;
    update();
}

} // namespace xpl
