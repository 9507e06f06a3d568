#pragma once

#include <QObject>
#include <QPointer>
#include <functional>

class QWidget;

namespace xpl {

// Decides when a field's exit check runs, the way a form's fields behave: only when the field
// really had the focus (it received it and has not been left since), only when the focus goes to
// another control of the same form (not to another window, the MDI frame or nowhere, so closing
// or switching windows never runs a check), and never while another exit check of the form runs
// (a check that puts the focus back does not set off the check of the field it left). Failures of
// the check are reported at this boundary (guard.h).
class FieldExitGate final : public QObject
{
public:
    // form owns the gate.
    explicit FieldExitGate(QWidget *form);

    // Starts following the focus of field; call once per field before its first exit.
    void watch(QWidget *field);
    // Runs check for a focus loss of field when the rules above allow it.
    void exited(QWidget *field, const std::function<void()> &check);
    // No exit check runs any more (the form is closing).
    void close() { mClosed = true; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    QWidget *mForm;
    QPointer<QWidget> mFocused; // the watched field that last received the focus
    bool mRunning = false;
    bool mClosed = false;
};

} // namespace xpl
