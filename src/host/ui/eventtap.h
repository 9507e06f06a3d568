#pragma once

#include <QObject>
#include <functional>

class QEvent;

namespace xpl {

// Shows the events of one widget that a match function picks out to a handler: before the widget gets
// them, or, for events the handler must see only once the widget is done with them (leaving a
// field), after it. The widget always gets the event as usual. Failures of the handler are
// reported at this boundary (guard.h). Lives as long as its parent (usually the form).
class EventTap final : public QObject
{
public:
    using Match = bool (*)(const QEvent *event);
    using Handler = std::function<void(QEvent *event)>;

    enum class Order
    {
        BeforeWidget,
        AfterWidget
    };

    // Installs itself on watched; parent owns it.
    EventTap(QObject *watched, QObject *parent, Match match, Order order, Handler handler);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QObject *mWatched;
    Match mMatch;
    Order mOrder;
    Handler mHandler;
};

// A key-down of F9, whatever Shift, Ctrl or Alt are held.
bool isF9KeyDown(const QEvent *event);

// A focus loss to another control of the same window (not to a pop-up or another window).
bool isFocusLeft(const QEvent *event);

} // namespace xpl
