#include "engine/transfer/packagetransfer.h"

#include "engine/exportcontext.h"
#include "engine/transfer/safename.h"
#include "host/base/abort.h"
#include "host/base/dbgeral.h"
#include "host/base/environment.h"
#include "host/base/strings.h"
#include "platform/core/settings.h"
#include "platform/zip/zipextractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace xpl {

namespace {

constexpr int packageKeyLength = 23;
// Failed attempts in a row before the user is asked whether to go on.
constexpr int attemptsPerSeries = 7;
constexpr int pauseUnits = 3;

// The value of the first line whose name (text before its first '=') equals name, ignoring case.
QString valueOf(const QStringList &lines, const QString &name)
{
    for (const QString &line : lines) {
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        const QStringView lineName = equals < 0 ? QStringView(line) : QStringView(line).left(equals);
        if (lineName.compare(name, Qt::CaseInsensitive) == 0)
            return equals < 0 ? QString() : line.mid(equals + 1);
    }
    return {};
}

FtpTimeouts transferTimeouts()
{
    FtpTimeouts timeouts;
    if (!HostSettings::isLoaded())
        return timeouts;
    const SettingsFile &file = HostSettings::file();
    timeouts.connectSeconds =
        file.integer(QStringLiteral("Transfer/ConnectTimeoutSeconds"), timeouts.connectSeconds);
    timeouts.acceptSeconds =
        file.integer(QStringLiteral("Transfer/AcceptTimeoutSeconds"), timeouts.acceptSeconds);
    timeouts.responseSeconds =
        file.integer(QStringLiteral("Transfer/ResponseTimeoutSeconds"), timeouts.responseSeconds);
    return timeouts;
}

// One attempt: true when the archive arrived and the session was closed. A download that
// returns while the client no longer reports a connection, or leaves no file, is no success.
bool downloadOnce(FtpClient &ftp, const FtpAccess &access, const QString &remotePath,
                  const QString &localPath)
{
    try {
        ftp.setHost(access.address);
        ftp.setUserId(access.login);
        ftp.setPassword(access.password);
        ftp.connect();
        ftp.setBinaryMode();
        ftp.download(remotePath, localPath);
        if (ftp.connected() && QFileInfo::exists(localPath)) {
            ftp.disconnect();
            return true;
        }
    } catch (const std::exception &) {
        // A failed attempt is retried; its reason is not shown (the question follows later).
    }
    return false;
}

} // namespace

FtpAccess parseFtpAccess(const QString &accessString)
{
    // Every '&' ends a line, as the server joins the pairs.
    QString text = accessString;
    text.replace(QLatin1Char('&'), QStringLiteral("\r\n"));
    const QStringList lines = text.split(QStringLiteral("\r\n"));
    FtpAccess access;
    access.address = valueOf(lines, QStringLiteral("Address"));
    access.login = valueOf(lines, QStringLiteral("Login"));
    access.password = valueOf(lines, QStringLiteral("Password"));
    access.path = valueOf(lines, QStringLiteral("Path"));
    return access;
}

QString packageKey(const QString &packageReply)
{
    return Right(packageReply, packageKeyLength);
}

QString packageWorkFolder(const QString &packageReply)
{
    const QString key = packageKey(packageReply);
    requireSafeFolderName(key, QStringLiteral("a chave do pacote regional"));
    return WorkingDirectory() + key;
}

void GetTableDataFTP(ExportContext &ctx, const QString &accessString, const QString &packageReply)
{
    const FtpAccess access = parseFtpAccess(accessString);
    const QString workFolder = packageWorkFolder(packageReply);
    const QString localArchive = workFolder + QStringLiteral("/ExpListaPr.zip");
    const QString remoteArchive = access.path + packageKey(packageReply) + QStringLiteral("/ExpListaPr.zip");

    if (!QFileInfo(workFolder).isDir() && !QDir().mkdir(workFolder))
        MensErro(dtmDBGeral().msgGeral.Msg(QStringLiteral("DirTmpErro")), true);
    // An archive left by an earlier run must not pass for this run's download.
    QFile::remove(localArchive);

    ctx.FTP.setTimeouts(transferTimeouts());
    int failures = 0;
    bool goOn = true;
    while (goOn) {
        if (downloadOnce(ctx.FTP, access, remoteArchive, localArchive)) {
            goOn = false;
            continue;
        }
        ++failures;
        Delay(pauseUnits);
        if (failures < attemptsPerSeries)
            continue;
        failures = 0;
        const int answer =
            ctx.msgPadrao.ShowMsg(QStringLiteral("Download_Failure"), MessageType::Confirmation,
                                  MessageButton::Yes | MessageButton::No, 0);
        if (answer != ModalResult::Yes)
            goOn = false;
    }

    // Unpacked whether or not the archive arrived: without it the extractor names what is missing.
    ZipExtractor::extract(localArchive, workFolder);
}

void Finaliza(const QString &folder)
{
    QDir dir(folder);
    if (!dir.exists())
        return;
    // Regular files only, no hidden ones and no sub-folders; symbolic links are removed, not followed.
    const QStringList names = dir.entryList(QDir::Files | QDir::NoDotAndDotDot);
    for (const QString &name : names)
        QFile::remove(folder + QLatin1Char('/') + name);
    QDir().rmdir(folder);
}

} // namespace xpl
