#pragma once

#include "host/base/dialogservice.h"

#include <QApplication>
#include <QDialog>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <stdexcept>

namespace xpl::test {

// A dialog service that records every message and answers questions with a set result, for
// tests of code that reports through the service. Installed for its own lifetime.
class RecordingDialogService final : public DialogService
{
public:
    struct Shown
    {
        QString text;
        MessageType type;
        MessageButtons buttons;
    };

    RecordingDialogService() { DialogService::install(this); }
    ~RecordingDialogService() override { DialogService::install(nullptr); }

    int message(const QString &text, MessageType type, MessageButtons buttons, int) override
    {
        shown.push_back({text, type, buttons});
        if (throwOnMessage)
            throw std::runtime_error("the message could not be shown");
        return buttons.testFlag(MessageButton::Yes) ? answer : ModalResult::Ok;
    }
    std::optional<QString> selectDirectory(const QString &) override { return std::nullopt; }
    std::optional<QStringList> lookup(const LookupRequest &) override { return std::nullopt; }

    QStringList texts() const
    {
        QStringList result;
        for (const Shown &entry : shown)
            result.append(entry.text);
        return result;
    }

    std::vector<Shown> shown;
    int answer = ModalResult::Yes;
    bool throwOnMessage = false;
};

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
