#include "support/enginefixture.h"

#include "engine/messagetable.h"
#include "host/base/checkresult.h"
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
    ctx.netExportListPr.OnBeforeConnect = [](TNetConnection &connection) {
        connection.setHost(WebURL());
        connection.setPort(WebPort());
        connection.setSessionToken(WebSession());
    };
    // The screen's progress step: one position per row inserted into the output table.
    ctx.tblU400.setAfterInsert([this] {
        screen.setProgressPosition(screen.progressPosition() + 1);
        screen.refreshMainWindow();
    });
}

void EngineFixture::activate()
{
    ctx.netExportListPr.connect();
    ctx.cdsParamGeral.loadFromPacket(CheckResultServ(
        ctx.netExportListPr.call(QStringLiteral("GetParamGeral"), {ServerArg::value(QString())}), true, 0));
    ctx.cdsDiretorios.loadFromPacket(
        CheckResultServ(ctx.netExportListPr.call(QStringLiteral("GetDiretorios"),
                                                 {ServerArg::value(ExportContext::screenCode())}),
                        true, 0));
    ctx.stRegiao = QStringLiteral("T");
    ctx.stComprador = QStringLiteral("T");
}

} // namespace xpl::test
