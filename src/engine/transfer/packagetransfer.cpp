#include "engine/transfer/packagetransfer.h"

#include "engine/exportcontext.h"
#include "engine/transfer/safename.h"
#include "host/base/abort.h"
#include "host/base/dbgeral.h"
#include "host/base/environment.h"
#include "host/base/strings.h"
#include "platform/contract/ftpaccess.h"
#include "platform/contract/packagepath.h"
#include "platform/core/settings.h"
#include "platform/zip/zipextractor.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace xpl {

namespace {

// Failed attempts in a row before the user is asked whether to go on.
constexpr int attemptsPerSeries = 7;
constexpr int pauseUnits = 3;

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
    const QString localArchive = workFolder + QLatin1Char('/') + packageArchiveName();
    const QString remoteArchive = packageArchivePath(access.path, packageKey(packageReply));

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
