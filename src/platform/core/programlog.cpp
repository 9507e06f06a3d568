/*
 * Turns Qt's messages into lines of a log file or of standard error. Installation checks the level
 * and opens the file first, then swaps the shared state and registers the handler. The handler
 * runs on whichever thread logs, so one mutex guards that state and keeps lines whole. Removal
 * unregisters the handler before it closes the file, and the scope class ties both steps to a
 * block.
 */
#include "platform/core/programlog.h"

#include "platform/core/hosterror.h"
#include "platform/core/settings.h"

#include <QDateTime>
#include <QFile>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <unistd.h>

namespace xpl {

namespace {

struct LogState
{
    std::mutex mutex;
    std::FILE *file = nullptr; // owned; nullptr: standard error
    QtMsgType lowest = QtWarningMsg;
    QByteArray program;
};

LogState &state()
{
    // Built on first use, so it is ready for whichever of install, remove or handler comes first.
    static LogState instance;
    return instance;
}

// Qt's message types in ascending severity (QtInfoMsg is numerically above QtCriticalMsg).
int severity(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return 0;
    case QtInfoMsg:
        return 1;
    case QtWarningMsg:
        return 2;
    case QtCriticalMsg:
        return 3;
    case QtFatalMsg:
        return 4;
    }
    // A value outside the enumeration counts as a warning, as in levelName().
    return 2;
}

const char *levelName(QtMsgType type)
{
    switch (type) {
    case QtDebugMsg:
        return "debug";
    case QtInfoMsg:
        return "info";
    case QtWarningMsg:
        return "warning";
    case QtCriticalMsg:
        return "error";
    case QtFatalMsg:
        return "fatal";
    }
    return "warning";
}

// Control characters would let a message forge or split lines; they are written escaped.
QByteArray escaped(const QString &text)
{
    QByteArray out;
    const QByteArray utf8 = text.toUtf8();
    out.reserve(utf8.size());
    for (const char c : utf8) {
        // char may be signed: without the cast the bytes of an accented letter, such as 0xC3,
        // would be negative, fall below 0x20 and be escaped.
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7f) {
            char code[8];
            // A line feed becomes the four characters \x0a, which with the closing zero fit in the
            // buffer.
            std::snprintf(code, sizeof code, "\\x%02x", byte);
            out.append(code);
        } else {
            out.append(c);
        }
    }
    return out;
}

void handler(QtMsgType type, const QMessageLogContext &, const QString &message)
{
    LogState &log = state();
    std::lock_guard lock(log.mutex);
    if (severity(type) < severity(log.lowest) && type != QtFatalMsg)
        return;
    std::FILE *out = log.file ? log.file : stderr;
    const QByteArray time = QDateTime::currentDateTime().toString(Qt::ISODateWithMs).toUtf8();
    std::fprintf(out, "%s %s %s: %s\n", time.constData(), levelName(type), log.program.constData(),
                 escaped(message).constData());
    // Flushed per line, because Qt ends the process after a fatal message and buffered text would
    // be lost.
    std::fflush(out);
}

QtMsgType parseLevel(const SettingsFile &settings)
{
    // An absent key means warning, but a key present with an empty value is refused like an
    // unknown word.
    const QString text =
        settings.text(QStringLiteral("Log/Level"), QStringLiteral("warning")).trimmed().toLower();
    if (text == QLatin1String("debug"))
        return QtDebugMsg;
    if (text == QLatin1String("info"))
        return QtInfoMsg;
    if (text == QLatin1String("warning"))
        return QtWarningMsg;
    if (text == QLatin1String("error"))
        return QtCriticalMsg;
    throw HostError(QStringLiteral("O nível de log '%1' em [Log] Level de %2 não é válido. Use debug, info, "
                                   "warning ou error.")
                        .arg(text, settings.path()));
}

} // namespace

void installProgramLog(const SettingsFile &settings, const QString &program)
{
    const QtMsgType lowest = parseLevel(settings);
    const QString path = settings.pathValue(QStringLiteral("Log/File"));
    std::FILE *file = nullptr;
    if (!path.isEmpty()) {
        // The mode 0600 applies only when the file is created; an existing file keeps its own.
        const int fd =
            ::open(QFile::encodeName(path).constData(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0600);
        if (fd >= 0)
            file = ::fdopen(fd, "a");
        if (!file) {
            // Saved first, since close() may overwrite errno.
            const int error = errno;
            if (fd >= 0)
                ::close(fd);
            throw HostError(QStringLiteral("Não foi possível abrir o arquivo de log %1 ([Log] File): %2. "
                                           "Verifique a pasta e as permissões.")
                                .arg(path, QString::fromLocal8Bit(std::strerror(error))));
        }
    }
    // Runs only after level and file proved usable, so a throw above leaves an earlier log
    // working.
    removeProgramLog();
    LogState &log = state();
    {
        std::lock_guard lock(log.mutex);
        log.file = file;
        log.lowest = lowest;
        log.program = program.toUtf8();
    }
    qInstallMessageHandler(handler);
}

ProgramLogScope::ProgramLogScope(const SettingsFile &settings, const QString &program)
{
    if (settings.contains(QStringLiteral("Log/File")) || settings.contains(QStringLiteral("Log/Level"))) {
        installProgramLog(settings, program);
        mInstalled = true;
    }
}

ProgramLogScope::~ProgramLogScope()
{
    if (mInstalled)
        removeProgramLog();
}

void removeProgramLog()
{
    // A handler call that gets the lock after the close finds no file and writes to standard
    // error.
    qInstallMessageHandler(nullptr);
    LogState &log = state();
    std::lock_guard lock(log.mutex);
    if (log.file)
        std::fclose(log.file);
    log.file = nullptr;
}

} // namespace xpl
