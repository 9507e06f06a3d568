#include "host/ui/guard.h"

#include "host/base/abort.h"
#include "host/base/dialogservice.h"
#include "platform/core/hosterror.h"

#include <cstdio>

namespace xpl {

void reportHandlerFailure(std::exception_ptr failure) noexcept
{
    QString text;
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort &) {
        return;
    } catch (const HostError &error) {
        text = error.text();
    } catch (const std::exception &error) {
        text = exceptionText(error);
    } catch (...) {
        text = QStringLiteral("Erro inesperado.");
    }
    if (text.isEmpty())
        text = QStringLiteral("Erro inesperado.");
    try {
        DialogService::instance().message(text, MessageType::Error, MessageButton::Ok, 0);
    } catch (...) {
        // Nothing is left to show it with; standard error is the last place it can go.
        std::fprintf(stderr, "%s\n", text.toLocal8Bit().constData());
    }
}

} // namespace xpl
