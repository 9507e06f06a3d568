// Times the regional export against a running application server and FTP server:
//   xplbench_regional --settings host.ini --folder <export folder> --regions R01,R02,... [--rounds 3]
// Each round makes two passes over the same regions:
//  1. phase by phase, as the export fetches a region's rows: server preparation
//     (PreparaExporListPrGR + CompactaExpListaPr), FTP transfer, unpack, the server's clean-up
//     (FinalizaExpListaPr) and the load of ListaPreco.xml, each timed alone;
//  2. the whole ExportarGR with branch copies, split per region at the screen calls it makes
//     (the wait animation stops once the rows are loaded, a table is reported once written).
// Every figure is the fastest of the rounds, which keeps other load on the machine out of the small
// per-region times. Prints a table per region, the totals, the ratio (transfer + unpack + load) / table
// writing and the client's peak memory. Nothing is asserted.
#include "engine/export/exportcommand.h"
#include "engine/export/regionalexport.h"
#include "engine/export/templatecopy.h"
#include "engine/exportcontext.h"
#include "engine/exportrun.h"
#include "engine/messagetable.h"
#include "engine/transfer/packagetransfer.h"
#include "host/base/checkresult.h"
#include "host/base/dbgeral.h"
#include "host/base/environment.h"
#include "host/base/session.h"
#include "platform/contract/ftpaccess.h"
#include "platform/contract/keylist.h"
#include "platform/contract/packagepath.h"
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/dataset/clientdataset.h"
#include "platform/ftp/ftpclient.h"
#include "platform/sql/adoibquery.h"
#include "platform/zip/zipextractor.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <algorithm>
#include <array>
#include <cstdio>
#include <sys/resource.h>
#include <vector>

using namespace xpl;

namespace {

// Seconds since the timer started, as a double.
double seconds(const QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// The moments of one region inside ExportarGR, in seconds from the pass's start.
struct RegionMarks
{
    double start = 0;         // wait animation started: the server calls begin
    double loaded = -1;       // wait animation stopped: rows are in cdsCopyaux
    double tableWritten = -1; // the region's own table was reported
    double lastBranch = -1;   // the last branch copy was reported
    int branchCopies = 0;
};

// A screen with nothing to show: the generated lists' period, the picked regions, every buyer and
// list, branch copies on. It records when ExportarGR reaches each step of a region.
class BenchScreen final : public ExportScreen
{
public:
    QString folder;
    std::vector<RegionMarks> marks;
    QElapsedTimer clock;

    QString folderText() const override { return folder; }
    QString dateText(ScreenControl c) const override
    {
        return date(c).toString(QStringLiteral("dd/MM/yyyy"));
    }
    QDate date(ScreenControl c) const override
    {
        return c == ScreenControl::depDtInicial ? QDate(2030, 1, 1) : QDate(2030, 12, 31);
    }
    void checkValidDate(ScreenControl) override {}
    bool regionListChecked() const override { return true; }
    bool buyerListChecked() const override { return false; }
    bool priceListListChecked() const override { return false; }
    bool copyToBranchesChecked() const override { return true; }
    void setFocus(ScreenControl) override {}
    void setStatusText(const QString &) override {}
    void setProgressMaximum(int) override {}
    void setProgressPosition(int p) override { mPosition = p; }
    int progressPosition() const override { return mPosition; }
    void repaintProgress() override {}
    void setWaitPanelVisible(bool) override {}
    void startWaitAnimation() override
    {
        if (!clock.isValid())
            return;
        marks.push_back({});
        marks.back().start = seconds(clock);
    }
    void stopWaitAnimation() override
    {
        if (!marks.empty())
            marks.back().loaded = seconds(clock);
    }
    void refreshMainWindow() override {}
    void clearErrorList() override { mErrors = 0; }
    void appendErrorLine(const QString &) override { ++mErrors; }
    int errorLineCount() const override { return mErrors; }
    void selectErrorLine(int) override {}
    void repaintErrorList() override {}
    void tableWritten(const QString &, int) override
    {
        if (marks.empty())
            return;
        RegionMarks &m = marks.back();
        const double now = seconds(clock);
        if (m.tableWritten < 0) {
            m.tableWritten = now;
        } else {
            m.lastBranch = now;
            ++m.branchCopies;
        }
    }

private:
    int mPosition = 0;
    int mErrors = 0;
};

// The phases of one region fetched step by step.
struct RegionPhases
{
    QString region;
    double prepare = 0;  // PreparaExporListPrGR + CompactaExpListaPr
    double pack = 0;     // CompactaExpListaPr alone (part of prepare)
    double transfer = 0; // FTP connect, download, disconnect
    double unpack = 0;   // ZipExtractor::extract
    double finish = 0;   // FinalizaExpListaPr
    double load = 0;     // cdsCopyaux.loadFromFile
    qint64 archiveBytes = 0;
    qint64 packetBytes = 0;
    int rows = 0;
};

QString textReply(const ServerReply &reply)
{
    return QString::fromUtf8(CheckResultServ(reply, true, 0));
}

// Fetches one region's rows the way the regional export does, timing each step alone.
RegionPhases fetchInPhases(TNetConnection &server, const QString &centralBranch, const QString &region)
{
    RegionPhases p;
    p.region = region;
    QString buyers = QStringLiteral("T"), buyers2 = QStringLiteral("T"), lists;
    QElapsedTimer timer;
    timer.start();
    QString packageReply = textReply(server.call(
        QStringLiteral("PreparaExporListPrGR"),
        {ServerArg::value(region), ServerArg::value(centralBranch), ServerArg::date(QDate(2030, 1, 1)),
         ServerArg::date(QDate(2030, 12, 31)), ServerArg::value(QStringLiteral("3")), ServerArg::ref(buyers),
         ServerArg::ref(buyers2), ServerArg::ref(lists)}));
    if (packageReply.startsWith(QLatin1String("ERRO")))
        throw HostError(packageReply.mid(4));
    QElapsedTimer packTimer;
    packTimer.start();
    const QString accessText =
        textReply(server.call(QStringLiteral("CompactaExpListaPr"), {ServerArg::ref(packageReply)}));
    if (accessText.startsWith(QLatin1String("ERRO_ZIP")))
        throw HostError(accessText.mid(8));
    p.pack = seconds(packTimer);
    p.prepare = seconds(timer);

    const FtpAccess access = parseFtpAccess(accessText);
    const QString workFolder = packageWorkFolder(packageReply);
    const QString archive = workFolder + QLatin1Char('/') + packageArchiveName();
    QDir().mkpath(workFolder);
    timer.restart();
    FtpClient ftp;
    ftp.setHost(access.address);
    ftp.setUserId(access.login);
    ftp.setPassword(access.password);
    ftp.connect();
    ftp.setBinaryMode();
    ftp.download(packageArchivePath(access.path, packageKey(packageReply)), archive);
    ftp.disconnect();
    p.transfer = seconds(timer);
    p.archiveBytes = QFileInfo(archive).size();

    timer.restart();
    ZipExtractor::extract(archive, workFolder);
    p.unpack = seconds(timer);
    const QString packet = workFolder + QLatin1Char('/') + packagePacketName();
    p.packetBytes = QFileInfo(packet).size();

    timer.restart();
    CheckResultServ(server.call(QStringLiteral("FinalizaExpListaPr"), {ServerArg::ref(packageReply)}), true,
                    0);
    p.finish = seconds(timer);

    timer.restart();
    ClientDataSet rows(QStringLiteral("cdsCopyaux"));
    rows.loadFromFile(packet);
    p.load = seconds(timer);
    p.rows = rows.recordCount();
    rows.close();
    Finaliza(workFolder);
    return p;
}

// The columns of the table, in seconds; for each the fastest of the rounds is shown.
enum Column
{
    Prepare,  // PreparaExporListPrGR + CompactaExpListaPr
    Zip,      // CompactaExpListaPr alone
    Transfer, // FTP download
    Unpack,   // ZipExtractor::extract
    Finish,   // FinalizaExpListaPr
    Load,     // ListaPreco.xml into cdsCopyaux
    Fetch,    // in ExportarGR: server calls to rows loaded
    Write,    // in ExportarGR: the region's table
    Branch,   // in ExportarGR: the branch copies
    Total,    // in ExportarGR: the whole region
    columnCount
};
constexpr std::array<const char *, columnCount> columnNames{"prep_s",   "zip_s",  "xfer_s",  "unpack_s",
                                                            "finish_s", "load_s", "fetch_s", "write_s",
                                                            "branch_s", "total_s"};
using Figures = std::array<double, columnCount>;

Figures figures(const RegionPhases &p, const RegionMarks &m, double end)
{
    Figures f{};
    f[Prepare] = p.prepare;
    f[Zip] = p.pack;
    f[Transfer] = p.transfer;
    f[Unpack] = p.unpack;
    f[Finish] = p.finish;
    f[Load] = p.load;
    f[Fetch] = m.loaded - m.start;
    f[Write] = m.tableWritten - m.loaded;
    f[Branch] = m.lastBranch < 0 ? 0 : m.lastBranch - m.tableWritten;
    f[Total] = end - m.start;
    return f;
}

// The aim: the fetch after the server's preparation against the writing of the region's table.
double ratio(const Figures &f)
{
    return (f[Transfer] + f[Unpack] + f[Load]) / f[Write];
}

void printRow(const char *name, double rows, double archiveKiB, const Figures &f)
{
    std::printf("%-6s %7.0f %9.1f", name, rows, archiveKiB);
    for (int c = 0; c < columnCount; ++c)
        std::printf(c == Fetch ? " | %8.3f" : " %8.3f", f[c]);
    std::printf(" | %6.2f\n", ratio(f));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("settings"), QStringLiteral("host settings"), QStringLiteral("ini")},
         {QStringLiteral("folder"), QStringLiteral("export folder"), QStringLiteral("dir")},
         {QStringLiteral("regions"), QStringLiteral("region codes, comma-separated"), QStringLiteral("list")},
         {QStringLiteral("rounds"), QStringLiteral("rounds of both passes (default 3)"),
          QStringLiteral("n")}});
    parser.process(app);
    try {
        const int rounds = std::max(1, parser.value(QStringLiteral("rounds")).toInt());
        HostSettings::load(parser.value(QStringLiteral("settings")));
        SignInService();
        dtmDBGeral().open(HostSettings::file().database());
        TMessages messages(exportaListaPrMessages());
        BenchScreen screen;
        screen.folder = parser.value(QStringLiteral("folder"));
        const QStringList regions = parser.value(QStringLiteral("regions")).split(QLatin1Char(','));
        ExportContext ctx(screen, messages);
        ctx.server().OnBeforeConnect = [](TNetConnection &c) {
            c.setHost(WebURL());
            c.setPort(WebPort());
            c.setSessionToken(WebSession());
        };
        ctx.server().connect();
        ctx.state().load(ctx.server());
        if (!ctx.state().regional())
            throw HostError(QStringLiteral("O banco não está no modo regional (IDSISDOS 3)."));
        TADOIBQuery qryCentralCmp(QStringLiteral("qryCentralCmp"));
        openCentralBranch(qryCentralCmp);
        const QString central = qryCentralCmp.fieldAsString(QStringLiteral("CDFILIAL"));
        CopiaArquivos(screen, messages, ctx.server(), ctx.outputTable(), screen.folder);

        std::vector<RegionPhases> phases;
        std::vector<Figures> best(static_cast<std::size_t>(regions.size()));
        double bestWhole = 0;
        long peakAfterPhases = 0;
        int branchCopies = 0;
        for (int round = 0; round < rounds; ++round) {
            // Pass 1: the fetch of each region in its phases.
            phases.clear();
            for (const QString &region : regions)
                phases.push_back(fetchInPhases(ctx.server(), central, region));
            if (round == 0)
                peakAfterPhases = peakKiB();

            // Pass 2: the whole regional export, as the export command runs it.
            ctx.selection() = {formatKeyList(regions), QStringLiteral("T"), QString()};
            screen.marks.clear();
            screen.clock.start();
            ExportResult result;
            ExportarGR(ExportRun(screen, messages, result), ctx.server(), ctx.selection(), qryCentralCmp,
                       ctx.outputTable());
            const double whole = seconds(screen.clock);
            if (screen.marks.size() != phases.size())
                throw HostError(QStringLiteral("ExportarGR exportou %1 regiões, esperadas %2.")
                                    .arg(screen.marks.size())
                                    .arg(phases.size()));

            branchCopies = 0;
            for (std::size_t i = 0; i < phases.size(); ++i) {
                const double end = i + 1 < screen.marks.size() ? screen.marks[i + 1].start : whole;
                const Figures f = figures(phases[i], screen.marks[i], end);
                for (int c = 0; c < columnCount; ++c)
                    best[i][c] = round == 0 ? f[c] : std::min(best[i][c], f[c]);
                branchCopies += screen.marks[i].branchCopies;
            }
            bestWhole = round == 0 ? whole : std::min(bestWhole, whole);
        }

        std::printf("fastest of %d round(s) per figure. Each region's fetch timed alone: prep_s "
                    "(PreparaExporListPrGR + CompactaExpListaPr, zip_s of it), xfer_s FTP download, "
                    "unpack_s, finish_s FinalizaExpListaPr, load_s ListaPreco.xml. Inside ExportarGR: "
                    "fetch_s (server calls to rows loaded), write_s region table, branch_s branch copies, "
                    "total_s. ratio = (xfer + unpack + load) / write\n",
                    rounds);
        std::printf("%-6s %7s %9s", "region", "rows", "arch_KiB");
        for (int c = 0; c < columnCount; ++c)
            std::printf(c == Fetch ? " | %8s" : " %8s", columnNames[c]);
        std::printf(" | %6s\n", "ratio");
        Figures sums{};
        double rows = 0, archiveBytes = 0, packetBytes = 0;
        for (std::size_t i = 0; i < phases.size(); ++i) {
            const RegionPhases &p = phases[i];
            printRow(p.region.toUtf8().constData(), p.rows, static_cast<double>(p.archiveBytes) / 1024.0,
                     best[i]);
            for (int c = 0; c < columnCount; ++c)
                sums[c] += best[i][c];
            rows += p.rows;
            archiveBytes += static_cast<double>(p.archiveBytes);
            packetBytes += static_cast<double>(p.packetBytes);
        }
        printRow("total", rows, archiveBytes / 1024.0, sums);

        std::printf("regions=%zu rows=%.0f branch_copies=%d packet_bytes=%.0f archive_bytes=%.0f rounds=%d "
                    "exportargr_s=%.3f",
                    phases.size(), rows, branchCopies, packetBytes, archiveBytes, rounds, bestWhole);
        for (int c = 0; c < columnCount; ++c)
            std::printf(" %s=%.3f", columnNames[c], sums[c]);
        std::printf(" ratio_xfer_unpack_load_to_write=%.3f client_peak_kib_phases=%ld client_peak_kib=%ld\n",
                    ratio(sums), peakAfterPhases, peakKiB());
        std::printf("whole/(table writing + branch copies) = %.2f (aim <= 2)\n",
                    bestWhole / (sums[Write] + sums[Branch]));
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
