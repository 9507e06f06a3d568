// xplappserver: the application server. Serves the remote modules over HTTP on loopback (by
// default) with one database connection per worker thread.
//
//   xplappserver --settings <appserver.ini> [--port <n>] [--port-file <file>]
//
// The settings file may also come from XPL_APPSERVER_SETTINGS. --port overrides [Server] Port
// (0 picks a free port); --port-file receives the bound port once the server listens.

#include "appserver/httpserver.h"
#include "appserver/rdmexportalistapr.h"
#include "appserver/remotemodule.h"
#include "appserver/serverlog.h"
#include "appserver/serversettings.h"
#include "appserver/sessions.h"
#include "appserver/threaddatabase.h"
#include "platform/core/hosterror.h"
#include "platform/core/processguard.h"
#include "platform/core/translations.h"
#include "platform/dbf/posixfile.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <csignal>
#include <cstdio>
#include <malloc.h>
#include <pthread.h>
#include <sys/stat.h>
#include <thread>

namespace {

using namespace xpl;

void printError(const QString &text)
{
    std::fprintf(stderr, "xplappserver: %s\n", text.toLocal8Bit().constData());
}

void writePortFile(const QString &path, int port)
{
    // Written whole or not at all (every write checked, synced, renamed into place), so a reader
    // that waits for the file never sees an empty or half-written number.
    if (const int error = dbfio::writeFileDurably(path, QByteArray::number(port) + '\n', 0640))
        throw HostError(QStringLiteral("Não foi possível gravar o arquivo de porta %1: %2")
                            .arg(path, dbfio::systemReason(error)));
}

// Waits for SIGTERM/SIGINT (blocked in every thread, so only this one sees them) and stops the
// server; SIGUSR1 only ends the wait when the server stopped for another reason.
class SignalWatcher
{
public:
    explicit SignalWatcher(AppHttpServer &server, ServerLog &log)
    {
        mThread = std::thread([&server, &log] {
            sigset_t set = watchedSignals();
            int signal = 0;
            while (sigwait(&set, &signal) == 0) {
                if (signal == SIGUSR1)
                    return;
                log.write(QStringLiteral("sinal %1 recebido, encerrando").arg(signal));
                server.stop();
                return;
            }
        });
    }
    ~SignalWatcher()
    {
        pthread_kill(mThread.native_handle(), SIGUSR1);
        mThread.join();
    }
    SignalWatcher(const SignalWatcher &) = delete;
    SignalWatcher &operator=(const SignalWatcher &) = delete;

    static sigset_t watchedSignals()
    {
        sigset_t set;
        sigemptyset(&set);
        sigaddset(&set, SIGTERM);
        sigaddset(&set, SIGINT);
        sigaddset(&set, SIGUSR1);
        return set;
    }

private:
    std::thread mThread;
};

} // namespace

int main(int argc, char *argv[])
{
    // Before any thread exists, so every thread inherits the mask and only the watcher takes them.
    const sigset_t signals = SignalWatcher::watchedSignals();
    pthread_sigmask(SIG_BLOCK, &signals, nullptr);
    std::signal(SIGPIPE, SIG_IGN);
    // The settings hold the database password: no core dumps; a file-size limit is a failed write.
    disableCoreDumps();
    ignoreFileSizeSignal();
    // Request bodies and reply packets are large, short-lived buffers. From 1 MiB on each gets a
    // mapping of its own that goes back to the system when freed; glibc's moving threshold would
    // otherwise keep them in the heaps and the process would stay at its peak after a burst of
    // large calls.
    mallopt(M_MMAP_THRESHOLD, 1024 * 1024);
    // Every thread would get a heap of its own, up to eight per core, and each keeps some free
    // memory; connection threads come and go, so a few shared heaps serve them better.
    mallopt(M_ARENA_MAX, 4);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xplappserver"));
    // What the server creates (log, port file, package folders and packages, SQLite journals) is
    // never readable by others, whatever umask it was started with; the group may read, so an FTP
    // server in the service's group can serve the packages.
    ::umask(::umask(0) | 027);
    installQtTranslations(app);
    QCoreApplication::setApplicationVersion(QStringLiteral(XPL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Servidor de aplicação"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption settingsOption(QStringLiteral("settings"),
                                            QStringLiteral("Arquivo de configuração (appserver.ini)."),
                                            QStringLiteral("arquivo"));
    const QCommandLineOption portOption(
        QStringLiteral("port"), QStringLiteral("Porta (0: qualquer porta livre)."), QStringLiteral("porta"));
    const QCommandLineOption portFileOption(QStringLiteral("port-file"),
                                            QStringLiteral("Grava a porta em uso neste arquivo."),
                                            QStringLiteral("arquivo"));
    parser.addOptions({settingsOption, portOption, portFileOption});
    parser.process(app);

    try {
        const QString path =
            SettingsFile::resolvePath(parser.value(settingsOption), "XPL_APPSERVER_SETTINGS", {});
        if (path.isEmpty())
            throw HostError(QStringLiteral("Informe o arquivo de configuração com --settings <arquivo> ou na "
                                           "variável XPL_APPSERVER_SETTINGS."));
        AppServerSettings settings = AppServerSettings::load(path);
        if (parser.isSet(portOption)) {
            bool ok = false;
            settings.port = parser.value(portOption).toInt(&ok);
            if (!ok || settings.port < 0 || settings.port > 65535)
                throw HostError(QStringLiteral("Porta inválida: %1").arg(parser.value(portOption)));
        }

        ServerLog log;
        log.open(settings.logFile);

        ThreadDatabase database(settings.database);
        database.check();
        requireAccessTables(settings);

        ModuleRegistry registry;
        registry.add(std::make_unique<RdmSessao>());
        registry.add(std::make_unique<RdmExportaListaPr>());

        AppHttpServer server(settings, registry, database, log);
        const int port = server.bind(settings.address, settings.port);
        const QString address = settings.address.contains(QLatin1Char(':'))
                                    ? QStringLiteral("[%1]:%2").arg(settings.address).arg(port)
                                    : QStringLiteral("%1:%2").arg(settings.address).arg(port);
        const char *scheme = settings.certificate.isEmpty() ? "" : " (HTTPS)";
        std::printf("xplappserver: ouvindo em %s%s\n", address.toLocal8Bit().constData(), scheme);
        std::fflush(stdout);
        // After the line above, so whoever waits for the file also finds the line.
        if (parser.isSet(portFileOption))
            writePortFile(parser.value(portFileOption), port);
        log.write(QStringLiteral("ouvindo em %1%2, %3 thread(s)")
                      .arg(address, QLatin1String(scheme))
                      .arg(settings.threads));

        bool listened = false;
        {
            SignalWatcher watcher(server, log);
            listened = server.listen();
        }
        log.write(QStringLiteral("encerrado"));
        if (!listened) {
            printError(
                QStringLiteral("o servidor parou de aceitar conexões em %1 por uma falha.").arg(address));
            return 1;
        }
        return 0;
    } catch (const HostError &error) {
        printError(error.text());
        return 1;
    }
}
