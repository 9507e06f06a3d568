#include "engine/export/exportcommand.h"

#include "engine/export/destinationlock.h"
#include "engine/export/directexport.h"
#include "engine/export/exportchecks.h"
#include "engine/export/regionalexport.h"
#include "engine/export/tablereport.h"
#include "engine/export/templatecopy.h"
#include "engine/exportcontext.h"
#include "engine/selection/inputchecks.h"
#include "host/base/abort.h"
#include "host/base/environment.h"
#include "host/base/exportconfig.h"

#include <QElapsedTimer>

namespace xpl {

namespace {

// The result dialogs: the text, confirmation type, one OK button. The result keeps the ending.
void showResult(ExportContext &ctx, ExportOutcome outcome, const char *key)
{
    ExportResult &result = ctx.exportResult;
    result.outcome = outcome;
    result.messageKey = QLatin1String(key);
    result.message = ctx.msgPadrao.Msg(result.messageKey);
    DialogService::instance().message(result.message, MessageType::Confirmation, MessageButton::Ok, 0);
}

// The keys whose abort means the user's input was refused: the six checks, the date edits' own
// check and the template folder named as the destination.
bool isInputRefusal(const QString &key)
{
    static const char *const keys[] = {"Regiao_Deve",    "DtIni_Deve",  "DtIni_Me", "DtFin_Deve",
                                       "Comp_N_Inf",     "Lista_N_Inf", "Dir_Deve", "Dir_Inv",
                                       kDateEditRefusal, kFolderIsFile, "DIR_N"};
    for (const char *candidate : keys)
        if (key.compare(QLatin1String(candidate), Qt::CaseInsensitive) == 0)
            return true;
    return false;
}

// Keeps what ended the command: the failure itself, the message it showed and what kind of
// ending that was.
void recordFailure(ExportResult &result, std::exception_ptr failure)
{
    result.failure = failure;
    // Whatever the command had reached (a result dialog that could not be shown) is not how it ended.
    result.messageKey.clear();
    result.message.clear();
    try {
        std::rethrow_exception(failure);
    } catch (const EAbort &abort) {
        result.messageKey = abort.key();
        result.message = abort.text();
    } catch (const std::exception &error) {
        result.message = exceptionText(error);
    } catch (...) {
    }
    if (result.messageKey.compare(QLatin1String("NaoExporta"), Qt::CaseInsensitive) == 0)
        result.outcome = ExportOutcome::NothingToExport;
    else if (isInputRefusal(result.messageKey))
        result.outcome = ExportOutcome::InputRejected;
    else
        result.outcome = ExportOutcome::Failed;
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

namespace {

void runCommand(ExportContext &ctx)
{
    ExportScreen &screen = ctx.screen;
    ctx.inQtdExportados = 1;
    CheckExportInput(ctx);
    if (ctx.msgPadrao.ShowMsg(QStringLiteral("Conf"), MessageType::Confirmation,
                              MessageButton::Yes | MessageButton::No, 0) != ModalResult::Yes) {
        ctx.exportResult.outcome = ExportOutcome::Declined;
        return;
    }

    // One export per destination: held until the command ends, the result written.
    const DestinationLock lock(screen.folderText());
    // Before the guarded section: nothing is shown yet, so a failure needs no reset.
    CopiaArquivos(ctx, ctx.tblU400, screen.folderText());

    try {
        screen.setWaitPanelVisible(true);
        screen.refreshMainWindow();
        screen.clearErrorList();
        findCentralBranch(ctx);
        ctx.exportResult.regional = ctx.idSisDos() == QLatin1String("3");
        if (ctx.exportResult.regional)
            ExportarGR(ctx);
        else
            ExportarDireto(ctx);
        screen.setWaitPanelVisible(false);

        if (ctx.inQtdExportados == 0)
            MensErroMsg(ctx.msgPadrao, QStringLiteral("NaoExporta"));
        if (screen.errorLineCount() > 0) {
            showResult(ctx, ExportOutcome::ExportedWithRejections, "ExportaOkComErro");
        } else {
            ExportaArqConfig(screen.folderText(), ctx.idSisDos(), ctx.netExportListPr);
            ctx.exportResult.configurationWritten = true;
            showResult(ctx, ExportOutcome::Exported, "ExportaOk");
        }
    } catch (...) {
        putProgressAtRest(screen);
        // A table the failure interrupted keeps its posted rows: it counts as written with them.
        // The failure being reported matters more than one of closing: the table stays a valid
        // file with the rows of its last good flush either way.
        DbfTable &table = ctx.tblU400;
        if (table.isOpen()) {
            const QString path = table.filePath();
            const qint64 posted = table.recordCount();
            try {
                table.close();
                recordTableWritten(ctx, path, static_cast<int>(posted));
            } catch (const std::exception &) {
            }
        }
        screen.setWaitPanelVisible(false);
        screen.refreshMainWindow();
        throw;
    }
    putProgressAtRest(screen);
    screen.setWaitPanelVisible(false);
    screen.refreshMainWindow();
}

} // namespace

ExportResult ExportCommand(ExportContext &ctx)
{
    QElapsedTimer clock;
    clock.start();
    ctx.exportResult = {};
    try {
        runCommand(ctx);
    } catch (...) {
        recordFailure(ctx.exportResult, std::current_exception());
    }
    ctx.exportResult.durationMs = clock.elapsed();
    return ctx.exportResult;
}

} // namespace xpl
