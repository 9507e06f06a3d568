#pragma once

#include "engine/exportresult.h"
#include "engine/exportscreen.h"
#include "host/base/messages.h"

namespace xpl {

// What a running export command reports to: the screen, the message table its texts come from,
// and the result it builds. The export modes record here what they write and what they reject.
class ExportRun
{
public:
    ExportRun(ExportScreen &screen, const TMessages &messages, ExportResult &result)
        : mScreen(screen), mMessages(messages), mResult(result)
    {
    }

    ExportScreen &screen() const { return mScreen; }
    const TMessages &messages() const { return mMessages; }
    // The text of a message-table key.
    QString msg(const QString &key) const { return mMessages.Msg(key); }
    ExportResult &result() const { return mResult; }

    // A table was written: kept in the result and told to the screen.
    void tableWritten(const QString &path, int rows) const;
    // A row was rejected (its lines are in the error list): kept in the result, told to the screen.
    void rowRejected(RejectedRow row) const;

private:
    ExportScreen &mScreen;
    const TMessages &mMessages;
    ExportResult &mResult;
};

} // namespace xpl
