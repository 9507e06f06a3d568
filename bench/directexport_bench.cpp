// Times the direct export against a running application server, with the screen's own per-row
// work: a real progress bar (offscreen) stepped by the screen's after-insert handler (one step,
// then the bounded-rate refresh of the main window).
//   xplbench_directexport --settings host.ini --folder <export folder>
// Prints one line "key=value ..." with: rows, the whole export (call, streamed rows, table
// writing, all overlapping), the time to the first row (the server's count and the start of its
// query), one sequential write of the finished table's bytes as a reference, the fsync of the
// table and a sequential write with fsync, the client's peak memory during the export and its
// resident memory just before it.
#include "engine/export/directexport.h"
#include "engine/export/exportcommand.h"
#include "engine/export/templatecopy.h"
#include "engine/exportcontext.h"
#include "engine/exportrun.h"
#include "engine/messagetable.h"
#include "host/base/dbgeral.h"
#include "host/base/environment.h"
#include "host/base/session.h"
#include "host/ui/appwindow.h"
#include "host/ui/progresssteps.h"
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/sql/adoibquery.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressBar>
#include <cstdio>
#include <sys/resource.h>
#include <unistd.h>

using namespace xpl;

namespace {
// A screen with nothing to show: the period of the generated price list, every filter on "all".
class BenchScreen final : public ExportScreen
{
public:
    BenchScreen() : mSteps(&mBar)
    {
        mBar.resize(300, 20);
        mBar.show();
    }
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
    void setProgressMaximum(int maximum) override
    {
        if (mClock.isValid() && writeStart == 0) // the first rows; a count learnt later sets it again
            writeStart = mClock.nsecsElapsed();
        mSteps.setMaximum(maximum);
    }
    void setProgressPosition(int p) override { mSteps.setPosition(p); }
    int progressPosition() const override { return mSteps.position(); }
    // The screen's after-insert handler.
    void afterInsert()
    {
        mSteps.step();
        xpl::refreshMainWindow();
    }
    void tableWritten(const QString &, int rows) override { writtenRows = rows; }
    void repaintProgress() override {}
    void setWaitPanelVisible(bool) override {}
    void startWaitAnimation() override {}
    void stopWaitAnimation() override {}
    void refreshMainWindow() override { xpl::refreshMainWindow(); }
    void clearErrorList() override { mErrors = 0; }
    void appendErrorLine(const QString &) override { ++mErrors; }
    int errorLineCount() const override { return mErrors; }
    void selectErrorLine(int) override {}
    void repaintErrorList() override {}

    // Marks the phases of the export from now on.
    void startClock() { mClock.start(); }
    qint64 writeStart = 0;
    qint64 writeEnd = 0;
    int writtenRows = 0;

private:
    QElapsedTimer mClock;
    QProgressBar mBar;
    ProgressSteps mSteps;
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
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("settings"), QStringLiteral("host settings"), QStringLiteral("ini")},
                       {QStringLiteral("folder"), QStringLiteral("export folder"), QStringLiteral("dir")}});
    parser.process(app);
    try {
        HostSettings::load(parser.value(QStringLiteral("settings")));
        SignInService();
        dtmDBGeral().open(HostSettings::file().database());
        TMessages messages(exportaListaPrMessages());
        BenchScreen screen;
        screen.folder = parser.value(QStringLiteral("folder"));
        ExportContext ctx(screen, messages);
        ctx.server().OnBeforeConnect = [](TNetConnection &c) {
            c.setHost(WebURL());
            c.setPort(WebPort());
            c.setSessionToken(WebSession());
        };
        ctx.server().connect();
        TADOIBQuery qryCentralCmp(QStringLiteral("qryCentralCmp"));
        openCentralBranch(qryCentralCmp);
        const QString central = qryCentralCmp.fieldAsString(QStringLiteral("CDFILIAL"));

        ctx.selection() = {QStringLiteral("T"), QStringLiteral("T"), QString()};
        CopiaArquivos(screen, messages, ctx.server(), ctx.outputTable(), screen.folder);
        ctx.outputTable().setAfterInsert([&screen] { screen.afterInsert(); });
        const long baseKiB = currentKiB(); // the process before the export's call
        QElapsedTimer timer;
        timer.start();
        screen.startClock();
        ExportResult result;
        ExportarDireto(ExportRun(screen, messages, result), ctx.server(), ctx.selection(), qryCentralCmp,
                       ctx.outputTable());
        const double totalTime = seconds(timer);
        const double firstRowTime = static_cast<double>(screen.writeStart) / 1e9;
        const long exportPeakKiB = peakKiB(); // before the reference below reads the table back
        const int rows = screen.writtenRows;
        const QString table = ctx.outputTable().filePath();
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

        std::printf(
            "rows=%d table_bytes=%lld export_s=%.3f first_row_s=%.3f seqwrite_s=%.3f tablesync_s=%.3f "
            "seqwrite_sync_s=%.3f client_peak_kib=%ld client_base_kib=%ld\n",
            rows, static_cast<long long>(bytes.size()), totalTime, firstRowTime, writeTime, tableSyncTime,
            writeSyncTime, exportPeakKiB, baseKiB);
    } catch (const std::exception &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
