#include "engine/export/exportcommand.h"

#include "engine/export/destinationlock.h"
#include "engine/export/directexport.h"
#include "engine/export/exportchecks.h"
#include "engine/export/regionalexport.h"
#include "engine/export/templatecopy.h"
#include "engine/exportcontext.h"
#include "host/base/abort.h"
#include "host/base/environment.h"
#include "host/base/exportconfig.h"

namespace xpl {

namespace {

// The result dialogs: the text, confirmation type, one OK button.
void showResult(ExportContext &ctx, const char *key)
{
    DialogService::instance().message(ctx.msgPadrao.Msg(QLatin1String(key)), MessageType::Confirmation,
                                      MessageButton::Ok, 0);
}

void findCentralBranch(ExportContext &ctx)
{
    TADOIBQuery &query = ctx.qryCentralCmp;
    query.close();
    query.paramByName(QStringLiteral("P_CDFILIAL")).setAsString(FiliProc());
    query.open();
}

void putProgressAtRest(ExportScreen &screen)
{
    screen.setProgressPosition(0);
    screen.repaintProgress();
    screen.setStatusText({});
}

} // namespace

void ExportCommand(ExportContext &ctx)
{
    ExportScreen &screen = ctx.screen;
    ctx.inQtdExportados = 1;
    CheckExportInput(ctx);
    if (ctx.msgPadrao.ShowMsg(QStringLiteral("Conf"), MessageType::Confirmation,
                              MessageButton::Yes | MessageButton::No, 0) != ModalResult::Yes)
        return;

    // One export per destination: held until the command ends, the result written.
    const DestinationLock lock(screen.folderText());
    // Before the guarded section: nothing is shown yet, so a failure needs no reset.
    CopiaArquivos(ctx, ctx.tblU400, screen.folderText());

    try {
        screen.setWaitPanelVisible(true);
        screen.refreshMainWindow();
        screen.clearErrorList();
        findCentralBranch(ctx);
        if (ctx.idSisDos() == QLatin1String("3"))
            ExportarGR(ctx);
        else
            ExportarDireto(ctx);
        screen.setWaitPanelVisible(false);

        if (ctx.inQtdExportados == 0)
            MensErro(ctx.msgPadrao.Msg(QStringLiteral("NaoExporta")), true);
        if (screen.errorLineCount() > 0) {
            showResult(ctx, "ExportaOkComErro");
        } else {
            ExportaArqConfig(screen.folderText(), ctx.idSisDos(), ctx.netExportListPr);
            showResult(ctx, "ExportaOk");
        }
    } catch (...) {
        putProgressAtRest(screen);
        // The failure being reported matters more than one of closing: the table stays a valid
        // file with the rows of its last good flush either way.
        try {
            ctx.tblU400.close();
        } catch (const std::exception &) {
        }
        screen.setWaitPanelVisible(false);
        screen.refreshMainWindow();
        throw;
    }
    putProgressAtRest(screen);
    screen.setWaitPanelVisible(false);
    screen.refreshMainWindow();
}

} // namespace xpl
