/*
 * Remembers which watched field last gained the focus and spends that memory on the first exit
 * reported for it, so one visit leads to at most one check.
 */
#include "host/ui/fieldexit.h"

#include "host/ui/guard.h"

#include <QApplication>
#include <QEvent>
#include <QWidget>

namespace xpl {

FieldExitGate::FieldExitGate(QWidget *form) : QObject(form), mForm(form) {}

void FieldExitGate::watch(QWidget *field)
{
    field->installEventFilter(this);
}

bool FieldExitGate::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusIn)
        mFocused = static_cast<QWidget *>(watched);
    return false;
}

void FieldExitGate::exited(QWidget *field, const std::function<void()> &check)
{
    if (mClosed || mRunning || mFocused != field)
        return;
    // Cleared before the tests below, so an exit they turn down ends the visit too.
    mFocused = nullptr;
    const QWidget *now = QApplication::focusWidget();
    if (!now || now == field || !mForm->isAncestorOf(now) || !mForm->isVisible())
        return;
    mRunning = true;
    guarded(check);
    mRunning = false;
}

} // namespace xpl
