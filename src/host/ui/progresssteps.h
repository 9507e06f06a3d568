#pragma once

class QProgressBar;

namespace xpl {

// Moves a progress bar one step at a time, but tells the bar only when what it draws changes:
// the filled length (at most one change per pixel) or the percentage text. A million steps then
// cost a few hundred updates instead of a million (each update rebuilds the bar's style option
// and sends an accessibility event). The exact position is kept here; a value set on the bar by
// someone else is taken over.
class ProgressSteps
{
public:
    explicit ProgressSteps(QProgressBar *bar) : mBar(bar) {}

    void setMaximum(int maximum);
    void setPosition(int position); // told to the bar at once
    void step();                    // position + 1
    int position() const;

private:
    bool drawnAlike(int a, int b) const;

    QProgressBar *mBar;
    int mPosition = 0; // exact
    int mShown = 0;    // what the bar was last told
};

} // namespace xpl
