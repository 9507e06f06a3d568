#include "host/ui/eventtap.h"

#include "host/ui/guard.h"

#include <QFocusEvent>
#include <QKeyEvent>

namespace xpl {

EventTap::EventTap(QObject *watched, QObject *parent, Match match, Order order, Handler handler)
    : QObject(parent), mWatched(watched), mMatch(match), mOrder(order), mHandler(std::move(handler))
{
    watched->installEventFilter(this);
}

bool EventTap::eventFilter(QObject *watched, QEvent *event)
{
    if (watched != mWatched || !mHandler || !mMatch(event))
        return false;
    if (mOrder == Order::BeforeWidget) {
        guarded([&] { mHandler(event); });
        return false;
    }
    // The widget handles the event first (QObject::event is public and dispatches to it), so a
    // handler that puts the focus back finds the widget settled; the event is then spent.
    static_cast<QObject *>(watched)->event(event);
    guarded([&] { mHandler(event); });
    return true;
}

bool isF9KeyDown(const QEvent *event)
{
    return event->type() == QEvent::KeyPress && static_cast<const QKeyEvent *>(event)->key() == Qt::Key_F9;
}

bool isFocusLeft(const QEvent *event)
{
    if (event->type() != QEvent::FocusOut)
        return false;
    const Qt::FocusReason reason = static_cast<const QFocusEvent *>(event)->reason();
    return reason != Qt::PopupFocusReason && reason != Qt::ActiveWindowFocusReason;
}

} // namespace xpl
