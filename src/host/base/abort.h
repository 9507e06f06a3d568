#pragma once

#include "platform/core/hosterror.h"

#include <QString>
#include <exception>

namespace xpl {

class TMessages;

// The host's abort exception: it ends the current action. Its text has already been shown
// to the user, so whoever catches it at an event-handler boundary stays silent. The key names
// the message-table entry the text came from (empty when it came from elsewhere), so that a
// caller can tell which message ended the action without comparing texts.
class EAbort : public std::exception
{
public:
    explicit EAbort(QString text = {}, QString key = {});
    const QString &text() const { return mText; }
    const QString &key() const { return mKey; }
    const char *what() const noexcept override { return mUtf8.constData(); }

private:
    QString mText;
    QString mKey;
    QByteArray mUtf8;
};

// Shows the text as an error through the dialog service; with abort set it then throws EAbort
// carrying the text and key.
void MensErro(const QString &text, bool abort, const QString &key = {});

// MensErro with abort for the text of the message key, followed by suffix.
[[noreturn]] void MensErroMsg(const TMessages &messages, const QString &key, const QString &suffix = {});

// The text of any exception, for reporting at a boundary.
QString exceptionText(const std::exception &error);

} // namespace xpl
