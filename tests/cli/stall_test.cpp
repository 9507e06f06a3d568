// A hung application server: xplexport against a real server stopped with SIGSTOP in the middle of
// the row stream fails after the stall time ([AppServer] StallTimeoutSeconds), long before the
// call's limit, reports the failure as one and leaves a valid table.

#include "clienvironment.h"
#include "support/dbfread.h"
#include "support/toolrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QProcess>
#include <QThread>
#include <csignal>
#include <gtest/gtest.h>
#include <thread>

using namespace xpl;
using namespace xpl::test;

namespace {

constexpr int kRows = 100000; // generated into list 900, valid through 2030

// The size of the hidden work file the export writes its rows into, 0 while there is none.
qint64 workFileSize(const QString &folder)
{
    const QFileInfoList files =
        QDir(folder).entryInfoList({QStringLiteral(".U400.dbf.*")}, QDir::Files | QDir::Hidden);
    return files.isEmpty() ? 0 : files.first().size();
}

TEST(CliStall, AServerStoppedInMidStreamFailsTheExportAfterTheStallTime)
{
    CliEnvironment env;
    QProcess gen;
    gen.start(
        buildTool(QStringLiteral("xplbench_genrows")),
        {QStringLiteral("--sqlite"), env.databasePath(), QStringLiteral("--rows"), QString::number(kRows)});
    ASSERT_TRUE(gen.waitForFinished(120000) && gen.exitCode() == 0) << gen.readAllStandardError().data();
    const QString settings =
        env.writeSettings(QStringLiteral("stall"), env.server().port(),
                          QStringLiteral("[AppServer]\nStallTimeoutSeconds=1\nCallTimeoutSeconds=600\n"
                                         "ConnectTimeoutSeconds=2\n"));
    const QString folder = env.newExportFolder(QStringLiteral("stall"));

    CliRun run;
    std::thread exporter([&] {
        run = CliEnvironment::runRaw({QStringLiteral("--settings"), settings, QStringLiteral("--diretorio"),
                                      folder, QStringLiteral("--data-inicial"), QStringLiteral("01/01/2030"),
                                      QStringLiteral("--data-final"), QStringLiteral("31/12/2030"),
                                      QStringLiteral("--sim")});
    });
    // Rows are arriving: the server is stopped where it stands.
    bool stopped = false;
    for (int i = 0; i < 6000 && !stopped; ++i) {
        if (workFileSize(folder) > 256 * 1024) {
            ::kill(env.server().pid(), SIGSTOP);
            stopped = true;
        } else {
            QThread::msleep(10);
        }
    }
    QElapsedTimer sinceStop;
    sinceStop.start();
    exporter.join();
    const qint64 failedAfterMs = sinceStop.elapsed();
    ::kill(env.server().pid(), SIGCONT);
    ASSERT_TRUE(stopped) << "the export wrote no rows: exit " << run.exitCode << "\n"
                         << run.err.toStdString();

    EXPECT_EQ(run.exitCode, 4) << run.out.toStdString() << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("nada chegou em 1 s"))) << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("[AppServer] StallTimeoutSeconds"))) << run.err.toStdString();
    // The stall time, then the sign-out at the end, whose connect check the stopped server does
    // not answer either (ConnectTimeoutSeconds): seconds, far from the call's limit.
    EXPECT_LT(failedAfterMs, 8000);

    // The rows written before the stop stay, in a table any reader takes; no marker of success.
    const QString table = folder + QStringLiteral("/U400.dbf");
    const QJsonObject read = readDbf(table);
    const qsizetype records = read.value(QStringLiteral("records")).toArray().size();
    EXPECT_EQ(records, read.value(QStringLiteral("headerCount")).toInteger());
    EXPECT_GT(records, 0);
    EXPECT_LT(records, kRows);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/EXPORTA.CFG")));
    EXPECT_EQ(workFileSize(folder), 0);
}

} // namespace
