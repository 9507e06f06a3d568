/*
 * Shows an error first and then, when asked, ends the action by throwing EAbort with the same
 * text, so the user has seen the message before the stack unwinds.
 */
#include "host/base/abort.h"

#include "host/base/dialogservice.h"
#include "host/base/messages.h"

namespace xpl {

// mUtf8 is converted from the member, since the parameter has been moved from by then; what()
// points into it.
EAbort::EAbort(QString text, QString key)
    : mText(std::move(text)), mKey(std::move(key)), mUtf8(mText.toUtf8())
{
}

void MensErro(const QString &text, bool abort, const QString &key)
{
    DialogService::instance().message(text, MessageType::Error, MessageButton::Ok, 0);
    if (abort)
        throw EAbort(text, key);
}

void MensErroMsg(const TMessages &messages, const QString &key, const QString &suffix)
{
    MensErro(messages.Msg(key) + suffix, true, key);
    throw EAbort(); // not reached: MensErro with abort always throws
}

QString exceptionText(const std::exception &error)
{
    // The host's own exceptions are tried first because they carry their text as a QString.
    if (auto *host = dynamic_cast<const HostError *>(&error))
        return host->text();
    if (auto *abort = dynamic_cast<const EAbort *>(&error))
        return abort->text();
    return QString::fromUtf8(error.what());
}

} // namespace xpl
