#include "host/base/abort.h"

#include "host/base/dialogservice.h"

namespace xpl {

EAbort::EAbort(QString text) : mText(std::move(text)), mUtf8(mText.toUtf8()) {}

void MensErro(const QString &text, bool abort)
{
    DialogService::instance().message(text, MessageType::Error, MessageButton::Ok, 0);
    if (abort)
        throw EAbort(text);
}

QString exceptionText(const std::exception &error)
{
    if (auto *host = dynamic_cast<const HostError *>(&error))
        return host->text();
    if (auto *abort = dynamic_cast<const EAbort *>(&error))
        return abort->text();
    return QString::fromUtf8(error.what());
}

} // namespace xpl
