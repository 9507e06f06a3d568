/*
 * Answers the host's dialogs from queues that the test fills. Each call records its request or
 * message first and then takes the front entry of its queue, so a test can inspect even a call
 * that was cancelled or threw. The object is the installed dialog service from construction to
 * destruction.
 */
#include "support/scripteddialogs.h"

#include "platform/core/hosterror.h"

#include <stdexcept>

namespace xpl::test {

ScriptedDialogs::ScriptedDialogs()
{
    DialogService::install(this);
}

ScriptedDialogs::~ScriptedDialogs()
{
    DialogService::install(nullptr);
}

int ScriptedDialogs::message(const QString &text, MessageType type, MessageButtons buttons, int)
{
    texts << text;
    shown.push_back({text, type, buttons});
    if (onMessage)
        onMessage(shown.back());
    if (throwOnMessage)
        throw std::runtime_error("the message could not be shown");
    // Messages that offer no Yes button take nothing from the answer queue, so plain notices don't
    // shift the scripted answers.
    if (!buttons.testFlag(MessageButton::Yes))
        return ModalResult::Ok;
    // With the limit at 20, twenty such questions get Yes and the 21st throws.
    if (answers.empty()) {
        // A question the test did not script is answered Yes, but never without end: a retry
        // loop that keeps asking would otherwise hang the test.
        if (unscriptedQuestionLimit-- <= 0)
            throw std::runtime_error("too many unscripted questions: " + text.toStdString());
        return ModalResult::Yes;
    }
    const int answer = answers.front();
    answers.pop_front();
    return answer;
}

std::optional<QString> ScriptedDialogs::selectDirectory(const QString &)
{
    if (failFolderDialog)
        throw HostError(QStringLiteral("Acesso negado."));
    if (folders.empty())
        return std::nullopt;
    auto folder = folders.front();
    folders.pop_front();
    return folder;
}

std::optional<QStringList> ScriptedDialogs::lookup(const LookupRequest &request)
{
    lookups.push_back(request);
    if (picks.empty())
        return std::nullopt;
    // The entry itself may be nullopt, which scripts a cancel ahead of a later pick.
    auto pick = picks.front();
    picks.pop_front();
    return pick;
}

std::optional<SignInAnswer> ScriptedDialogs::signIn(const SignInRequest &request)
{
    signInRequests.push_back(request);
    if (signIns.empty())
        return std::nullopt;
    auto answer = signIns.front();
    signIns.pop_front();
    return answer;
}

} // namespace xpl::test
