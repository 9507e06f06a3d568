/*
 * Answers dialog requests without a user. message picks an answer by comparing the question's text
 * with the two texts given at construction, and its output goes through write, which brackets the
 * printing with the two optional callbacks. Requests for a folder or a lookup come back empty.
 */
#include "cli/answeringdialogs.h"

namespace xpl {

AnsweringDialogs::AnsweringDialogs(QString confirmText, QString retryText, bool confirm, int attemptSeries,
                                   std::FILE *errors, bool echoConfirmation)
    : mConfirmText(std::move(confirmText)), mRetryText(std::move(retryText)), mConfirm(confirm),
      mYesToRetry(attemptSeries - 1), mErrors(errors), mEchoConfirmation(echoConfirmation)
{
}

int AnsweringDialogs::message(const QString &text, MessageType type, MessageButtons buttons, int)
{
    if (buttons.testFlag(MessageButton::Yes)) {
        bool yes = false;
        QString how;
        // The match is exact, so a question whose text differs at all from the one passed in gets
        // No.
        if (text == mConfirmText) {
            yes = mConfirm;
            if (!mEchoConfirmation)
                return yes ? ModalResult::Yes : ModalResult::No;
            how = yes ? QStringLiteral("Sim (--sim)") : QStringLiteral("Não (use --sim para confirmar)");
        } else if (text == mRetryText) {
            // With attemptSeries 3 the counter starts at 2: two Yes answers, then No. It is not
            // reset during the object's life.
            yes = mYesToRetry > 0;
            if (yes)
                --mYesToRetry;
            how = yes ? QStringLiteral("Sim (--tentativas)") : QStringLiteral("Não (--tentativas esgotadas)");
        } else {
            how = QStringLiteral("Não");
        }
        write(text + QLatin1Char(' ') + how);
        return yes ? ModalResult::Yes : ModalResult::No;
    }
    if (type == MessageType::Error || type == MessageType::Warning)
        write(text);
    return ModalResult::Ok;
}

std::optional<QString> AnsweringDialogs::selectDirectory(const QString &)
{
    return std::nullopt;
}

std::optional<QStringList> AnsweringDialogs::lookup(const LookupRequest &)
{
    return std::nullopt;
}

void AnsweringDialogs::write(const QString &text)
{
    // Has to run before the text, so that a progress line is ended first.
    if (beforeOutput)
        beforeOutput();
    QString shown = text;
    shown.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    std::fprintf(mErrors, "%s\n", shown.toUtf8().constData());
    std::fflush(mErrors);
    // Gets the text with plain line feeds and without the final one.
    if (written)
        written(shown);
}

} // namespace xpl
