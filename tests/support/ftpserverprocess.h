#pragma once

// Test helper: runs tools/ftp/ftpserver.py (pyftpdlib) on a free loopback port for one test and
// stops it when the object goes away. Header-only; it needs XPL_SOURCE_DIR (set by xpl_add_test)
// to find the script.

#include <QDeadlineTimer>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>

namespace xpl::test {

// What the server serves and how it misbehaves.
struct FtpServerOptions
{
    QString root;                               // folder served as the user's home
    QString user = QStringLiteral("xpl");       // the one user
    QString password = QStringLiteral("xpl");   // handed over by environment, never on the command line
    QString host = QStringLiteral("127.0.0.1"); // 127.0.0.1 or ::1
    QStringList extraArgs;                      // fault modes: "--refuse-logins", "2", ...
    int startSeconds = 10;                      // bound on the wait for the port
};

// A running test FTP server; killed in the destructor.
class FtpServerProcess
{
public:
    explicit FtpServerProcess(FtpServerOptions options) : mOptions(std::move(options)) {}
    ~FtpServerProcess() { stop(); }
    FtpServerProcess(const FtpServerProcess &) = delete;
    FtpServerProcess &operator=(const FtpServerProcess &) = delete;

    // Starts the script and waits (bounded) for its port; false with a reason on failure.
    bool start(QString *error = nullptr)
    {
        if (!mPortDir.isValid())
            return fail(error, QStringLiteral("no temporary folder for the port file"));
        const QString portFile = mPortDir.filePath(QStringLiteral("port"));
        QStringList args{
            scriptPath(),        QStringLiteral("--root"),      mOptions.root, QStringLiteral("--user"),
            mOptions.user,       QStringLiteral("--host"),      mOptions.host, QStringLiteral("--port"),
            QStringLiteral("0"), QStringLiteral("--port-file"), portFile};
        args += mOptions.extraArgs;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("XPL_FTP_PASSWORD"), mOptions.password);
        mProcess.setProcessEnvironment(env);
        mProcess.setProcessChannelMode(QProcess::SeparateChannels);
        // Not the test's current folder: exports move it to template folders that tests delete.
        mProcess.setWorkingDirectory(mOptions.root);
        mProcess.start(pythonPath(), args);
        if (!mProcess.waitForStarted(mOptions.startSeconds * 1000))
            return fail(error,
                        QStringLiteral("could not start %1: %2").arg(pythonPath(), mProcess.errorString()));

        const QDeadlineTimer deadline(mOptions.startSeconds * 1000);
        while (!deadline.hasExpired()) {
            QFile file(portFile);
            if (file.open(QIODevice::ReadOnly)) {
                bool ok = false;
                mPort = QString::fromLatin1(file.readAll()).trimmed().toInt(&ok);
                if (ok && mPort > 0)
                    return true;
            }
            if (mProcess.state() == QProcess::NotRunning || mProcess.waitForFinished(50)) {
                return fail(error, QStringLiteral("FTP server exited: %1")
                                       .arg(QString::fromUtf8(mProcess.readAllStandardError())));
            }
        }
        return fail(error, QStringLiteral("FTP server gave no port within %1 s").arg(mOptions.startSeconds));
    }

    // The port it listens on (0 before a good start).
    int port() const { return mPort; }

    // "127.0.0.1:port" or "[::1]:port", as FtpClient::setHost takes it.
    QString address() const
    {
        const QString host = mOptions.host.contains(QLatin1Char(':'))
                                 ? QStringLiteral("[%1]").arg(mOptions.host)
                                 : mOptions.host;
        return QStringLiteral("%1:%2").arg(host).arg(mPort);
    }

    // Stops the server: SIGTERM, then SIGKILL if it lingers.
    void stop()
    {
        if (mProcess.state() == QProcess::NotRunning)
            return;
        mProcess.terminate();
        if (!mProcess.waitForFinished(3000)) {
            mProcess.kill();
            mProcess.waitForFinished(3000);
        }
    }

    // What the server wrote on stderr so far (for failure messages).
    QString log() { return QString::fromUtf8(mProcess.readAllStandardError()); }

private:
    static QString scriptPath() { return QStringLiteral(XPL_SOURCE_DIR "/tools/ftp/ftpserver.py"); }

    static QString pythonPath()
    {
        const QString fromEnv = qEnvironmentVariable("XPL_PYTHON");
        return fromEnv.isEmpty() ? QStringLiteral("/usr/bin/python3") : fromEnv;
    }

    bool fail(QString *error, const QString &why)
    {
        stop();
        if (error != nullptr)
            *error = why;
        return false;
    }

    FtpServerOptions mOptions;
    QTemporaryDir mPortDir;
    QProcess mProcess;
    int mPort = 0;
};

} // namespace xpl::test
