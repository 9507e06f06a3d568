#include "engine/export/regionalexport.h"

#include "engine/export/destinationlock.h"
#include "engine/export/tablereport.h"

#include "engine/export/templatecopy.h"
#include "engine/exportrun.h"
#include "engine/exportselection.h"
#include "engine/fielddecl.h"
#include "engine/transfer/packagetransfer.h"
#include "engine/transfer/safename.h"
#include "engine/transfer/workfolderclaim.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "host/base/environment.h"
#include "platform/contract/exchangefields.h"
#include "platform/contract/packagepath.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/posixfile.h"
#include "platform/ftp/ftpclient.h"
#include "platform/net/servercall.h"
#include "platform/sql/adoibquery.h"

#include "platform/core/uiwait.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <memory>
#include <optional>
#include <span>
#include <thread>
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

// What the regional export works with: the parts of the command it was given, and the data set,
// queries and FTP client of its own.
struct RegionalJob
{
    RegionalJob(const ExportRun &run, TNetConnection &server, ExportSelection &selection,
                const TADOIBQuery &centralBranch, DbfTable &table)
        : run(run), server(server), selection(selection), centralBranch(centralBranch), table(table)
    {
    }
    RegionalJob(const RegionalJob &) = delete;
    RegionalJob &operator=(const RegionalJob &) = delete;

    const ExportRun &run;
    TNetConnection &server;
    ExportSelection &selection;
    const TADOIBQuery &centralBranch;
    DbfTable &table;
    ClientDataSet cdsCopyaux{QStringLiteral("cdsCopyaux")};
    TADOIBQuery qryRegiao_Lista{QStringLiteral("qryRegiao_Lista")};
    TADOIBQuery qryFilial{QStringLiteral("qryFilial")};
    FtpClient FTP;
    // Rows written into the region tables.
    qint32 inQtdExportados = 0;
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
void copyRows(RegionalJob &job)
{
    ClientDataSet &rows = job.cdsCopyaux;
    DbfTable &table = job.table;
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
        ++job.inQtdExportados;
        rows.next();
    }
}

// Copies the region's table into a folder per branch of the region.
void copyToBranches(RegionalJob &job, const QString &region, const QString &regionFolder, int rows)
{
    ExportScreen &screen = job.run.screen();
    const QString tableName = job.table.tableName();
    const QString regionTable = regionFolder + QLatin1Char('/') + tableName;
    TADOIBQuery &branches = job.qryFilial;
    branches.close();
    branches.paramByName(QStringLiteral("P_CDREGIAO")).setAsString(region);
    branches.open();
    branches.first();
    while (!branches.eof()) {
        const QString branch = branches.fieldAsString(QStringLiteral("CDFILIAL"));
        screen.setStatusText(formatted(job.run.msg(QStringLiteral("Exp_Filial")), branch));
        requireSafeFolderName(branch, QStringLiteral("o código da filial"));
        const QString branchFolder = regionFolder + QLatin1Char('/') + branch;
        const QString branchTable = branchFolder + QLatin1Char('/') + tableName;
        QDir().mkdir(branchFolder);
        // Replaces a table already there in one rename: the branch folder holds the old table or
        // the whole new one at every instant. An export configuration file left there by a direct
        // export into the folder goes first, as before the direct export's own copy.
        removeExportConfig(branchFolder);
        dbfio::removeLeftoverWorkFiles(branchTable);
        if (const int error = dbfio::copyFileDurably(regionTable, branchTable))
            MensErro(QStringLiteral("Não foi possível copiar %1 para %2: %3")
                         .arg(QDir::toNativeSeparators(regionTable), QDir::toNativeSeparators(branchTable),
                              dbfio::systemReason(error)),
                     true);
        job.run.tableWritten(branchTable, rows);
        branches.next();
        screen.refreshMainWindow();
    }
}

// PreparaExporListPrGR for region on net. The buyer selection goes twice by reference; the
// replies are written back in argument order, so buyers keeps what the server left in the second.
ServerReply preparePackage(TNetConnection &net, const QString &region, const QString &centralBranch,
                           const QDate &initial, const QDate &final, QString &buyers, QString &lists)
{
    return callServer(net, calls::PreparaExporListPrGR,
                      {ServerArg::value(region), ServerArg::value(centralBranch), ServerArg::date(initial),
                       ServerArg::date(final), ServerArg::value(QStringLiteral("3")), ServerArg::ref(buyers),
                       ServerArg::ref(buyers), ServerArg::ref(lists)});
}

// A region's package made by the server: the package reply as CompactaExpListaPr left it, the FTP
// access string, and the selections as PreparaExporListPrGR left them.
struct ReadyPackage
{
    QString region;
    QString packageReply;
    QString access;
    QString buyers;
    QString lists;
};

// Has the server prepare and pack the next region's package, on a connection of its own and a
// thread of its own, while the screen fetches and writes the current region. Only a package made
// without any failure is kept; for any other the region's calls are simply made again at its turn,
// so every message, question and status text comes where and as it comes without the lead (a
// failure of the lead, e.g. the user's quota still holding the current package, shows nothing).
// A package never taken is finished on the server when the export ends, however it ends.
class PackageAhead
{
public:
    explicit PackageAhead(RegionalJob &job) : mJob(job) {}
    // Also on a failure's way out: the helper's call may still run, so it is waited for with the
    // windows painted.
    ~PackageAhead()
    {
        if (mThread.joinable()) {
            try {
                uiWait([this] { mThread.join(); });
            } catch (...) {
                // A wait refused (one is already running): join plainly.
            }
            if (mThread.joinable())
                mThread.join();
        }
        if (mReady)
            finish(mReady->packageReply);
    }
    PackageAhead(const PackageAhead &) = delete;
    PackageAhead &operator=(const PackageAhead &) = delete;

    // Starts making region's package with the selections as they stand now.
    void start(const QString &region)
    {
        discard();
        if (!mNet) {
            TNetConnection &main = mJob.server;
            mNet = std::make_unique<TNetConnection>(main.serverName());
            mNet->ThrowException = false;
            // Pointed at the server here, on the screen's thread, where the settings are read.
            if (main.OnBeforeConnect) {
                main.OnBeforeConnect(*mNet);
            } else {
                mNet->setHost(main.host());
                mNet->setPort(main.port());
                mNet->setSessionToken(main.sessionToken());
            }
        }
        ExportScreen &screen = mJob.run.screen();
        mThread = std::thread(
            &PackageAhead::make, this, region, mJob.centralBranch.fieldAsString(QStringLiteral("CDFILIAL")),
            screen.date(ScreenControl::depDtInicial), screen.date(ScreenControl::depDtFinal),
            mJob.selection.stComprador, mJob.selection.stLista);
    }

    // Region's package when it was made ahead and without failure; waits for it with the windows
    // painted. Nothing: the region's calls are to be made now.
    std::optional<ReadyPackage> take(const QString &region)
    {
        if (mThread.joinable())
            uiWait([this] { mThread.join(); });
        std::optional<ReadyPackage> ready = std::exchange(mReady, std::nullopt);
        if (ready && ready->region != region) {
            finish(ready->packageReply);
            ready.reset();
        }
        return ready;
    }

private:
    // On the helper thread: the two server calls of a package, touching nothing of the screen.
    void make(QString region, QString centralBranch, QDate initial, QDate final, QString buyers,
              QString lists)
    {
        QString packageReply;
        try {
            const ServerReply prepared =
                preparePackage(*mNet, region, centralBranch, initial, final, buyers, lists);
            if (!prepared.ok || calls::hasPrefix(prepared.text(), calls::replyError))
                return;
            packageReply = prepared.text();
            const ServerReply packed =
                callServer(*mNet, calls::CompactaExpListaPr, {ServerArg::ref(packageReply)});
            if (!packed.ok || calls::hasPrefix(packed.text(), calls::replyError)) {
                finish(packageReply);
                return;
            }
            mReady = ReadyPackage{region, packageReply, packed.text(), buyers, lists};
        } catch (...) {
            if (!packageReply.isEmpty())
                finish(packageReply);
        }
    }

    // Waits for a package being made and finishes one not taken.
    void discard()
    {
        if (mThread.joinable())
            uiWait([this] { mThread.join(); });
        if (mReady)
            finish(std::exchange(mReady, std::nullopt)->packageReply);
    }

    // Removes a package from the server; what fails here is left to the server's clean-up of
    // abandoned packages, since nothing the user did depends on it.
    void finish(QString packageReply) noexcept
    {
        try {
            callServer(*mNet, calls::FinalizaExpListaPr, {ServerArg::ref(packageReply)});
        } catch (...) {
        }
    }

    RegionalJob &mJob;
    std::unique_ptr<TNetConnection> mNet;
    std::thread mThread;
    // Written by the helper thread only, read after it has been joined.
    std::optional<ReadyPackage> mReady;
};

// Fetches the region's package into cdsCopyaux, with the wait animation shown meanwhile; once the
// package is ready on the server, nextRegion's (when not empty) is made ahead.
void loadRegionRows(RegionalJob &job, PackageAhead &ahead, const QString &region, const QString &nextRegion)
{
    ExportScreen &screen = job.run.screen();
    screen.startWaitAnimation();
    ClosingStep stopAnimation([&screen] { screen.stopWaitAnimation(); });

    QString packageReply;
    QString access;
    if (std::optional<ReadyPackage> ready = ahead.take(region)) {
        job.selection.stComprador = ready->buyers;
        job.selection.stLista = ready->lists;
        packageReply = ready->packageReply;
        access = ready->access;
    } else {
        packageReply = textReply(
            preparePackage(job.server, region, job.centralBranch.fieldAsString(QStringLiteral("CDFILIAL")),
                           screen.date(ScreenControl::depDtInicial), screen.date(ScreenControl::depDtFinal),
                           job.selection.stComprador, job.selection.stLista));
        if (calls::hasPrefix(packageReply, calls::replyError))
            MensErro(calls::afterPrefix(packageReply, calls::replyError), true);

        access = textReply(callServer(job.server, calls::CompactaExpListaPr, {ServerArg::ref(packageReply)}));
        // The message of a packing failure is the one under the prefix's own key.
        if (calls::hasPrefix(access, calls::replyZipError))
            MensErroMsg(job.run.messages(), QLatin1String(calls::replyZipError),
                        calls::afterPrefix(access, calls::replyZipError));
    }
    if (!nextRegion.isEmpty())
        ahead.start(nextRegion);

    // The work folder goes first on the way out, then the animation.
    ClosingStep removeFolder([&packageReply] { removeWorkFolder(packageReply); });
    GetTableDataFTP(job.FTP, job.run.messages(), access, packageReply);
    CheckResultServ(callServer(job.server, calls::FinalizaExpListaPr, {ServerArg::ref(packageReply)}), true,
                    0);
    job.cdsCopyaux.loadFromFile(packageWorkFolder(packageReply) + QLatin1Char('/') + packagePacketName(),
                                maxPacketBytes());
}

void exportRegion(RegionalJob &job, PackageAhead &ahead, const QString &exportFolder,
                  const QString &nextRegion)
{
    ExportScreen &screen = job.run.screen();
    const QString region = job.qryRegiao_Lista.fieldAsString(QStringLiteral("CDREGIAO"));
    screen.setStatusText(formatted(job.run.msg(QStringLiteral("Exp_Regiao")), region));
    requireSafeFolderName(region, QStringLiteral("o código da região"));
    job.cdsCopyaux.close();
    loadRegionRows(job, ahead, region, nextRegion);

    const int rows = job.cdsCopyaux.recordCount();
    screen.setProgressPosition(0);
    screen.setProgressMaximum(rows);
    screen.refreshMainWindow();

    DbfTable &table = job.table;
    const QString regionFolder = exportFolder + region;
    const QString regionTable = regionFolder + QLatin1Char('/') + table.tableName();
    // The region's folder may be another export's destination of its own: it is locked too.
    std::optional<DestinationLock> regionLock;
    if (rows > 0) {
        QDir().mkdir(regionFolder);
        regionLock.emplace(regionFolder);
        CopiaArquivos(job.run.screen(), job.run.messages(), job.server, table, regionFolder);
        table.setDatabaseName(regionFolder);
        table.open();
    }
    copyRows(job);
    table.close();
    if (rows > 0)
        reportTableWritten(job.run, table, regionTable, rows);

    if (rows > 0 && screen.copyToBranchesChecked())
        copyToBranches(job, region, regionFolder, rows);
}

void exportRegions(RegionalJob &job)
{
    ExportScreen &screen = job.run.screen();
    QString exportFolder = screen.folderText();
    if (!exportFolder.endsWith(QLatin1Char('/')))
        exportFolder += QLatin1Char('/');
    // Package folders a killed export left in the work folder go now, unless another export of
    // this user is running.
    const WorkFolderClaim workFolder;

    ClosingStep closeRows([&job] { job.cdsCopyaux.close(); });
    TADOIBQuery &regions = job.qryRegiao_Lista;
    regions.close();
    // A list of picked regions goes in P_CDREGIAO alone, the all marker in P_TCDREGIAO alone.
    regions.paramByName(QStringLiteral("P_CDREGIAO")).setAsString(job.selection.stRegiao);
    regions.paramByName(QStringLiteral("P_TCDREGIAO")).setAsString(job.selection.stRegiao);
    if (screen.regionListChecked())
        regions.paramByName(QStringLiteral("P_TCDREGIAO")).setAsString(QString());
    else
        regions.paramByName(QStringLiteral("P_CDREGIAO")).setAsString(QString());
    regions.open();
    // The region codes in the query's order, so the next region's package can be made ahead; a
    // code that would not pass as a folder name gets no lead and fails at its turn as before.
    QStringList codes;
    for (regions.first(); !regions.eof(); regions.next())
        codes << regions.fieldAsString(QStringLiteral("CDREGIAO"));
    // Declared after closeRows: a package made ahead and never taken is finished before the rows close.
    PackageAhead ahead(job);
    regions.first();
    for (qsizetype index = 0; !regions.eof(); ++index) {
        QString next = index + 1 < codes.size() ? codes[index + 1] : QString();
        if (!unsafeFolderNameReason(next).isEmpty())
            next.clear();
        exportRegion(job, ahead, exportFolder, next);
        regions.next();
        screen.setProgressPosition(screen.progressPosition() + 1);
        screen.refreshMainWindow();
    }
}

} // namespace

void declareRegionListQuery(TADOIBQuery &query)
{
    // A picked code is found as a whole key: quoted, its quotes doubled and set off by commas, as
    // the key list writes it, inside the key list set off by commas ("SUL" is not "SU"). This is
    // exact for every code without a comma; a code holding one might also be found inside a
    // picked key that holds commas.
    const QStringList generic = decl::lines({
        "SELECT",
        "  DISTINCT CDREGIAO",
        "FROM",
        "  FILIAL,",
        "  PARAM(:P_CDREGIAO) P_CDREGIAO",
        "WHERE",
        "   ((INSTR(',' || P_CDREGIAO.PARAM || ',', ',''' || REPLACE(CDREGIAO, '''', '''''') || ''',') <> 0) "
        "OR (:P_TCDREGIAO = 'T')) AND",
        "   CDREGIAO IS NOT NULL",
    });
    query.SQL = generic;
    query.SQL_IB = generic;
    query.SQL_ORACLE = decl::lines({
        "SELECT",
        "  DISTINCT CDREGIAO",
        "FROM",
        "  FILIAL",
        "WHERE",
        "   ((INSTR(',' || :P_CDREGIAO || ',', ',''' || REPLACE(CDREGIAO, '''', '''''') || ''',') <> 0) "
        "OR (:P_TCDREGIAO = 'T')) AND",
        "   CDREGIAO IS NOT NULL",
    });
    query.SQL_MSSQL = decl::lines({
        "SELECT",
        "  DISTINCT CDREGIAO",
        "FROM",
        "  FILIAL",
        "WHERE",
        "   ((CHARINDEX(',''' + REPLACE(CDREGIAO, '''', '''''') + ''',', ',' + :P_CDREGIAO + ',') <> 0) "
        "OR (:P_TCDREGIAO = 'T')) AND",
        "   CDREGIAO IS NOT NULL",
    });
    query.setDeclaredFields({decl::text("CDREGIAO", 3)});
}

qint32 ExportarGR(const ExportRun &run, TNetConnection &server, ExportSelection &selection,
                  const TADOIBQuery &centralBranch, DbfTable &table)
{
    RegionalJob job(run, server, selection, centralBranch, table);
    declareRegionListQuery(job.qryRegiao_Lista);
    job.qryFilial.SQL =
        decl::lines({"SELECT", "  CDFILIAL", "FROM", "  FILIAL", "WHERE", "  CDREGIAO = :P_CDREGIAO"});
    FieldDef branch = decl::text("CDFILIAL", 4);
    branch.required = true;
    job.qryFilial.setDeclaredFields({branch});
    exportRegions(job);
    return job.inQtdExportados;
}

} // namespace xpl
