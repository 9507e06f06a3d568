#include "engine/transfer/packagetransfer.h"

#include "engine/transfer/safename.h"
#include "host/base/abort.h"
#include "host/base/dbgeral.h"
#include "host/base/environment.h"
#include "host/base/messages.h"
#include "host/base/privatefolder.h"
#include "host/base/strings.h"
#include "platform/contract/ftpaccess.h"
#include "platform/contract/packagepath.h"
#include "platform/core/settings.h"
#include "platform/ftp/ftpclient.h"
#include "platform/zip/zipextractor.h"

#include <QDeadlineTimer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xpl {

namespace {

// Failed attempts in a row before the user is asked whether to go on.
constexpr int attemptsPerSeries = 7;
constexpr int pauseUnits = 3;

constexpr qint64 megabyte = 1024 * 1024;

// The bounds and the protection of one package transfer, from [Transfer] of the host settings.
struct TransferSettings
{
    FtpTimeouts timeouts;
    int attemptSeconds = 900; // connect, login and download of one attempt together
    qint64 maxDownloadBytes = 512 * megabyte;
    ZipLimits unpack;
    bool tls = false;
    QString caFile;
};

TransferSettings transferSettings()
{
    TransferSettings s;
    if (!HostSettings::isLoaded())
        return s;
    const SettingsFile &file = HostSettings::file();
    // Limits are 0 (off) or positive; a negative one would pass for "off" without a word.
    const auto number = [&file](const char *key, int fallback) {
        const QString name = QLatin1String("Transfer/") + QLatin1String(key);
        const int value = file.integer(name, fallback);
        if (value < 0)
            throw HostError(QStringLiteral("A configuração [Transfer] %1 de %2 não pode ser negativa (%3).")
                                .arg(QLatin1String(key), file.path())
                                .arg(value));
        return value;
    };
    s.timeouts.connectSeconds = number("ConnectTimeoutSeconds", s.timeouts.connectSeconds);
    s.timeouts.acceptSeconds = number("AcceptTimeoutSeconds", s.timeouts.acceptSeconds);
    s.timeouts.responseSeconds = number("ResponseTimeoutSeconds", s.timeouts.responseSeconds);
    s.attemptSeconds = number("AttemptTimeoutSeconds", s.attemptSeconds);
    s.maxDownloadBytes = number("MaxDownloadMegabytes", int(s.maxDownloadBytes / megabyte)) * megabyte;
    s.unpack.maxEntries = number("MaxEntries", s.unpack.maxEntries);
    s.unpack.maxTotalBytes =
        number("MaxUnpackedMegabytes", int(s.unpack.maxTotalBytes / megabyte)) * megabyte;
    s.unpack.maxRatio = number("MaxCompressionRatio", s.unpack.maxRatio);
    s.tls = number("FtpTls", 0) != 0;
    s.caFile = file.pathValue(QStringLiteral("Transfer/FtpCaFile"));
    return s;
}

// One attempt: empty when the archive arrived and the session was closed, else why it did not. A
// download that returns while the client no longer reports a connection, or leaves no file, is no
// success. The deadline covers the whole attempt.
QString downloadOnce(FtpClient &ftp, const FtpAccess &access, const QString &remotePath,
                     const QString &localPath, int attemptSeconds)
{
    try {
        ftp.setDeadline(attemptSeconds > 0 ? QDeadlineTimer(qint64(attemptSeconds) * 1000)
                                           : QDeadlineTimer(QDeadlineTimer::Forever));
        ftp.setHost(access.address);
        ftp.setUserId(access.login);
        ftp.setPassword(access.password);
        ftp.connect();
        ftp.setBinaryMode();
        ftp.download(remotePath, localPath);
        if (ftp.connected() && QFileInfo::exists(localPath)) {
            ftp.disconnect();
            return {};
        }
        return QStringLiteral("a transferência terminou sem o arquivo %1.").arg(localPath);
    } catch (const std::exception &e) {
        return exceptionText(e);
    }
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

void GetTableDataFTP(FtpClient &ftp, const TMessages &messages, const QString &accessString,
                     const QString &packageReply)
{
    const FtpAccess access = parseFtpAccess(accessString);
    const QString key = packageKey(packageReply);
    QString workFolder;
    try {
        // Both the user's work folder and the package folder in it: this user's alone, no link. (An
        // unsafe key stops in packageWorkFolder with its own message.)
        workFolder = packageWorkFolder(packageReply);
        requirePrivateFolder(workFolder);
    } catch (const HostError &e) {
        MensErro(dtmDBGeral().msgGeral.Msg(QStringLiteral("DirTmpErro")) + QLatin1Char('\n') + e.text(),
                 true);
    }
    const QString localArchive = workFolder + QLatin1Char('/') + packageArchiveName();
    const QString remoteArchive = packageArchivePath(access.path, key);
    // An archive left by an earlier run must not pass for this run's download.
    QFile::remove(localArchive);

    const TransferSettings settings = transferSettings();
    ftp.setTimeouts(settings.timeouts);
    ftp.setSizeLimit(settings.maxDownloadBytes);
    ftp.setSecurity({settings.tls || access.tls, settings.caFile});
    int failures = 0;
    int attempt = 0;
    bool goOn = true;
    bool fetched = false;
    QString lastReason;
    while (goOn) {
        ++attempt;
        const QString reason =
            downloadOnce(ftp, access, remoteArchive, localArchive, settings.attemptSeconds);
        if (reason.isEmpty()) {
            fetched = true;
            goOn = false;
            continue;
        }
        // The reason goes to the log only (the user is asked after a series); the FTP client keeps
        // the password out of it, and the access string is never logged.
        lastReason = reason;
        qWarning().noquote()
            << QStringLiteral("Package %1: download attempt %2 failed: %3").arg(key).arg(attempt).arg(reason);
        ++failures;
        Delay(pauseUnits);
        if (failures < attemptsPerSeries)
            continue;
        failures = 0;
        const int answer = messages.ShowMsg(QStringLiteral("Download_Failure"), MessageType::Confirmation,
                                            MessageButton::Yes | MessageButton::No, 0);
        if (answer != ModalResult::Yes)
            goOn = false;
    }

    // Unpacked whether or not the archive arrived: without it the extractor names what is missing,
    // and the last attempt's reason says why.
    try {
        ZipExtractor::extract(localArchive, workFolder, settings.unpack);
    } catch (const HostError &e) {
        if (fetched || lastReason.isEmpty())
            throw;
        throw HostError(e.text() + QStringLiteral("\nÚltima falha da transferência: ") + lastReason);
    }
}

qint64 maxPacketBytes()
{
    return transferSettings().unpack.maxTotalBytes;
}

void Finaliza(const QString &folder)
{
    // The folder itself is opened without following a link: a link in its place is left alone.
    const QByteArray path = QFile::encodeName(folder);
    const int fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return;
    DIR *dir = ::fdopendir(fd);
    if (dir == nullptr) {
        ::close(fd);
        return;
    }
    // Regular files and links directly inside, not hidden; a link is removed, never followed.
    QList<QByteArray> names;
    while (const dirent *entry = ::readdir(dir)) {
        if (entry->d_name[0] == '.')
            continue;
        struct stat st = {};
        if (::fstatat(fd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
            (S_ISREG(st.st_mode) || S_ISLNK(st.st_mode)))
            names.append(QByteArray(entry->d_name));
    }
    for (const QByteArray &name : std::as_const(names))
        ::unlinkat(fd, name.constData(), 0);
    ::closedir(dir); // closes fd as well
    ::rmdir(path.constData());
}

} // namespace xpl
