/*
 * Runs the server and its database tool as child processes of a test and turns their failures into
 * exceptions that carry their output. start() writes the settings, adds the test user with the
 * tool, spawns the server and polls the port file; session() and attach() then sign in at the port
 * found there. The helpers at the top do the process work: spawn() forks and reports a failed
 * exec, waitExit() polls and reaps, terminate() ends a child that must go. mPid is the shared
 * state: above 0 it names a child not yet reaped, and it is set back to -1 once the child has been
 * waited for.
 */
#include "support/appserverprocess.h"

#include "platform/auth/secrets.h"
#include "platform/core/hosterror.h"
#include "platform/net/netconnection.h"
#include "platform/net/signin.h"
#include "platform/sql/database.h"

#include <QByteArray>
#include <QFile>
#include <QSqlDatabase>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <optional>
#include <stdexcept>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// POSIX leaves the declaration of this variable to the program.
extern char **environ;

namespace xpl::test {

namespace {

using namespace std::chrono_literals;

std::runtime_error failure(const QString &text)
{
    return std::runtime_error(text.toStdString());
}

// argv/envp arrays for execve that own their strings.
class CStrings
{
public:
    // The pointers are taken in a second pass, when mBytes no longer grows. They are valid as long
    // as this object lives, so it must outlast the execve call.
    explicit CStrings(const QStringList &items)
    {
        for (const QString &item : items)
            mBytes.push_back(item.toLocal8Bit());
        for (QByteArray &bytes : mBytes)
            mPointers.push_back(bytes.data());
        // execve finds the end of both arrays by this null pointer.
        mPointers.push_back(nullptr);
    }
    char **data() { return mPointers.data(); }

private:
    std::vector<QByteArray> mBytes;
    std::vector<char *> mPointers;
};

// Gives the child everything the test process has, with the extra entries after it. environ ends
// with a null pointer, which stops the loop.
QStringList environmentWith(const QStringList &extra)
{
    QStringList all;
    for (char **item = environ; *item; ++item)
        all.append(QString::fromLocal8Bit(*item));
    all.append(extra);
    return all;
}

// Starts the executable with stdout and stderr appended to outputPath. The child ends with the
// test process, also when a test aborts before its fixtures' destructors run: it asks for a
// SIGKILL when the thread that started it (the test's main thread) goes away.
pid_t spawn(const QStringList &args, const QStringList &environment, const QString &outputPath,
            const QString &program = AppServerProcess::executable())
{
    // All strings and arrays are built before the fork, because allocating memory is not allowed
    // in the child between fork and exec.
    const QByteArray output = outputPath.toLocal8Bit();
    CStrings argv(QStringList{program} + args);
    CStrings envp(environmentWith(environment));
    // exec's failure travels back through a close-on-exec pipe; a successful exec closes it.
    int report[2];
    if (::pipe2(report, O_CLOEXEC) != 0)
        throw failure(
            QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(errno))));
    // Read before the fork, so the child can tell whether its parent is still the same process.
    const pid_t parent = ::getpid();
    const pid_t pid = ::fork();
    if (pid == 0) { // only async-signal-safe calls until exec
        ::close(report[0]);
        // The death signal covers a parent that ends after this call. If it ended earlier, no
        // signal would come, but getppid() then returns another process, and the child leaves by
        // itself.
        if (::prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || ::getppid() != parent)
            ::_exit(127);
        const int out = ::open(output.constData(), O_WRONLY | O_CREAT | O_APPEND, 0644);
        // Standard input is /dev/null, so the child cannot wait for input from the test's
        // terminal.
        const int in = ::open("/dev/null", O_RDONLY);
        // The chain stops at the first call that fails and leaves its errno for the report below.
        if (out >= 0 && in >= 0 && ::dup2(out, 1) >= 0 && ::dup2(out, 2) >= 0 && ::dup2(in, 0) >= 0)
            ::execve(argv.data()[0], argv.data(), envp.data());
        // Reached when a call above failed, since a successful execve does not return. errno is
        // saved before another call can change it.
        const int error = errno;
        (void)!::write(report[1], &error, sizeof error);
        ::_exit(127);
    }
    // Saved at once, because the close below may overwrite the reason of a failed fork.
    const int forkError = errno;
    ::close(report[1]);
    int error = 0;
    // Blocks until the child's end of the pipe is closed by exec or exit. That works because the
    // parent has closed its own write end above; otherwise the read would wait forever. Zero bytes
    // mean no error was reported, a whole int is the errno.
    const ssize_t got = pid > 0 ? ::read(report[0], &error, sizeof error) : 0;
    ::close(report[0]);
    if (pid < 0)
        error = forkError;
    if (pid < 0 || got == ssize_t(sizeof error)) {
        // The child that could not exec has to be reaped here, as the caller never learns its pid.
        if (pid > 0)
            ::waitpid(pid, nullptr, 0);
        throw failure(
            QStringLiteral("cannot start %1: %2").arg(program, QString::fromLocal8Bit(std::strerror(error))));
    }
    return pid;
}

// Waits at most timeout for pid to exit; its exit status, -1 for a signal, nullopt if still running.
std::optional<int> waitExit(pid_t pid, std::chrono::milliseconds timeout)
{
    const auto step = 20ms;
    for (auto waited = 0ms; waited <= timeout; waited += step) {
        int status = 0;
        // WNOHANG makes this a poll, so a timeout of 0 still checks once. A pid returned here has
        // been reaped and must not be waited for or signalled again.
        const pid_t done = ::waitpid(pid, &status, WNOHANG);
        if (done == pid)
            return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        // waitpid itself failed, for example because pid is not a child of this process; waiting
        // longer would not help.
        if (done < 0)
            return -1;
        std::this_thread::sleep_for(step);
    }
    return std::nullopt;
}

// Asks first and forces later: a child that handles SIGTERM within 10 s gives its own exit status.
// SIGKILL cannot be handled, so the second wait normally yields -1.
int terminate(pid_t pid)
{
    ::kill(pid, SIGTERM);
    if (const auto status = waitExit(pid, 10s))
        return *status;
    ::kill(pid, SIGKILL);
    return waitExit(pid, 10s).value_or(-1);
}

AppServerProcess::Options optionsFor(const QString &databasePath)
{
    AppServerProcess::Options options;
    options.databasePath = databasePath;
    return options;
}

// A missing or unreadable file gives an empty string. start() relies on this while the port file
// does not exist yet.
QString readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? QString::fromUtf8(file.readAll()) : QString();
}

} // namespace

AppServerProcess::AppServerProcess(const QString &databasePath) : AppServerProcess(optionsFor(databasePath))
{
}

// Stores the options and checks the folder; no process runs until start().
AppServerProcess::AppServerProcess(Options options) : mOptions(std::move(options))
{
    if (!mFolder.isValid())
        throw failure(QStringLiteral("cannot create a temporary folder"));
}

// Runs before the members are destroyed, so the server has been stopped when mFolder removes the
// files it was using.
AppServerProcess::~AppServerProcess()
{
    stop();
}

QString AppServerProcess::executable()
{
    return QStringLiteral(XPL_BINARY_DIR "/bin/xplappserver");
}

QString AppServerProcess::settingsPath() const
{
    return mFolder.filePath(QStringLiteral("appserver.ini"));
}

QString AppServerProcess::output() const
{
    return readAll(mFolder.filePath(QStringLiteral("output.txt")));
}

// Reads the whole output again in each round, so text written before the call counts as well. The
// first check comes before the limit is looked at.
bool AppServerProcess::waitForOutput(const QString &text, std::chrono::milliseconds limit) const
{
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!output().contains(text)) {
        if (std::chrono::steady_clock::now() >= end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

void AppServerProcess::start()
{
    if (running())
        return;
    QFile settings(settingsPath());
    if (!settings.open(QIODevice::WriteOnly | QIODevice::Truncate))
        throw failure(QStringLiteral("cannot write %1").arg(settingsPath()));
    // The three strings go into one arg() call, which fills them in a single pass, so a %1 inside
    // a path or a setting is not taken for a placeholder.
    QString text = QStringLiteral("[Server]\nAddress=127.0.0.1\nPort=0\nThreads=%1\n%2\n"
                                  "[Database]\nDriver=%3\nDatabase=%4\n")
                       .arg(mOptions.threads)
                       .arg(mOptions.serverSettings, mOptions.driver, mOptions.databasePath);
    // These lines must directly follow the [Database] group. extraSettings comes last because it
    // may open a group of its own.
    if (!mOptions.databaseHost.isEmpty())
        text += QStringLiteral("Host=%1\n").arg(mOptions.databaseHost);
    if (mOptions.databasePort > 0)
        text += QStringLiteral("Port=%1\n").arg(mOptions.databasePort);
    if (!mOptions.databaseUser.isEmpty())
        text += QStringLiteral("User=%1\n").arg(mOptions.databaseUser);
    text += QLatin1Char('\n') + mOptions.extraSettings + QLatin1Char('\n');
    settings.write(text.toUtf8());
    settings.close();

    // Done on the first start only: after that mPassword is set, and a restart keeps the same user
    // and password. It must follow the writing of the settings, which xplmakedb reads.
    if (!mOptions.userName.isEmpty() && mPassword.isEmpty()) {
        mPassword = secrets::newPassword();
        addUser(mOptions.userName, mPassword, true);
    }
    // A session from an earlier run is not reused; session() signs in again with the new process.
    mSession.clear();

    const QString portFile = mFolder.filePath(QStringLiteral("port.txt"));
    // After a restart the old file would still hold the previous port, and the loop below would
    // accept it.
    QFile::remove(portFile);
    mPid = spawn({QStringLiteral("--settings"), settingsPath(), QStringLiteral("--port"), QStringLiteral("0"),
                  QStringLiteral("--port-file"), portFile},
                 mOptions.environment, mFolder.filePath(QStringLiteral("output.txt")));

    // The server writes the port file only once it is bound, so a port in it is ready for calls.
    for (int attempt = 0; attempt < 1000; ++attempt) {
        const QString port = readAll(portFile).trimmed();
        if (!port.isEmpty()) {
            mPort = port.toInt();
            return;
        }
        // The exit status has been collected, so mPid is reset before throwing; stop() would
        // otherwise signal a pid that is no longer this server.
        if (const auto status = waitExit(mPid, 0ms)) {
            mPid = -1;
            throw failure(QStringLiteral("xplappserver exited with %1 before listening:\n%2")
                              .arg(*status)
                              .arg(output()));
        }
        std::this_thread::sleep_for(20ms);
    }
    // Stopped before the message is built, so the output also holds what the server wrote while
    // ending.
    stop();
    throw failure(QStringLiteral("xplappserver did not listen within 20 s:\n%1").arg(output()));
}

int AppServerProcess::stop()
{
    // 0 is also the answer when no server is running, which lets the destructor call this in any
    // state.
    if (!running())
        return 0;
    const int status = terminate(mPid);
    mPid = -1;
    mPort = 0;
    return status;
}

// Runs xplmakedb to its end with the settings file that start() writes. The password travels in an
// environment variable whose name is passed, so it does not appear among the arguments.
void AppServerProcess::addUser(const QString &login, const QString &password, bool exportRight) const
{
    const QString output = mFolder.filePath(QStringLiteral("makedb.txt"));
    // spawn() appends, so without this a failure message would include the output of earlier
    // calls.
    QFile::remove(output);
    const pid_t pid =
        spawn({QStringLiteral("--settings"), settingsPath(), QStringLiteral("--user"), login,
               exportRight ? QStringLiteral("--export-right") : QStringLiteral("--no-export-right"),
               QStringLiteral("--password-env"), QStringLiteral("XPL_TEST_NEW_PASSWORD")},
              mOptions.environment + QStringList{QStringLiteral("XPL_TEST_NEW_PASSWORD=") + password}, output,
              QStringLiteral(XPL_BINARY_DIR "/bin/xplmakedb"));
    const std::optional<int> status = waitExit(pid, 60s);
    // An empty optional compares unequal to 0, so this covers a timeout as well as a failed run.
    // After a timeout the tool is still running and must be ended.
    if (status != 0) {
        if (!status)
            terminate(pid);
        throw failure(QStringLiteral("xplmakedb --user %1 failed:\n%2").arg(login, readAll(output)));
    }
}

QByteArray AppServerProcess::session()
{
    if (mSession.isEmpty()) {
        try {
            mSession = SignIn(setup(), mOptions.userName, mPassword).token;
        } catch (const HostError &error) {
            throw failure(QStringLiteral("sign-in of %1 refused: %2").arg(mOptions.userName, error.text()));
        }
    }
    return mSession;
}

ServerSetup AppServerProcess::setup() const
{
    // Host, port and file are copied into the function, so it does not depend on this object's
    // lifetime. One taken before a restart keeps the old port.
    return [host = host(), port = mPort, caFile = mOptions.clientCaFile](TNetConnection &connection) {
        connection.setHost(host);
        connection.setPort(port);
        connection.setTls(!caFile.isEmpty(), caFile);
    };
}

void AppServerProcess::attach(TNetConnection &connection)
{
    setup()(connection);
    connection.setSessionToken(session());
}

void AppServerProcess::createDemoDatabase(const QString &path)
{
    // Removes an older file so that the scripts run on an empty database; createMissing then lets
    // the open create it.
    QFile::remove(path);
    const QString name = QStringLiteral("appserverprocess-create");
    {
        // The block ends the life of db before removeDatabase(), since Qt wants no QSqlDatabase
        // object left for a connection that is removed.
        DatabaseSettings settings;
        settings.database = path;
        settings.createMissing = true;
        QSqlDatabase db = openDatabase(settings, name);
        runSqlScript(db, QStringLiteral(XPL_SOURCE_DIR "/db/schema.sql"));
        runSqlScript(db, QStringLiteral(XPL_SOURCE_DIR "/db/demo.sql"));
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
}

int AppServerProcess::runToExit(const QStringList &args, QString *output, const QStringList &environment,
                                int timeoutSeconds)
{
    QTemporaryDir folder;
    const QString outputPath = folder.filePath(QStringLiteral("output.txt"));
    const pid_t pid = spawn(args, environment, outputPath);
    std::optional<int> status = waitExit(pid, std::chrono::seconds(timeoutSeconds));
    // Replaces the empty status after a timeout, so the value read at the end exists in both
    // cases.
    if (!status)
        status = terminate(pid);
    // Read after the process has ended and before folder is destroyed with the file in it.
    if (output)
        *output = readAll(outputPath);
    return *status;
}

} // namespace xpl::test
