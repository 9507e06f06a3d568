#pragma once

#include "host/base/dialogservice.h"

#include <QStringList>
#include <deque>
#include <functional>
#include <optional>
#include <vector>

namespace xpl::test {

// The dialog service of the tests, installed for its lifetime: records every message, answers
// questions from a queue (Yes when the queue is empty, a bounded number of times), and returns
// scripted folder choices, lookup picks and sign-in answers (empty queues: cancel).
class ScriptedDialogs final : public DialogService
{
public:
    struct Shown
    {
        QString text;
        MessageType type = MessageType::Information;
        MessageButtons buttons;
    };

    ScriptedDialogs();
    ~ScriptedDialogs() override;
    ScriptedDialogs(const ScriptedDialogs &) = delete;
    ScriptedDialogs &operator=(const ScriptedDialogs &) = delete;

    int message(const QString &text, MessageType type, MessageButtons buttons, int helpContext) override;
    std::optional<QString> selectDirectory(const QString &startFolder) override;
    std::optional<QStringList> lookup(const LookupRequest &request) override;
    std::optional<SignInAnswer> signIn(const SignInRequest &request) override;

    QStringList texts;                            // every message shown, in order
    std::vector<Shown> shown;                     // the same with type and buttons
    std::deque<int> answers;                      // answers to questions (modal results)
    int unscriptedQuestionLimit = 20;             // Yes answers past the queue before giving up
    std::deque<std::optional<QStringList>> picks; // lookup results
    std::vector<LookupRequest> lookups;           // every lookup asked for
    std::deque<std::optional<QString>> folders;   // folder dialog results
    bool failFolderDialog = false;                // the folder dialog fails with a system error
    std::deque<SignInAnswer> signIns;             // sign-in dialog answers; empty queue: cancel
    std::vector<SignInRequest> signInRequests;    // every sign-in dialog shown
    bool throwOnMessage = false;                  // a message cannot be shown (after recording it)
    std::function<void(const Shown &)> onMessage; // runs as each message comes up, before the answer
};

} // namespace xpl::test
