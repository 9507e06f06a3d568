#pragma once

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>

namespace xpl::test {

// Runs the action on the modal dialog as soon as one is open (checked every 10 ms, at most
// 500 times), so a test can drive a dialog that blocks in exec(). If no dialog opens, the action
// never runs and the test's own checks fail; a dialog the action left open is rejected, so a
// failed check never leaves the test blocked in exec().
inline void whenModalOpens(std::function<void(QWidget *)> action, int attemptsLeft = 500)
{
    QTimer::singleShot(10, qApp, [action = std::move(action), attemptsLeft]() mutable {
        if (QWidget *modal = QApplication::activeModalWidget()) {
            QPointer<QWidget> guard(modal);
            action(modal);
            if (guard && guard->isVisible()) {
                if (auto *dialog = qobject_cast<QDialog *>(guard.data()))
                    dialog->reject();
            }
            return;
        }
        if (attemptsLeft > 0)
            whenModalOpens(std::move(action), attemptsLeft - 1);
    });
}

} // namespace xpl::test
