#pragma once

#include "platform/core/hosterror.h"

#include <QString>
#include <exception>

namespace xpl {

// The host's abort exception: it ends the current action. Its text has already been shown
// to the user, so whoever catches it at an event-handler boundary stays silent.
class EAbort : public std::exception
{
public:
    explicit EAbort(QString text = {});
    const QString &text() const { return mText; }
    const char *what() const noexcept override { return mUtf8.constData(); }

private:
    QString mText;
    QByteArray mUtf8;
};

// Shows the text as an error through the dialog service; with abort set it then throws EAbort.
void MensErro(const QString &text, bool abort);

// The text of any exception, for reporting at a boundary.
QString exceptionText(const std::exception &error);

} // namespace xpl
