// Times the direct export in its phases against a running application server:
//   xplbench_directexport --settings host.ini --folder <export folder>
// Prints one line "key=value ..." with: rows, packet bytes, the server call (query, packet and
// transfer), the client load, the whole export (call, load and table writing), the table-writing
// phase inside that export (from the progress bar getting its maximum, right after the load, to
// the status line being cleared after the table is closed), one sequential write of the finished
// table's bytes as a reference, the fsync of the table and a sequential write with fsync (the
// reference on the same footing when the disk counts), the client's peak memory during the export
// and its resident memory just before it.
#include "engine/export/directexport.h"
#include "engine/export/templatecopy.h"
#include "engine/exportcontext.h"
#include "engine/messagetable.h"
#include "host/base/dbgeral.h"
#include "host/base/environment.h"
#include "host/base/session.h"
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace xpl;

namespace {
// A screen with nothing to show: the period of the generated price list, every filter on "all".
class BenchScreen final : public ExportScreen
{
public:
    QString folder;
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
    bool regionListChecked() const override { return false; }
    bool buyerListChecked() const override { return false; }
    bool priceListListChecked() const override { return false; }
    bool copyToBranchesChecked() const override { return false; }
    void setFocus(ScreenControl) override {}
    void setStatusText(const QString &text) override
    {
        if (text.isEmpty() && mClock.isValid())
            writeEnd = mClock.nsecsElapsed();
    }
    void setProgressMaximum(int) override
    {
        if (mClock.isValid())
            writeStart = mClock.nsecsElapsed();
    }
    void setProgressPosition(int p) override { mPosition = p; }
    int progressPosition() const override { return mPosition; }
    void repaintProgress() override {}
    void setWaitPanelVisible(bool) override {}
    void startWaitAnimation() override {}
    void stopWaitAnimation() override {}
    void refreshMainWindow() override {}
    void clearErrorList() override { mErrors = 0; }
    void appendErrorLine(const QString &) override { ++mErrors; }
    int errorLineCount() const override { return mErrors; }
    void selectErrorLine(int) override {}
    void repaintErrorList() override {}

    // Marks the phases of the export from now on.
    void startClock() { mClock.start(); }
    qint64 writeStart = 0;
    qint64 writeEnd = 0;

private:
    QElapsedTimer mClock;
    int mPosition = 0;
    int mErrors = 0;
};

double seconds(QElapsedTimer &timer)
{
    return static_cast<double>(timer.nsecsElapsed()) / 1e9;
}

// Resident memory now, from /proc.
long currentKiB()
{
    QFile status(QStringLiteral("/proc/self/statm"));
    if (!status.open(QIODevice::ReadOnly))
        return 0;
    const QList<QByteArray> fields = status.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * (sysconf(_SC_PAGESIZE) / 1024) : 0;
}

// Writes a file's dirty pages to the disk.
void syncFile(const QString &path)
{
    QFile file(path);
    if (file.open(QIODevice::ReadWrite))
        ::fsync(file.handle());
}

long peakKiB()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("settings"), QStringLiteral("host settings"), QStringLiteral("ini")},
                       {QStringLiteral("folder"), QStringLiteral("export folder"), QStringLiteral("dir")},
                       {QStringLiteral("phases"), QStringLiteral("also time the call and the load alone")}});
    parser.process(app);
    try {
        HostSettings::load(parser.value(QStringLiteral("settings")));
        SignInService();
        dtmDBGeral().open(HostSettings::file().database());
        TMessages messages(exportaListaPrMessages());
        BenchScreen screen;
        screen.folder = parser.value(QStringLiteral("folder"));
        ExportContext ctx(screen, messages);
        ctx.netExportListPr.OnBeforeConnect = [](TNetConnection &c) {
            c.setHost(WebURL());
            c.setPort(WebPort());
            c.setSessionToken(WebSession());
        };
        ctx.netExportListPr.connect();
        ctx.qryCentralCmp.paramByName(QStringLiteral("P_CDFILIAL")).setAsString(FiliProc());
        ctx.qryCentralCmp.open();
        const QString central = ctx.qryCentralCmp.fieldAsString(QStringLiteral("CDFILIAL"));

        double callTime = 0, loadTime = 0;
        qint64 packetBytes = 0;
        if (parser.isSet(QStringLiteral("phases"))) {
            QString regions = QStringLiteral("T"), buyers = QStringLiteral("T"), lists;
            QElapsedTimer timer;
            timer.start();
            ServerReply reply = ctx.netExportListPr.call(
                QStringLiteral("GetListaPreco"),
                {ServerArg::ref(regions), ServerArg::value(central), ServerArg::date(QDate(2030, 1, 1)),
                 ServerArg::date(QDate(2030, 12, 31)), ServerArg::value(QStringLiteral("2")),
                 ServerArg::ref(buyers), ServerArg::ref(lists)});
            callTime = seconds(timer);
            if (!reply.ok)
                throw HostError(reply.error);
            packetBytes = reply.payload.size();
            timer.restart();
            ClientDataSet set(QStringLiteral("cdsBench"));
            set.loadFromPacket(std::move(reply.payload));
            loadTime = seconds(timer);
        }

        ctx.stRegiao = QStringLiteral("T");
        ctx.stComprador = QStringLiteral("T");
        ctx.stLista.clear();
        CopiaArquivos(ctx, ctx.tblU400, screen.folder);
        const long baseKiB = currentKiB(); // the process before the export's call
        QElapsedTimer timer;
        timer.start();
        screen.startClock();
        ExportarDireto(ctx);
        const double totalTime = seconds(timer);
        const double writingTime = static_cast<double>(screen.writeEnd - screen.writeStart) / 1e9;
        const long exportPeakKiB = peakKiB(); // before the reference below reads the table back
        const int rows = ctx.cdsListaPreco.recordCount();
        ctx.tblU400.close();
        ctx.cdsListaPreco.close();
        const QString table = ctx.tblU400.filePath();
        timer.restart();
        syncFile(table);
        const double tableSyncTime = seconds(timer);

        // Reference: one sequential write of the finished table's bytes, then the same with fsync.
        QFile in(table);
        in.open(QIODevice::ReadOnly);
        const QByteArray bytes = in.readAll();
        const QString copy = table + QStringLiteral(".copy");
        double writeTime = 0;
        double writeSyncTime = 0;
        for (const bool sync : {false, true}) {
            QFile out(copy);
            timer.restart();
            out.open(QIODevice::WriteOnly);
            out.write(bytes);
            out.flush();
            if (sync)
                ::fsync(out.handle());
            out.close();
            (sync ? writeSyncTime : writeTime) = seconds(timer);
            out.remove();
        }

        std::printf("rows=%d table_bytes=%lld packet_bytes=%lld call_s=%.3f load_s=%.3f export_s=%.3f "
                    "write_s=%.3f seqwrite_s=%.3f tablesync_s=%.3f seqwrite_sync_s=%.3f client_peak_kib=%ld "
                    "client_base_kib=%ld\n",
                    rows, static_cast<long long>(bytes.size()), static_cast<long long>(packetBytes), callTime,
                    loadTime, totalTime, writingTime, writeTime, tableSyncTime, writeSyncTime, exportPeakKiB,
                    baseKiB);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
