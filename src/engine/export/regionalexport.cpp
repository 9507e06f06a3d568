#include "engine/export/regionalexport.h"

#include "engine/export/destinationlock.h"
#include "engine/export/tablereport.h"

#include "engine/export/templatecopy.h"
#include "engine/exportcontext.h"
#include "engine/transfer/packagetransfer.h"
#include "engine/transfer/safename.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "host/base/environment.h"
#include "platform/contract/exchangefields.h"
#include "platform/contract/packagepath.h"
#include "platform/dbf/posixfile.h"

#include <QDir>
#include <QFile>
#include <optional>
#include <span>
#include <utility>
#include <vector>

namespace xpl {

namespace {

// Runs a closing step when the scope is left, however it is left; the step never throws.
template <typename Step> class ClosingStep
{
public:
    explicit ClosingStep(Step step) : mStep(std::move(step)) {}
    ~ClosingStep()
    {
        try {
            mStep();
        } catch (...) {
            // A closing step must not replace the failure that is leaving the scope.
        }
    }
    ClosingStep(const ClosingStep &) = delete;
    ClosingStep &operator=(const ClosingStep &) = delete;

private:
    Step mStep;
};

// The message text with its one "%s" replaced by value.
QString formatted(const QString &text, const QString &value)
{
    QString result = text;
    const qsizetype at = result.indexOf(QLatin1String("%s"));
    if (at >= 0)
        result.replace(at, 2, value);
    return result;
}

// A text reply of the server; an error reply is reported and ends the action.
QString textReply(const ServerReply &reply)
{
    return QString::fromUtf8(CheckResultServ(reply, true, 0));
}

// The work folder of the package as the reply names it now; nothing when it names no safe folder.
void removeWorkFolder(const QString &packageReply)
{
    const QString key = packageKey(packageReply);
    if (unsafeFolderNameReason(key).isEmpty())
        Finaliza(WorkingDirectory() + key);
}

// Copies every row of cdsCopyaux into the open tblU400; fields are looked up once.
void copyRows(ExportContext &ctx)
{
    ClientDataSet &rows = ctx.cdsCopyaux;
    DbfTable &table = ctx.tblU400;
    if (rows.isEmpty())
        return; // the table was not opened
    // The fields of the regional package, each into the same-named field, in the package's order.
    const std::span<const ExchangeField> fields = regionalPackageFields();
    std::vector<int> sources(fields.size());
    std::vector<DbfField> targets(fields.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString name = fields[i].qName();
        sources[i] = rows.fieldIndex(name);
        if (sources[i] < 0)
            MensErro(QStringLiteral("O arquivo ListaPreco.xml recebido do servidor não tem o campo %1.\n"
                                    "Verifique a versão do servidor de aplicação.")
                         .arg(name),
                     true);
        targets[i] = table.field(name);
    }
    rows.first();
    while (!rows.eof()) {
        table.insert();
        for (std::size_t i = 0; i < fields.size(); ++i) {
            if (fields[i].isNumber())
                targets[i].setAsFloat(rows.valueAsFloat(sources[i]));
            else
                targets[i].setAsString(rows.valueAsString(sources[i]));
        }
        table.post();
        ++ctx.inQtdExportados;
        rows.next();
    }
}

// Copies the region's table into a folder per branch of the region.
void copyToBranches(ExportContext &ctx, const QString &region, const QString &regionFolder, int rows)
{
    ExportScreen &screen = ctx.screen;
    const QString tableName = ctx.tblU400.tableName();
    const QString regionTable = regionFolder + QLatin1Char('/') + tableName;
    TADOIBQuery &branches = ctx.qryFilial;
    branches.close();
    branches.paramByName(QStringLiteral("P_CDREGIAO")).setAsString(region);
    branches.open();
    branches.first();
    while (!branches.eof()) {
        const QString branch = branches.fieldAsString(QStringLiteral("CDFILIAL"));
        screen.setStatusText(formatted(ctx.msgPadrao.Msg(QStringLiteral("Exp_Filial")), branch));
        requireSafeFolderName(branch, QStringLiteral("o código da filial"));
        const QString branchFolder = regionFolder + QLatin1Char('/') + branch;
        const QString branchTable = branchFolder + QLatin1Char('/') + tableName;
        QDir().mkdir(branchFolder);
        // Replaces a table already there in one rename: the branch folder holds the old table or
        // the whole new one at every instant.
        dbfio::removeLeftoverWorkFiles(branchTable);
        if (const int error = dbfio::copyFileDurably(regionTable, branchTable))
            MensErro(QStringLiteral("Não foi possível copiar %1 para %2: %3")
                         .arg(QDir::toNativeSeparators(regionTable), QDir::toNativeSeparators(branchTable),
                              dbfio::systemReason(error)),
                     true);
        recordTableWritten(ctx, branchTable, rows);
        branches.next();
        screen.refreshMainWindow();
    }
}

// Fetches the region's package into cdsCopyaux, with the wait animation shown meanwhile.
void loadRegionRows(ExportContext &ctx, const QString &region)
{
    ExportScreen &screen = ctx.screen;
    screen.startWaitAnimation();
    ClosingStep stopAnimation([&screen] { screen.stopWaitAnimation(); });

    // The buyer selection goes twice by reference; the replies are written back in argument
    // order, so stComprador keeps what the server left in the second one.
    QString packageReply = textReply(ctx.netExportListPr.call(
        QStringLiteral("PreparaExporListPrGR"),
        {ServerArg::value(region),
         ServerArg::value(ctx.qryCentralCmp.fieldAsString(QStringLiteral("CDFILIAL"))),
         ServerArg::date(screen.date(ScreenControl::depDtInicial)),
         ServerArg::date(screen.date(ScreenControl::depDtFinal)), ServerArg::value(QStringLiteral("3")),
         ServerArg::ref(ctx.stComprador), ServerArg::ref(ctx.stComprador), ServerArg::ref(ctx.stLista)}));
    if (packageReply.left(4) == QLatin1String("ERRO"))
        MensErro(packageReply.mid(4), true);

    const QString access = textReply(
        ctx.netExportListPr.call(QStringLiteral("CompactaExpListaPr"), {ServerArg::ref(packageReply)}));
    if (access.left(8) == QLatin1String("ERRO_ZIP"))
        MensErroMsg(ctx.msgPadrao, QStringLiteral("ERRO_ZIP"), access.mid(8));

    // The work folder goes first on the way out, then the animation.
    ClosingStep removeFolder([&packageReply] { removeWorkFolder(packageReply); });
    GetTableDataFTP(ctx, access, packageReply);
    CheckResultServ(
        ctx.netExportListPr.call(QStringLiteral("FinalizaExpListaPr"), {ServerArg::ref(packageReply)}), true,
        0);
    ctx.cdsCopyaux.loadFromFile(packageWorkFolder(packageReply) + QLatin1Char('/') + packagePacketName(),
                                maxPacketBytes());
}

void exportRegion(ExportContext &ctx, const QString &exportFolder)
{
    ExportScreen &screen = ctx.screen;
    const QString region = ctx.qryRegiao_Lista.fieldAsString(QStringLiteral("CDREGIAO"));
    screen.setStatusText(formatted(ctx.msgPadrao.Msg(QStringLiteral("Exp_Regiao")), region));
    requireSafeFolderName(region, QStringLiteral("o código da região"));
    ctx.cdsCopyaux.close();
    loadRegionRows(ctx, region);

    const int rows = ctx.cdsCopyaux.recordCount();
    screen.setProgressPosition(0);
    screen.setProgressMaximum(rows);
    screen.refreshMainWindow();

    DbfTable &table = ctx.tblU400;
    const QString regionFolder = exportFolder + region;
    const QString regionTable = regionFolder + QLatin1Char('/') + table.tableName();
    // The region's folder may be another export's destination of its own: it is locked too.
    std::optional<DestinationLock> regionLock;
    if (rows > 0) {
        QDir().mkdir(regionFolder);
        regionLock.emplace(regionFolder);
        CopiaArquivos(ctx, table, regionFolder);
        table.setDatabaseName(regionFolder);
        table.open();
    }
    copyRows(ctx);
    table.close();
    if (rows > 0)
        reportTableWritten(ctx, table, regionTable, rows);

    if (rows > 0 && screen.copyToBranchesChecked())
        copyToBranches(ctx, region, regionFolder, rows);
}

} // namespace

void ExportarGR(ExportContext &ctx)
{
    ExportScreen &screen = ctx.screen;
    ctx.inQtdExportados = 0;
    QString exportFolder = screen.folderText();
    if (!exportFolder.endsWith(QLatin1Char('/')))
        exportFolder += QLatin1Char('/');
    if (ctx.idSisDos() != QLatin1String("3"))
        return;

    ClosingStep closeRows([&ctx] { ctx.cdsCopyaux.close(); });
    TADOIBQuery &regions = ctx.qryRegiao_Lista;
    regions.close();
    // A list of picked regions goes in P_CDREGIAO alone, the all marker in P_TCDREGIAO alone.
    regions.paramByName(QStringLiteral("P_CDREGIAO")).setAsString(ctx.stRegiao);
    regions.paramByName(QStringLiteral("P_TCDREGIAO")).setAsString(ctx.stRegiao);
    if (screen.regionListChecked())
        regions.paramByName(QStringLiteral("P_TCDREGIAO")).setAsString(QString());
    else
        regions.paramByName(QStringLiteral("P_CDREGIAO")).setAsString(QString());
    regions.open();
    regions.first();
    while (!regions.eof()) {
        exportRegion(ctx, exportFolder);
        regions.next();
        screen.setProgressPosition(screen.progressPosition() + 1);
        screen.refreshMainWindow();
    }
}

} // namespace xpl
