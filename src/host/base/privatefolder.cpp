/*
 * Decides whether a folder is a real directory that belongs to the effective user and is closed to
 * others. Both public functions strip trailing separators and run the same inspection, which takes
 * owner and mode from the opened folder rather than from its path. One only reports the problem;
 * the other creates the folder beforehand and corrects a mode that is too open through the same
 * descriptor.
 */
#include "host/base/privatefolder.h"

#include "platform/core/hosterror.h"

#include <QDebug>
#include <QDir>
#include <QFile>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xpl {

namespace {

// An open descriptor that is always closed.
class Descriptor
{
public:
    // Takes over the descriptor; a negative value, as left by a failed inspection, means there is
    // nothing to close.
    explicit Descriptor(int fd) : mFd(fd) {}
    ~Descriptor()
    {
        if (mFd >= 0)
            ::close(mFd);
    }
    // Two copies would close the same number twice, and by then it could belong to another file.
    Descriptor(const Descriptor &) = delete;
    Descriptor &operator=(const Descriptor &) = delete;
    int get() const { return mFd; }

private:
    int mFd;
};

QString systemReason(int error)
{
    return QString::fromLocal8Bit(std::strerror(error));
}

// Drops the file type bits and prints the rest in octal: 040755 becomes "0755".
QString modeText(mode_t mode)
{
    return QStringLiteral("0%1").arg(mode & 07777, 3, 8, QLatin1Char('0'));
}

// The reason the folder behind path (last level not followed) is not this user's, or empty.
// On success fd holds the folder open and st describes it.
QString inspect(const QByteArray &path, int &fd, struct stat &st)
{
    // Set before the first return, so callers can give fd to a guard whichever check fails.
    fd = -1;
    struct stat link = {};
    // lstat describes the entry itself, so a link or a plain file gets its own message before
    // anything is opened.
    if (::lstat(path.constData(), &link) != 0)
        return errno == ENOENT ? QStringLiteral("a pasta não existe") : systemReason(errno);
    if (S_ISLNK(link.st_mode))
        return QStringLiteral("é um link simbólico, não uma pasta");
    if (!S_ISDIR(link.st_mode))
        return QStringLiteral("não é uma pasta");
    // Opened without following a link, so the checks below describe what is really used.
    fd = ::open(path.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    // The entry may have changed since lstat; a link met here is refused as well.
    if (fd < 0)
        return errno == ELOOP ? QStringLiteral("é um link simbólico, não uma pasta") : systemReason(errno);
    if (::fstat(fd, &st) != 0)
        return systemReason(errno);
    if (st.st_uid != ::geteuid())
        return QStringLiteral("pertence a outro usuário (uid %1)").arg(st.st_uid);
    return {};
}

HostError refused(const QString &folder, const QString &reason)
{
    return HostError(QStringLiteral("A pasta de trabalho %1 não pode ser usada: %2. Ela deve ser uma pasta "
                                    "deste usuário que só ele pode abrir; remova-a ou indique outra em "
                                    "[Client] WorkingDirectory.")
                         .arg(QDir::toNativeSeparators(folder), reason));
}

// With a slash at the end, lstat would follow a link in the last level and the link check would
// miss it. "/work/x//" becomes "/work/x", while "/" stays as it is.
QByteArray withoutTrailingSeparator(const QString &folder)
{
    QString path = folder;
    while (path.size() > 1 && path.endsWith(QLatin1Char('/')))
        path.chop(1);
    return QFile::encodeName(path);
}

} // namespace

QString privateFolderProblem(const QString &folder)
{
    int fd = -1;
    struct stat st = {};
    QString reason = inspect(withoutTrailingSeparator(folder), fd, st);
    const Descriptor guard(fd);
    // 077 covers the group's and others' bits: 0750 leaves 050 and is reported, 0700 leaves 0.
    if (reason.isEmpty() && (st.st_mode & 077) != 0)
        reason = QStringLiteral("outros usuários podem abri-la (modo %1)").arg(modeText(st.st_mode));
    return reason;
}

void requirePrivateFolder(const QString &folder)
{
    const QByteArray path = withoutTrailingSeparator(folder);
    // EEXIST is no failure, since inspect() judges whatever is already there. Only the last level
    // is created, so a missing parent throws here.
    if (::mkdir(path.constData(), 0700) != 0 && errno != EEXIST) {
        throw HostError(QStringLiteral("Não foi possível criar a pasta de trabalho %1: %2. Verifique se a "
                                       "pasta acima dela existe e permite gravação.")
                            .arg(QDir::toNativeSeparators(folder), systemReason(errno)));
    }
    int fd = -1;
    struct stat st = {};
    const QString reason = inspect(path, fd, st);
    const Descriptor guard(fd);
    if (!reason.isEmpty())
        throw refused(folder, reason);
    if ((st.st_mode & 077) != 0) {
        // The user's own folder, open to others: closed through the descriptor, never a link.
        if (::fchmod(fd, 0700) != 0)
            throw refused(folder, QStringLiteral("outros usuários podem abri-la (modo %1) e não foi "
                                                 "possível fechá-la: %2")
                                      .arg(modeText(st.st_mode), systemReason(errno)));
        // st was filled before fchmod, so the warning shows the old mode.
        qWarning().noquote() << QStringLiteral(
                                    "Work folder %1 was open to other users (mode %2); set to 0700.")
                                    .arg(folder, modeText(st.st_mode));
    }
}

} // namespace xpl
