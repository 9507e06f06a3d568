#include "engine/export/exportcommand.h"

#include "engine/export/destinationlock.h"
#include "engine/export/directexport.h"
#include "engine/export/exportchecks.h"
#include "engine/export/regionalexport.h"
#include "engine/export/tablereport.h"
#include "engine/export/templatecopy.h"
#include "engine/exportcontext.h"
#include "engine/exportrun.h"
#include "engine/fielddecl.h"
#include "engine/selection/inputchecks.h"
#include "host/base/abort.h"
#include "host/base/environment.h"
#include "host/base/exportconfig.h"
#include "platform/sql/adoibquery.h"

#include <QElapsedTimer>

namespace xpl {

namespace {

// The result dialogs: the text, confirmation type, one OK button. The result keeps the ending.
void showResult(const ExportRun &run, ExportOutcome outcome, const char *key)
{
    ExportResult &result = run.result();
    result.outcome = outcome;
    result.messageKey = QLatin1String(key);
    result.message = run.msg(result.messageKey);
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

// The central purchasing branch of the user's branch (CDFILIAL): its own code when it buys for
// itself.
void declareCentralBranchQuery(TADOIBQuery &query)
{
    using decl::lines;
    const QStringList centralGeneric = lines({
        "SELECT",
        "  CAST(NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS VARCHAR(4))  AS CDFILIAL,",
        "  FIL.NMFILIAL        AS NMFILIAL_CENTRAL",
        "FROM",
        "  FILIAL FIL,",
        "  FILIAL",
        "WHERE",
        "  FILIAL.CDFILIAL = :P_CDFILIAL      AND",
        "  NVLSTR(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FIL.CDFILIAL ",
    });
    query.SQL = centralGeneric;
    query.SQL_IB = centralGeneric;
    query.SQL_ORACLE = lines({
        "SELECT",
        "  NVL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS CDFILIAL,",
        "  FIL.NMFILIAL        AS NMFILIAL_CENTRAL",
        "FROM",
        "  FILIAL FIL,",
        "  FILIAL",
        "WHERE",
        "  FILIAL.CDFILIAL = :P_CDFILIAL      AND",
        "  NVL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FIL.CDFILIAL ",
    });
    query.SQL_MSSQL = lines({
        "SELECT",
        "  ISNULL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) AS CDFILIAL,",
        "  FIL.NMFILIAL        AS NMFILIAL_CENTRAL",
        "FROM",
        "  FILIAL FIL,",
        "  FILIAL",
        "WHERE",
        "  FILIAL.CDFILIAL = :P_CDFILIAL      AND",
        "  ISNULL(FILIAL.CDFILCENTCMP, FILIAL.CDFILIAL) = FIL.CDFILIAL ",
    });
    query.setDeclaredFields({decl::text("CDFILIAL", 2000), decl::text("NMFILIAL_CENTRAL", 30)});
}

} // namespace

void openCentralBranch(TADOIBQuery &query)
{
    declareCentralBranchQuery(query);
    query.close();
    query.paramByName(QStringLiteral("P_CDFILIAL")).setAsString(FiliProc());
    query.open();
}

namespace {

void putProgressAtRest(ExportScreen &screen)
{
    screen.setProgressPosition(0);
    screen.repaintProgress();
    screen.setStatusText({});
}

} // namespace

namespace {

void runCommand(ExportContext &ctx, const ExportRun &run)
{
    ExportScreen &screen = run.screen();
    const TMessages &messages = run.messages();
    TNetConnection &server = ctx.server();
    DbfTable &table = ctx.outputTable();
    CheckExportInput(screen, messages, ctx.selection(), ctx.state(), server);
    if (messages.ShowMsg(QStringLiteral("Conf"), MessageType::Confirmation,
                         MessageButton::Yes | MessageButton::No, 0) != ModalResult::Yes) {
        run.result().outcome = ExportOutcome::Declined;
        return;
    }

    // One export per destination: held until the command ends, the result written.
    const DestinationLock lock(screen.folderText());
    // Before the guarded section: nothing is shown yet, so a failure needs no reset.
    CopiaArquivos(screen, messages, server, table, screen.folderText());

    try {
        screen.setWaitPanelVisible(true);
        screen.refreshMainWindow();
        screen.clearErrorList();
        TADOIBQuery qryCentralCmp(QStringLiteral("qryCentralCmp"));
        openCentralBranch(qryCentralCmp);
        run.result().regional = ctx.state().regional();
        // Rows exported: the regional export counts them; a direct export that returns wrote some.
        qint32 inQtdExportados = 1;
        if (run.result().regional)
            inQtdExportados = ExportarGR(run, server, ctx.selection(), qryCentralCmp, table);
        else
            ExportarDireto(run, server, ctx.selection(), qryCentralCmp, table,
                           [&ctx] { ctx.serverWorkDone(); });
        screen.setWaitPanelVisible(false);

        if (inQtdExportados == 0)
            MensErroMsg(messages, QStringLiteral("NaoExporta"));
        if (screen.errorLineCount() > 0) {
            showResult(run, ExportOutcome::ExportedWithRejections, "ExportaOkComErro");
        } else {
            ExportaArqConfig(screen.folderText(), ctx.state().idSisDos(), server);
            run.result().configurationWritten = true;
            showResult(run, ExportOutcome::Exported, "ExportaOk");
        }
    } catch (...) {
        putProgressAtRest(screen);
        // A table the failure interrupted keeps its posted rows: it counts as written with them.
        // The failure being reported matters more than one of closing: the table stays a valid
        // file with the rows of its last good flush either way.
        if (table.isOpen()) {
            const QString path = table.filePath();
            const qint64 posted = table.recordCount();
            try {
                table.close();
                run.tableWritten(path, static_cast<int>(posted));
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
    ExportResult result;
    const ExportRun run(ctx.screen(), ctx.messages(), result);
    try {
        runCommand(ctx, run);
    } catch (...) {
        recordFailure(result, std::current_exception());
    }
    result.durationMs = clock.elapsed();
    return result;
}

} // namespace xpl
