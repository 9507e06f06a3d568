#include "host/ui/progresssteps.h"

#include <QProgressBar>
#include <algorithm>

namespace xpl {

void ProgressSteps::setMaximum(int maximum)
{
    position(); // takes over a value set elsewhere first
    mBar->setMaximum(maximum);
    mShown = mBar->value(); // the bar clamps its value into the new range
    mPosition = std::clamp(mPosition, mBar->minimum(), mBar->maximum());
}

void ProgressSteps::setPosition(int position)
{
    mBar->setValue(position);
    mPosition = mShown = mBar->value();
}

void ProgressSteps::step()
{
    const int from = position();
    if (mBar->minimum() == 0 && mBar->maximum() == 0) {
        mPosition = from + 1; // a busy bar (the maximum not known yet) draws no position
        return;
    }
    if (from >= mBar->maximum()) {
        setPosition(from + 1); // past the end: as the bar itself would take it
        return;
    }
    mPosition = from + 1;
    if (mPosition == mBar->maximum() || !drawnAlike(mShown, mPosition)) {
        mBar->setValue(mPosition);
        mShown = mBar->value();
    }
}

int ProgressSteps::position() const
{
    auto *self = const_cast<ProgressSteps *>(this);
    if (mBar->value() != mShown) // set directly on the bar meanwhile
        self->mPosition = self->mShown = mBar->value();
    return mPosition;
}

// True when the bar draws both values the same: the same percentage (QProgressBar's own integer
// formula) and the same filled length at one pixel per unit of the bar's longer side.
bool ProgressSteps::drawnAlike(int a, int b) const
{
    const qint64 minimum = mBar->minimum();
    const qint64 range = qint64(mBar->maximum()) - minimum;
    if (range <= 0)
        return a == b;
    const qint64 pixels = std::max(1, std::max(mBar->width(), mBar->height()));
    const auto percent = [&](int v) { return (qint64(v) - minimum) * 100 / range; };
    const auto filled = [&](int v) { return (qint64(v) - minimum) * pixels / range; };
    return percent(a) == percent(b) && filled(a) == filled(b);
}

} // namespace xpl
