/*
 * Sends messages, questions and choices to the installed dialog service, or to a console service
 * when there is none. The installed pointer is shared by the whole process and not owned, so
 * whoever installs a service must take it out before destroying it.
 */
#include "host/base/dialogservice.h"

#include <cstdio>

namespace xpl {

namespace {
DialogService *installedService = nullptr;

ConsoleDialogService &consoleService()
{
    static ConsoleDialogService service;
    return service;
}
} // namespace

DialogService::~DialogService() = default;

std::optional<SignInAnswer> DialogService::signIn(const SignInRequest &)
{
    return std::nullopt;
}

DialogService &DialogService::instance()
{
    return installedService ? *installedService : consoleService();
}

void DialogService::install(DialogService *service)
{
    installedService = service;
}

int ConsoleDialogService::message(const QString &text, MessageType, MessageButtons buttons, int)
{
    std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    // A Yes button marks a question: Yes with No returns the stored answer, 7 (No) unless another
    // was set, while Ok alone returns 1.
    if (buttons.testFlag(MessageButton::Yes))
        return mAnswer;
    return ModalResult::Ok;
}

std::optional<QString> ConsoleDialogService::selectDirectory(const QString &)
{
    return std::nullopt;
}

std::optional<QStringList> ConsoleDialogService::lookup(const LookupRequest &)
{
    return std::nullopt;
}

} // namespace xpl
