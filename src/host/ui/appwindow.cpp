/*
 * Holds a guarded pointer to the main window and offers two ways to show progress during long
 * work: an immediate repaint and a throttled round of event processing.
 */
#include "host/ui/appwindow.h"

#include "platform/core/uiwait.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QWidget>

namespace xpl {

namespace {
QPointer<QWidget> &mainWindowSlot()
{
    static QPointer<QWidget> window;
    return window;
}

constexpr qint64 refreshIntervalMs = 50;
} // namespace

void setApplicationMainWindow(QWidget *window)
{
    mainWindowSlot() = window;
}

QWidget *applicationMainWindow()
{
    return mainWindowSlot().data();
}

void repaintMainWindow()
{
    if (QWidget *window = applicationMainWindow())
        window->repaint();
}

void refreshMainWindow()
{
    static QElapsedTimer sinceLast;
    // The timer is invalid until its first start, so the first call goes through.
    if (sinceLast.isValid() && sinceLast.elapsed() < refreshIntervalMs)
        return;
    // Input arriving meanwhile is dropped, not kept for after the work.
    processEventsWithoutInput();
    // Started after the events, so their own duration does not use up the interval.
    sinceLast.start();
}

} // namespace xpl
