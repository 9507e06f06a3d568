// The destination folder under an unlucky operator and a hostile neighbour: two exports into one
// folder, kill -9 and signals in the middle of a large export, a file-size limit, a full disk,
// unusable templates, a relative folder. After each, the table at U400.dbf is read back strictly
// (header count, size, 0x1A at the end, dbfread) and EXPORTA.CFG stands only beside a complete
// table. The real xplexport against a real server and database.
#include "clienvironment.h"
#include "engine/export/destinationlock.h"
#include "host/base/abort.h"
#include "support/toolrunner.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QThread>
#include <csignal>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/stat.h>

using namespace xpl;
using namespace xpl::test;

namespace {

// The size and disk tests need a table that outgrows their 5 MiB and 4 MiB bounds. With 200000
// rows, any record longer than 26 bytes passes 5242880 bytes; far fewer rows would let those
// exports finish.
constexpr int kRows = 200000; // generated into list 900, valid through 2030

// The period covers the whole of 2030, so the generated rows fall into it and a complete export
// counts exactly kRows. The settings option is not included; the caller puts it in front.
QStringList year2030(const QString &folder)
{
    return {QStringLiteral("--diretorio"),    folder,
            QStringLiteral("--data-inicial"), QStringLiteral("01/01/2030"),
            QStringLiteral("--data-final"),   QStringLiteral("31/12/2030"),
            QStringLiteral("--sim")};
}

std::string describe(const CliRun &run)
{
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out.toStdString() + "\nstderr:\n" +
           run.err.toStdString();
}

// A file that is absent or cannot be opened gives the same empty result as an empty file. Tests
// that compare contents before and after therefore compare entries() too.
QByteArray bytesOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// A failed ASSERT leaves only this helper, not the test that called it; the test goes on with the
// failure recorded.
void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Hidden names are listed too, so a leftover work file beginning with a dot also breaks a
// comparison. Sorting by name gives the lists a fixed order for ==.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// What a strict reader finds at path: the record count, or -1 with the reason in *problem.
// Size == header + count * record + 1, the last byte 0x1A, and dbfread counting the same records.
qint64 strictRecords(const QString &path, std::string *problem)
{
    // The script takes the record count from header bytes 4 to 7, the header length from 8 and 9
    // and the record length from 10 and 11, all little-endian. A header of 97, records of 50 and a
    // count of 3 need a file of 97 + 150 + 1 = 248 bytes. Rows beyond the header's count, or a
    // missing end byte, fail the size check before dbfread is asked.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), QStringLiteral(R"(
import os, struct, sys, dbfread
p = sys.argv[1]
with open(p, 'rb') as f:
    head = f.read(12)
    f.seek(-1, 2)
    last = f.read(1)
count, header, record = struct.unpack('<I', head[4:8])[0], *struct.unpack('<HH', head[8:12])
size = os.path.getsize(p)
if size != header + count * record + 1:
    sys.exit('size %d, header says %d' % (size, header + count * record + 1))
if last != b'\x1a':
    sys.exit('last byte %r' % last)
read = len(dbfread.DBF(p, encoding='cp850'))
if read != count:
    sys.exit('dbfread read %d records, header says %d' % (read, count))
print(count)
)"),
                                                      path});
    // sys.exit with a text prints it to standard error and ends with code 1, so a failed check and
    // a Python exception, such as for an absent table, both reach *problem the same way. The kill
    // matters for a script that outlasts the time bound.
    if (!python.waitForFinished(120000) || python.exitCode() != 0) {
        python.kill();
        python.waitForFinished(5000);
        *problem =
            (path + QStringLiteral(": ") + QString::fromUtf8(python.readAllStandardError())).toStdString();
        return -1;
    }
    return python.readAllStandardOutput().trimmed().toLongLong();
}

// EXPORTA.CFG of a complete export: the whole file, DOS line ends.
bool isCompleteMarker(const QByteArray &bytes)
{
    // Start, middle and end are each checked, so a marker cut short inside a line does not pass.
    // The short marker written by folderWithEarlierExport() has no SERVIDOR= and does not pass
    // either, so it cannot be taken for one of a new export.
    return bytes.startsWith("[EXPORTACAO]\r\n") && bytes.contains("SERVIDOR=") && bytes.endsWith("\r\n");
}

// An xplexport started in the background, with what a test needs around it.
class ExportProcess
{
public:
    // Returns once the process has started, without waiting for its end, so a test can act while
    // the export runs. childSetup runs in the child between fork and exec: a limit set there binds
    // xplexport and not the test program, and it should make only calls that are allowed at that
    // point, such as setrlimit.
    ExportProcess(const QString &settings, const QStringList &arguments, const QString &workingDirectory = {},
                  std::function<void()> childSetup = {})
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // A value inherited from the caller's shell must not take part in the run; the settings
        // come from the argument below.
        env.remove(QStringLiteral("XPL_HOST_SETTINGS"));
        mProcess.setProcessEnvironment(env);
        if (!workingDirectory.isEmpty())
            mProcess.setWorkingDirectory(workingDirectory);
        if (childSetup)
            mProcess.setChildProcessModifier(childSetup);
        mProcess.start(buildTool(QStringLiteral("xplexport")),
                       QStringList{QStringLiteral("--settings"), settings} + arguments);
        mProcess.waitForStarted(10000);
    }
    // A failing ASSERT leaves a test early, with the export perhaps still running. Ending it here
    // keeps it from writing on while later tests use the same server and database.
    ~ExportProcess()
    {
        if (mProcess.state() != QProcess::NotRunning) {
            mProcess.kill();
            mProcess.waitForFinished(5000);
        }
    }

    // Waits (bounded) until standard output holds text; false when the process ended first.
    bool waitForOutput(const QString &text)
    {
        // At most 600 waits of 100 ms, so about a minute. Output is read before the state is
        // looked at, so text printed just before the process ended is still found. What is read
        // here is gone from QProcess and has to be kept in mOut for finish().
        for (int i = 0; i < 600; ++i) {
            mOut += QString::fromUtf8(mProcess.readAllStandardOutput());
            if (mOut.contains(text))
                return true;
            if (mProcess.state() == QProcess::NotRunning)
                return false;
            mProcess.waitForReadyRead(100);
        }
        return false;
    }
    // Call this only while QProcess still holds a process id: processId() is 0 without a running
    // process, and kill() with 0 addresses the whole process group of the test.
    void signal(int number) { ::kill(static_cast<pid_t>(mProcess.processId()), number); }
    qint64 pid() const { return mProcess.processId(); }
    // Joins the output waitForOutput() already took with the rest, so the result holds the whole
    // stream. A process ended by SIGKILL counts as a crash exit and leaves exitCode at -1; one
    // that outlasts the time bound does too, and is then killed by the destructor.
    CliRun finish()
    {
        CliRun run;
        if (mProcess.waitForFinished(120000) && mProcess.exitStatus() == QProcess::NormalExit)
            run.exitCode = mProcess.exitCode();
        run.out = mOut + QString::fromUtf8(mProcess.readAllStandardOutput());
        run.err = QString::fromUtf8(mProcess.readAllStandardError());
        return run;
    }

private:
    QProcess mProcess;
    QString mOut;
};

// A host settings file of the suite's server with another template folder (the later key wins).
QString settingsWithTemplates(const CliEnvironment &env, const QString &name, const QString &templates)
{
    CliEnvironment &world = const_cast<CliEnvironment &>(env);
    // The [Export] section is handed over as extra text for the settings file, so port and
    // template folder are the parts chosen here.
    return env.writeSettings(name, world.server().port(),
                             QStringLiteral("[Export]\nTemplateDirectory=%1\n").arg(templates));
}

// One server and a database with kRows generated rows for the suite.
class CliDestination : public ::testing::Test
{
protected:
    // Server, database and rows are made once and shared by all tests of the suite, as generating
    // the rows for each would be slow. A test that changes the database changes it for those that
    // follow.
    static void SetUpTestSuite()
    {
        sEnv = std::make_unique<CliEnvironment>();
        QProcess gen;
        gen.start(buildTool(QStringLiteral("xplbench_genrows")),
                  {QStringLiteral("--sqlite"), sEnv->databasePath(), QStringLiteral("--rows"),
                   QString::number(kRows)});
        ASSERT_TRUE(gen.waitForFinished(120000) && gen.exitCode() == 0) << gen.readAllStandardError().data();
    }
    // Ends the world here, at a known point, rather than during the destruction of static objects
    // at program exit.
    static void TearDownTestSuite() { sEnv.reset(); }

    // A folder holding a table and a marker of an earlier export, to see that nothing changed.
    static QString folderWithEarlierExport(const QString &name)
    {
        // The table is a plain copy of the template and the marker a short fixed text, so both are
        // cheap to make. Tests either compare them byte by byte or check that the marker has gone.
        const QString folder = sEnv->newExportFolder(name);
        QFile::copy(sEnv->folder() + QStringLiteral("/templates/U400.dbf"),
                    folder + QStringLiteral("/U400.dbf"));
        QFile cfg(folder + QStringLiteral("/EXPORTA.CFG"));
        if (cfg.open(QIODevice::WriteOnly))
            cfg.write("[EXPORTACAO]\r\nPROGRAMA=XPL04810\r\n");
        return folder;
    }

    static std::unique_ptr<CliEnvironment> sEnv;
};
std::unique_ptr<CliEnvironment> CliDestination::sEnv;

} // namespace

TEST_F(CliDestination, ASecondExportIntoTheSameFolderEndsAtOnceAndWritesNothing)
{
    // Another export (the engine's lock, held here) is writing into the folder.
    const QString folder = folderWithEarlierExport(QStringLiteral("locked"));
    const QByteArray table = bytesOf(folder + QStringLiteral("/U400.dbf"));
    const QByteArray marker = bytesOf(folder + QStringLiteral("/EXPORTA.CFG"));
    const QStringList before = entries(folder);
    {
        // The lock lives exactly as long as this block. The checks inside need it held, and the
        // run after the block needs it released.
        const DestinationLock held(folder);
        const CliRun run = sEnv->run(year2030(folder));
        EXPECT_EQ(run.exitCode, 4) << describe(run);
        EXPECT_TRUE(
            run.err.contains(QStringLiteral("Outra exportação está gravando no diretório %1").arg(folder)))
            << describe(run);
        // The list shows that no work file was added and nothing removed; the two byte comparisons
        // show that the files kept their contents.
        EXPECT_EQ(entries(folder), before);
        EXPECT_EQ(bytesOf(folder + QStringLiteral("/U400.dbf")), table);
        EXPECT_EQ(bytesOf(folder + QStringLiteral("/EXPORTA.CFG")), marker);
    }
    // Released: the same folder takes the next export.
    const CliRun run = sEnv->run(year2030(folder));
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    std::string problem;
    EXPECT_EQ(strictRecords(folder + QStringLiteral("/U400.dbf"), &problem), kRows) << problem;

    // And the other way round: while a process exports, the engine in this process is refused.
    ExportProcess running(sEnv->settingsPath(), year2030(folder));
    // The progress text shows that the export is under way. Trying the lock right after the start
    // could come before the process has taken it, and then nothing would be thrown.
    ASSERT_TRUE(running.waitForOutput(QStringLiteral("Exportando Lista de Preços")));
    EXPECT_THROW(DestinationLock{folder}, EAbort); // its message goes to the console service
    EXPECT_EQ(running.finish().exitCode, 0);
}

TEST_F(CliDestination, TwoExportsStartedTogetherNeverMixTheirRows)
{
    // Which process gets the lock first differs from run to run, so the race is repeated.
    for (int round = 0; round < 3; ++round) {
        const QString folder = sEnv->newExportFolder(QStringLiteral("together"));
        ExportProcess first(sEnv->settingsPath(), year2030(folder));
        ExportProcess second(sEnv->settingsPath(), year2030(folder));
        // Both processes are already running here. Waiting for the first does not hold up the
        // second, whose result is collected afterwards.
        const CliRun runs[] = {first.finish(), second.finish()};
        int exported = 0;
        for (const CliRun &run : runs) {
            if (run.exitCode == 0) {
                ++exported;
                continue;
            }
            EXPECT_EQ(run.exitCode, 4) << describe(run);
            EXPECT_TRUE(run.err.contains(QStringLiteral("Outra exportação está gravando"))) << describe(run);
        }
        // Two successes are allowed: when one export ends before the other asks for the lock, the
        // second simply replaces the table. A refusal must be exit code 4 with the lock message,
        // and at least one export must get through.
        EXPECT_GE(exported, 1);
        std::string problem;
        // Exactly kRows also rules out a table with the rows of both exports, which would count up
        // to 400000.
        EXPECT_EQ(strictRecords(folder + QStringLiteral("/U400.dbf"), &problem), kRows) << problem;
        EXPECT_TRUE(isCompleteMarker(bytesOf(folder + QStringLiteral("/EXPORTA.CFG"))));
        EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("EXPORTA.CFG"), QStringLiteral("U400.dbf")}));
    }
}

TEST_F(CliDestination, KillNineAtAnyMomentLeavesAValidTableAndNoFalseMarker)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("killed"));
    QElapsedTimer clock;
    clock.start();
    const CliRun full = sEnv->run(year2030(folder));
    ASSERT_EQ(full.exitCode, 0) << describe(full);
    // The duration of an undisturbed run sets the range for the random kill times below.
    const qint64 fullMs = clock.elapsed();

    // The fixed seed repeats the same random sequence in each test run. The delays still vary a
    // little, since their range depends on the measured time.
    QRandomGenerator random(20261218);
    for (int round = 0; round < 10; ++round) {
        // An earlier complete export stands in the folder; the kill comes anywhere in a new one.
        const qint64 delay = random.bounded(fullMs + 200);
        // The folder is not renewed between rounds, so each export starts from what the previous
        // kill left there, including an empty table or a work file. The delay runs from 0 to
        // fullMs + 199: after a full run of 1500 ms it is at most 1699, so some kills can come
        // when the export is already done.
        ExportProcess process(sEnv->settingsPath(), year2030(folder));
        QThread::msleep(static_cast<unsigned long>(delay));
        process.signal(SIGKILL);
        // The process must be gone before the table is read, or the check could see a file that is
        // still changing.
        const CliRun run = process.finish();
        std::string problem;
        const qint64 records = strictRecords(folder + QStringLiteral("/U400.dbf"), &problem);
        ASSERT_GE(records, 0) << "killed after " << delay << " ms: " << problem;
        const QString markerPath = folder + QStringLiteral("/EXPORTA.CFG");
        if (QFileInfo::exists(markerPath)) {
            // Only the complete table has a marker beside it, and only a whole one.
            EXPECT_EQ(records, kRows) << "killed after " << delay << " ms";
            EXPECT_TRUE(isCompleteMarker(bytesOf(markerPath))) << "killed after " << delay << " ms";
        }
        // kRows is either the earlier table, not yet replaced, or the finished new one; 0 is an
        // empty table already in place, which may not have a marker. A count in between would mean
        // that a killed export showed part of its rows.
        EXPECT_TRUE(records == 0 || records == kRows)
            << records << " rows after a kill at " << delay << " ms";
    }
    // A work file a kill left behind is removed by the next export into the folder.
    const CliRun last = sEnv->run(year2030(folder));
    ASSERT_EQ(last.exitCode, 0) << describe(last);
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("EXPORTA.CFG"), QStringLiteral("U400.dbf")}));
}

// The same kill, but exactly inside the writes: strace kills the process when it makes the n-th
// call of a file-writing system call (the header patch after a block of rows, the end marker,
// the sync, the rename into place). The old writer left rows beyond the header's count there.
TEST_F(CliDestination, KillNineInsideEveryKindOfWriteLeavesAValidTable)
{
    if (QStandardPaths::findExecutable(QStringLiteral("strace")).isEmpty())
        GTEST_SKIP() << "strace is not installed (tools/setup.sh installs it)";
    const QString folder = sEnv->newExportFolder(QStringLiteral("injected"));
    const CliRun first = sEnv->run(year2030(folder));
    ASSERT_EQ(first.exitCode, 0) << describe(first);
    // Each case names a system call and which of its occurrences brings the kill. Early and late
    // numbers of the same call hit different stages of the export.
    const struct
    {
        const char *calls;
        int when;
    } cases[] = {
        {"pwrite64", 1}, {"pwrite64", 3}, {"pwrite64", 20}, {"write", 2},  {"write", 40},
        {"fsync", 1},    {"fsync", 2},    {"rename", 1},    {"rename", 2}, {"unlink", 1},
    };
    // All cases share one folder, so each also starts from the leftovers of the one before. If the
    // export makes fewer such calls than the case asks for, no kill comes and it finishes
    // normally; the checks below hold for that as well.
    for (const auto &c : cases) {
        QProcess traced;
        // The -f option follows threads and child processes, so a write made outside the main
        // thread is reached too. The trace itself goes to /dev/null, as only the injected signal
        // matters.
        traced.start(
            QStringLiteral("strace"),
            QStringList{
                QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                QStringLiteral("/dev/null"), QStringLiteral("-e"),
                QStringLiteral("trace=%1").arg(QLatin1String(c.calls)), QStringLiteral("-e"),
                QStringLiteral("inject=%1:signal=SIGKILL:when=%2").arg(QLatin1String(c.calls)).arg(c.when),
                buildTool(QStringLiteral("xplexport")), QStringLiteral("--settings"), sEnv->settingsPath()} +
                year2030(folder));
        // Only the end is required here, not an exit code, since a kill is the expected outcome.
        ASSERT_TRUE(traced.waitForFinished(120000)) << c.calls;
        const QString where = QStringLiteral("%1 #%2").arg(QLatin1String(c.calls)).arg(c.when);
        std::string problem;
        const qint64 records = strictRecords(folder + QStringLiteral("/U400.dbf"), &problem);
        ASSERT_GE(records, 0) << where.toStdString() << ": " << problem;
        EXPECT_TRUE(records == 0 || records == kRows) << where.toStdString() << ": " << records;
        const QString markerPath = folder + QStringLiteral("/EXPORTA.CFG");
        if (QFileInfo::exists(markerPath)) {
            EXPECT_EQ(records, kRows) << where.toStdString();
            EXPECT_TRUE(isCompleteMarker(bytesOf(markerPath))) << where.toStdString();
        }
    }
}

TEST_F(CliDestination, SigintAndSigtermStopWithAMessageAndTheirCode)
{
    // The codes follow the shell's convention of 128 plus the signal number: 128 + 15 = 143 for
    // SIGTERM and 128 + 2 = 130 for SIGINT.
    const struct
    {
        int signal;
        const char *name;
        int exitCode;
    } cases[] = {{SIGTERM, "SIGTERM", 143}, {SIGINT, "SIGINT", 130}};
    for (const auto &c : cases) {
        const QString folder = folderWithEarlierExport(QStringLiteral("signal"));
        ExportProcess process(sEnv->settingsPath(), year2030(folder));
        // The signal is sent only once the export reports progress. Sent right after the start, it
        // could end the process before it is ready to answer with its message and code.
        ASSERT_TRUE(process.waitForOutput(QStringLiteral("Exportando Lista de Preços"))) << c.name;
        process.signal(c.signal);
        const CliRun run = process.finish();
        EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
        EXPECT_TRUE(run.err.contains(
            QStringLiteral("Exportação interrompida pelo sinal %1").arg(QLatin1String(c.name))))
            << describe(run);
        std::string problem;
        // The number of rows is left open, since the signal may come at any point of the export;
        // the table only has to agree with its own header.
        EXPECT_GE(strictRecords(folder + QStringLiteral("/U400.dbf"), &problem), 0) << problem;
        // The folder began with a marker, so its absence shows that the export took the old one
        // away and wrote no new one.
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/EXPORTA.CFG"))) << c.name;
        EXPECT_EQ(entries(folder), QStringList{QStringLiteral("U400.dbf")}) << c.name;
    }
}

TEST_F(CliDestination, AFileSizeLimitIsAClearErrorNotADeadProcess)
{
    const QString folder = folderWithEarlierExport(QStringLiteral("limited"));
    // Soft and hard limit are both 5242880 bytes and apply to the child alone. A write beyond
    // RLIMIT_FSIZE raises SIGXFSZ, which by default ends the process; if the signal is ignored or
    // handled, the write fails with EFBIG. Exit code 4 with a message therefore shows that
    // xplexport survived the limit.
    ExportProcess process(sEnv->settingsPath(), year2030(folder), {}, [] {
        const struct rlimit limit = {5 * 1024 * 1024, 5 * 1024 * 1024};
        ::setrlimit(RLIMIT_FSIZE, &limit);
    });
    const CliRun run = process.finish();
    EXPECT_EQ(run.exitCode, 4) << describe(run);
    EXPECT_TRUE(run.err.contains(QStringLiteral("passou do tamanho máximo permitido"))) << describe(run);
    std::string problem;
    const qint64 records = strictRecords(folder + QStringLiteral("/U400.dbf"), &problem);
    EXPECT_GT(records, 0) << problem; // the rows written before the limit stay
    EXPECT_LT(records, kRows);
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/EXPORTA.CFG")));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("U400.dbf")});
}

TEST_F(CliDestination, AFullDiskIsAClearErrorAndLeavesAValidTable)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("full"));
    // The tmpfs is mounted over the export folder, so only this folder is short of space; the
    // database and the settings stay on the normal disk. Without the right to mount, the test is
    // skipped.
    if (::mount("xpltest", QFile::encodeName(folder).constData(), "tmpfs", 0, "size=4m,mode=0755") != 0)
        GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                     << "); the disk-full case needs root and a kernel that allows it";
    // Created only after a successful mount, and unmounts on each way out of the test, a failed
    // check included. MNT_DETACH takes the mount out of the tree at once, even if something in it
    // is still open.
    struct Unmount
    {
        QString folder;
        ~Unmount() { ::umount2(QFile::encodeName(folder).constData(), MNT_DETACH); }
    } unmount{folder};

    const CliRun run = sEnv->run(year2030(folder));
    EXPECT_EQ(run.exitCode, 4) << describe(run);
    EXPECT_TRUE(run.err.contains(QStringLiteral("não há espaço livre no disco"))) << describe(run);
    std::string problem;
    // Unlike the size limit test, this one also accepts an empty table; what counts is that the
    // file is consistent on a full disk.
    EXPECT_GE(strictRecords(folder + QStringLiteral("/U400.dbf"), &problem), 0) << problem;
    EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/EXPORTA.CFG")));
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("U400.dbf")});
}

TEST_F(CliDestination, AnUnusableTemplateIsFoundBeforeAnythingIsReplaced)
{
    const QString good = sEnv->folder() + QStringLiteral("/templates/U400.dbf");
    QByteArray wide = bytesOf(good);
    ASSERT_GT(wide.size(), 64);
    // The first numeric field made 255 wide (record length adjusted, so the header stays consistent).
    QByteArray damaged = wide.left(40);
    // Field descriptions take 32 bytes each from offset 32, and 0x0D ends the list. Within one,
    // the type letter is at offset 11 and the width at offset 16.
    for (qsizetype at = 32; at + 32 < wide.size() && wide.at(at) != '\x0d'; at += 32) {
        if (wide.at(at + 11) == 'N') {
            const int oldWidth = static_cast<unsigned char>(wide.at(at + 16));
            wide[at + 16] = static_cast<char>(255);
            // The record length is stored low byte first. A record of 60 with a field widened from
            // 9 to 255 becomes 306, or 0x0132, written as 0x32 and 0x01. The casts to unsigned
            // char keep bytes above 127 from turning negative.
            const int record =
                static_cast<unsigned char>(wide.at(10)) | static_cast<unsigned char>(wide.at(11)) << 8;
            const int widened = record + 255 - oldWidth;
            wide[10] = static_cast<char>(widened & 0xFF);
            wide[11] = static_cast<char>(widened >> 8);
            break;
        }
    }
    ASSERT_NE(wide, bytesOf(good)) << "the template has no numeric field";

    // Each case puts something unusable at the template's path and names a part of the expected
    // message. The FIFO also guards against a hang: opening one for reading waits for a writer,
    // and none ever comes, so such a run would end at the time bound with -1 instead of 4.
    const struct
    {
        const char *name;
        std::function<void(const QString &)> make; // makes U400.dbf at that path
        const char *why;
    } cases[] = {
        {"FIFO", [](const QString &p) { ::mkfifo(QFile::encodeName(p).constData(), 0644); },
         "não é um arquivo comum"},
        {"folder", [](const QString &p) { QDir().mkpath(p); }, "não é um arquivo comum"},
        {"numeric width 255", [&](const QString &p) { writeBytes(p, wide); }, "deve ter de 1 a 20 posições"},
        {"cut header", [&](const QString &p) { writeBytes(p, damaged); }, "danificada"},
    };
    int index = 0;
    for (const auto &c : cases) {
        const QString templates = sEnv->folder() + QStringLiteral("/bad-templates-%1").arg(index);
        QDir().mkpath(templates);
        const QString templatePath = templates + QStringLiteral("/U400.dbf");
        c.make(templatePath);
        // The index is raised only here, after the folder name has used it, so folder and settings
        // file carry the same number: bad-templates-0 goes with bad-0.ini.
        const QString settings =
            settingsWithTemplates(*sEnv, QStringLiteral("bad-%1.ini").arg(index++), templates);
        const QString folder = folderWithEarlierExport(QStringLiteral("bad-template"));
        const QByteArray table = bytesOf(folder + QStringLiteral("/U400.dbf"));
        const QStringList before = entries(folder);

        // runRaw() is used because run() would put the suite's own settings file, with the usable
        // templates, in front.
        const CliRun run =
            CliEnvironment::runRaw(QStringList{QStringLiteral("--settings"), settings} + year2030(folder));
        EXPECT_EQ(run.exitCode, 4) << c.name << "\n" << describe(run);
        EXPECT_TRUE(run.err.contains(templatePath)) << c.name << "\n" << describe(run);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.why))) << c.name << "\n" << describe(run);
        // The earlier export is untouched: its table and its marker.
        EXPECT_EQ(entries(folder), before) << c.name;
        EXPECT_EQ(bytesOf(folder + QStringLiteral("/U400.dbf")), table) << c.name;
    }
}

TEST_F(CliDestination, ARelativeFolderMeansTheCallersFolderThroughout)
{
    // The same name below the template folder, where the copy's change of folder would lead it.
    const QString caller = sEnv->folder();
    const QString decoy = caller + QStringLiteral("/templates/export-rel");
    QDir().mkpath(decoy);
    const QString folder = sEnv->newExportFolder(QStringLiteral("rel"));
    // The relative name export-rel, seen from caller, has to be the folder that newExportFolder()
    // returned for "rel"; the checks below rest on that. The decoy has the same name one level
    // further down.
    ExportProcess process(sEnv->settingsPath(),
                          {QStringLiteral("--diretorio"), QStringLiteral("export-rel"),
                           QStringLiteral("--data-inicial"), QStringLiteral("01/01/2030"),
                           QStringLiteral("--data-final"), QStringLiteral("31/12/2030"),
                           QStringLiteral("--sim")},
                          caller);
    const CliRun run = process.finish();
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_EQ(entries(folder), (QStringList{QStringLiteral("EXPORTA.CFG"), QStringLiteral("U400.dbf")}));
    // A file here would mean that the relative name was resolved again after a change to the
    // template folder.
    EXPECT_EQ(entries(decoy), QStringList{});
    // arg() fills only the literal and not the folder in front of it, so a percent sign in the
    // path does no harm. The output must give the absolute path with 200000 rows.
    EXPECT_TRUE(run.out.contains(folder + QStringLiteral("/U400.dbf: %1 linha(s)").arg(kRows)))
        << describe(run);
    // The stored folder must be absolute as well: a stored export-rel would mean a different place
    // for each later working directory.
    EXPECT_EQ(sEnv->query(QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'")),
              folder);
}

// The programs that hold passwords (database, FTP) write no core dump that would hold them.
TEST_F(CliDestination, ProgramsHoldingPasswordsMakeNoCoreDumps)
{
    // Reads the limit from /proc while the process lives. simplified() reduces the column padding
    // to single spaces, so the line can be compared with a fixed text. The texts for an unreadable
    // or absent line never equal that text, so they fail the check instead of passing it.
    const auto coreLimit = [](qint64 pid) {
        QFile limits(QStringLiteral("/proc/%1/limits").arg(pid));
        if (!limits.open(QIODevice::ReadOnly))
            return QStringLiteral("(unreadable)");
        for (const QByteArray &line : limits.readAll().split('\n'))
            if (line.startsWith("Max core file size"))
                return QString::fromLatin1(line.simplified());
        return QStringLiteral("(absent)");
    };
    // The two zeros are the soft and the hard limit. With the hard limit at 0 as well, an
    // unprivileged process cannot raise it again.
    const QString none = QStringLiteral("Max core file size 0 0 bytes");
    EXPECT_EQ(coreLimit(sEnv->server().pid()), none) << "xplappserver";

    const QString folder = sEnv->newExportFolder(QStringLiteral("core"));
    ExportProcess running(sEnv->settingsPath(), year2030(folder));
    // Waiting for progress gives the process time to lower its limit and makes sure that it still
    // runs when /proc is read.
    ASSERT_TRUE(running.waitForOutput(QStringLiteral("Exportando Lista de Preços")));
    EXPECT_EQ(coreLimit(running.pid()), none) << "xplexport";
    EXPECT_EQ(running.finish().exitCode, 0);

    QProcess host;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The offscreen platform lets the Qt program start on a machine without a display.
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    host.setProcessEnvironment(env);
    host.start(buildTool(QStringLiteral("xplhost")),
               {QStringLiteral("--settings"), sEnv->settingsPath(), QStringLiteral("--screenshot"),
                sEnv->folder() + QStringLiteral("/host.png")});
    ASSERT_TRUE(host.waitForStarted(10000));
    // The host lowers its own limit first thing; seen in its limits before it ends or 10 s pass.
    QElapsedTimer waited;
    waited.start();
    QString hostLimit = coreLimit(host.processId());
    // The first reading may come before the host has lowered its limit, so it is repeated every 10
    // ms. The last value read is what the check below judges.
    while (hostLimit != none && host.state() == QProcess::Running && waited.elapsed() < 10000) {
        QThread::msleep(10);
        hostLimit = coreLimit(host.processId());
    }
    EXPECT_EQ(hostLimit, none) << "xplhost";
    EXPECT_TRUE(host.waitForFinished(30000));
}
