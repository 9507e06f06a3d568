#pragma once

#include "host/base/dialogservice.h"

#include <QString>
#include <QStringList>
#include <cstdio>
#include <functional>

namespace xpl {

// The dialog service of the headless command. Errors and questions go to standard error with
// the answer given; the two questions of an export are answered by the options: the
// confirmation with Yes only when it was asked for, the download failure with Yes for the
// first attemptSeries - 1 times and then No. Any other question is answered No. The result
// dialog is not written: the summary tells the command's result.
class AnsweringDialogs final : public DialogService
{
public:
    // confirmText / retryText: the texts of the two questions, as the message table holds them.
    // echoConfirmation: write the confirmation question with its Yes; its No is told by the
    // command's end anyway, and a scheduler should not mail a Yes every night.
    AnsweringDialogs(QString confirmText, QString retryText, bool confirm, int attemptSeries,
                     std::FILE *errors, bool echoConfirmation = true);

    // Receives every text written to standard error (the run's summary keeps them).
    std::function<void(const QString &)> written;

    // Runs before anything is written to standard error (ends a progress bar on the terminal).
    std::function<void()> beforeOutput;

    int message(const QString &text, MessageType type, MessageButtons buttons, int helpContext) override;
    std::optional<QString> selectDirectory(const QString &startFolder) override;
    std::optional<QStringList> lookup(const LookupRequest &request) override;

private:
    void write(const QString &text);

    QString mConfirmText;
    QString mRetryText;
    bool mConfirm;
    int mYesToRetry;
    std::FILE *mErrors;
    bool mEchoConfirmation;
};

} // namespace xpl
