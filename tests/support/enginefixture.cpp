/*
 * Joins a signed-in demo world to an export context whose screen and dialogs are test doubles. The
 * constructor signs in, sets the dates and installs the callbacks, but leaves the context's server
 * unconnected. activate() makes that connection and loads the state, so tests that need either
 * call it first.
 */
#include "support/enginefixture.h"

#include "engine/messagetable.h"
#include "host/base/environment.h"
#include "host/base/session.h"

namespace xpl::test {

EngineFixture::EngineFixture(const Options &options)
    : DemoWorld(options), messages(exportaListaPrMessages()), ctx(screen, messages)
{
    openHost(dialogs);
    screen.folder = exportFolder();
    screen.initialDate = QDate(2026, 12, 1);
    screen.finalDate = QDate(2026, 12, 31);
    // The handler reads host, port and session when it is called, not when it is assigned.
    ctx.server().OnBeforeConnect = [](TNetConnection &connection) {
        connection.setHost(WebURL());
        connection.setPort(WebPort());
        connection.setSessionToken(WebSession());
    };
    // The screen's progress step: one position per row inserted into the output table.
    ctx.outputTable().setAfterInsert([this] {
        screen.setProgressPosition(screen.progressPosition() + 1);
        screen.refreshMainWindow();
    });
}

void EngineFixture::activate()
{
    // Connecting comes first because the state is loaded through this server.
    ctx.server().connect();
    ctx.state().load(ctx.server());
    ctx.selection().stRegiao = QStringLiteral("T");
    ctx.selection().stComprador = QStringLiteral("T");
}

} // namespace xpl::test
