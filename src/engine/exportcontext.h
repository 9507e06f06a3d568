#pragma once

#include "engine/exportscreen.h"
#include "engine/exportselection.h"
#include "engine/screenstate.h"
#include "host/base/messages.h"
#include "platform/contract/servercalls.h"
#include "platform/dbf/dbftable.h"
#include "platform/net/netconnection.h"

#include <functional>
#include <utility>

namespace xpl {

// What one export screen works on, owned in one place: the server connection, the state the
// server keeps for the screen, the selections and the output table, beside the screen interface
// and its message table. The form owns one and so does the headless command; each engine routine
// takes the parts it uses.
class ExportContext
{
public:
    ExportContext(ExportScreen &screen, const TMessages &messages);
    ExportContext(const ExportContext &) = delete;
    ExportContext &operator=(const ExportContext &) = delete;

    ExportScreen &screen() const { return mScreen; }
    const TMessages &messages() const { return mMessages; }
    TNetConnection &server() { return netExportListPr; }
    ScreenState &state() { return mState; }
    const ScreenState &state() const { return mState; }
    ExportSelection &selection() { return mSelection; }
    const ExportSelection &selection() const { return mSelection; }
    DbfTable &outputTable() { return tblU400; }

    // Runs, once, as soon as an export needs the server no more: the direct export's when its
    // rows are in, before the table is synced and closed (the regional export calls the server to
    // its end, so it never runs). The headless command ends its session there, beside the rest.
    void setAfterServerWork(std::function<void()> hook) { mAfterServerWork = std::move(hook); }
    void serverWorkDone()
    {
        if (auto hook = std::exchange(mAfterServerWork, {}))
            hook();
    }

private:
    ExportScreen &mScreen;
    const TMessages &mMessages;
    TNetConnection netExportListPr{QLatin1String(calls::exportModule)};
    ScreenState mState;
    ExportSelection mSelection;
    DbfTable tblU400;
    std::function<void()> mAfterServerWork;
};

} // namespace xpl
