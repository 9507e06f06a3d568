/*
 * Answers the host's questions about the server, the folders, the branch and the length of pauses
 * from the settings, keeping no copy of a value between calls. PointAtAppServer gathers the server
 * values onto one connection, while WorkingDirectory also works on the disk, checking the folder
 * before it returns a path. Only WorkingDirectory and Delay ask whether the settings are loaded;
 * the other functions count on it.
 */
#include "host/base/environment.h"

#include "host/base/privatefolder.h"
#include "platform/core/hosterror.h"
#include "platform/core/installpaths.h"
#include "platform/core/settings.h"
#include "platform/core/uiwait.h"
#include "platform/net/netconnection.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QStandardPaths>
#include <QThread>

namespace xpl {

namespace {
// "/a/b" becomes "/a/b/" and "/a/b/" stays as it is. An empty text stays empty, since a lone "/"
// would name the root folder.
QString withSeparator(QString folder)
{
    if (!folder.isEmpty() && !folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The user's own work folder: "xpl" in the runtime folder when the session has a private one, else
// in the user's cache folder. Never a folder that other users share, such as the temporary folder.
QString defaultWorkFolder()
{
    // An unset variable reads as an empty text, which is not an absolute path, so it falls through
    // to the cache folder just as a relative one does.
    const QString runtime = qEnvironmentVariable("XDG_RUNTIME_DIR");
    if (QDir::isAbsolutePath(runtime) && privateFolderProblem(runtime).isEmpty())
        return runtime + QStringLiteral("/xpl");
    const QString cache = QStandardPaths::writableLocation(QStandardPaths::GenericCacheLocation);
    // mkpath also succeeds when the folder is already there, so this throws only when no cache
    // location is known or it cannot be made.
    if (cache.isEmpty() || !QDir().mkpath(cache))
        throw HostError(
            QStringLiteral("Não foi possível achar nem criar a pasta de cache do usuário (%1) para "
                           "a pasta de trabalho. Indique uma pasta em [Client] WorkingDirectory.")
                .arg(QDir::toNativeSeparators(cache)));
    return cache + QStringLiteral("/xpl");
}
} // namespace

QString WebURL()
{
    return HostSettings::file().text(QStringLiteral("AppServer/Host"), QStringLiteral("127.0.0.1"));
}

int WebPort()
{
    return HostSettings::file().integer(QStringLiteral("AppServer/Port"), 8211, 1, 65535);
}

void PointAtAppServer(TNetConnection &connection)
{
    connection.setHost(WebURL());
    connection.setPort(WebPort());
    connection.setTls(WebTls(), WebCAFile());
    connection.setConnectTimeoutSeconds(WebConnectTimeout());
    connection.setTimeoutSeconds(WebCallTimeout());
    connection.setStallTimeoutSeconds(WebStallTimeout());
}

bool WebTls()
{
    const SettingsFile &file = HostSettings::file();
    // CAFile only supplies the default: with CAFile set and no Tls the result is true, while
    // Tls=false beside a CAFile still gives false.
    const QString fallback =
        file.contains(QStringLiteral("AppServer/CAFile")) ? QStringLiteral("true") : QStringLiteral("false");
    const QString value = file.text(QStringLiteral("AppServer/Tls"), fallback).trimmed().toLower();
    // The value is already trimmed and in lower case, so " TRUE " counts as true; any text other
    // than these three means off.
    return value == QLatin1String("true") || value == QLatin1String("1") || value == QLatin1String("yes");
}

QString WebCAFile()
{
    return HostSettings::file().pathValue(QStringLiteral("AppServer/CAFile"));
}

int WebConnectTimeout()
{
    return HostSettings::file().integer(QStringLiteral("AppServer/ConnectTimeoutSeconds"), 10);
}

int WebCallTimeout()
{
    return HostSettings::file().integer(QStringLiteral("AppServer/CallTimeoutSeconds"), 600);
}

int WebStallTimeout()
{
    return HostSettings::file().integer(QStringLiteral("AppServer/StallTimeoutSeconds"), 60);
}

QString WorkingDirectory()
{
    QString folder;
    // Before the settings are loaded the folder stays empty, which leads to the default below.
    if (HostSettings::isLoaded())
        folder = HostSettings::file().pathValue(QStringLiteral("Client/WorkingDirectory"));
    if (folder.isEmpty()) {
        folder = defaultWorkFolder();
    } else {
        // The folders above the configured one are the user's business; the work folder itself is checked.
        QDir().mkpath(QDir::cleanPath(folder + QStringLiteral("/..")));
    }
    // Applies to the default and the configured folder alike, so no caller gets a path that failed
    // the check.
    requirePrivateFolder(folder);
    return withSeparator(folder);
}

QString FiliProc()
{
    return HostSettings::file().text(QStringLiteral("Client/Branch"));
}

QString RetornaDBFDirExport(TNetConnection &)
{
    // Without the setting: the template installed with the client.
    const SettingsFile &settings = HostSettings::file();
    const QString key = QStringLiteral("Export/TemplateDirectory");
    // The presence of the key decides, not its value, so the installed template is used only when
    // the key is absent.
    if (settings.contains(key))
        return settings.pathValue(key);
    return installedDataDirectory() + QStringLiteral("/template");
}

void Delay(int units)
{
    // With the default unit Delay(3) waits 3000 ms; with DelayUnitMs at 10 it waits 30 ms.
    int unitMs = 1000;
    if (HostSettings::isLoaded())
        unitMs = HostSettings::file().integer(QStringLiteral("Transfer/DelayUnitMs"), 1000);
    // Widened to 64 bits before multiplying, so a long pause cannot overflow int. With 0 units the
    // deadline has already passed and the loop is skipped.
    QDeadlineTimer deadline(static_cast<qint64>(units) * unitMs);
    while (!deadline.hasExpired()) {
        processEventsWithoutInput();
        // Sleeps 20 ms at most between repaints and only the rest near the end: with 7 ms left it
        // sleeps 7. The remaining time is 0 once the deadline has passed, so the unsigned
        // conversion gets no negative number.
        QThread::msleep(static_cast<unsigned long>(std::min<qint64>(20, deadline.remainingTime())));
    }
}

} // namespace xpl
