/*
 * Turns the bevel and border settings into contents margins and paints both bevels within them.
 * The setters all end in updateMargins(), which keeps layout and drawing on the same widths.
 */
#include "host/ui/bevelpanel.h"

#include <QPainter>
#include <qdrawutil.h>

namespace xpl {

namespace {
int thickness(TPanel::Bevel bevel)
{
    return bevel == TPanel::Bevel::None ? 0 : 1;
}

void drawBevel(QPainter &painter, const QRect &rect, TPanel::Bevel bevel, const QPalette &palette)
{
    if (bevel != TPanel::Bevel::None)
        qDrawShadePanel(&painter, rect, palette, bevel == TPanel::Bevel::Lowered, 1);
}
} // namespace

TPanel::TPanel(QWidget *parent) : QFrame(parent)
{
    // The bevels are painted in paintEvent(), so QFrame must not add a frame.
    setFrameShape(QFrame::NoFrame);
    setAutoFillBackground(true);
    updateMargins();
}

void TPanel::setBevelOuter(Bevel bevel)
{
    mOuter = bevel;
    updateMargins();
}

void TPanel::setBevelInner(Bevel bevel)
{
    mInner = bevel;
    updateMargins();
}

void TPanel::setBorderWidth(int width)
{
    mBorderWidth = qMax(0, width);
    updateMargins();
}

void TPanel::updateMargins()
{
    // A raised outer bevel, border 3 and a lowered inner bevel give 1 + 3 + 1 = 5 pixels per side.
    const int margin = thickness(mOuter) + mBorderWidth + thickness(mInner);
    setContentsMargins(margin, margin, margin, margin);
    // Raised to Lowered leaves the margins unchanged, so the repaint is requested explicitly.
    update();
}

void TPanel::paintEvent(QPaintEvent *)
{
    QPainter painter(this);
    drawBevel(painter, rect(), mOuter, palette());
    const int inset = thickness(mOuter) + mBorderWidth;
    drawBevel(painter, rect().adjusted(inset, inset, -inset, -inset), mInner, palette());
}

} // namespace xpl
