#include "engine/export/destinationlock.h"

#include "engine/export/templatecopy.h"
#include "host/base/abort.h"

#include <QFile>
#include <cerrno>
#include <fcntl.h>
#include <sys/file.h>

namespace xpl {

namespace {

[[noreturn]] void busy(const QString &folder)
{
    MensErro(QStringLiteral("Outra exportação está gravando no diretório %1 neste momento.\n"
                            "Aguarde o fim dela ou escolha outro diretório; nada foi alterado.")
                 .arg(folder),
             true);
    throw EAbort(); // not reached: MensErro with abort throws
}

[[noreturn]] void cannotLock(const QString &folder, int error)
{
    MensErro(QStringLiteral("Não foi possível reservar o diretório %1 para a exportação: %2.\n"
                            "Verifique a permissão de gravação no diretório.")
                 .arg(folder, dbfio::systemReason(error)),
             true);
    throw EAbort();
}

} // namespace

DestinationLock::DestinationLock(const QString &folder)
{
    // The folder itself is locked, so nothing is written into it; any user who may export there
    // can open it. File systems that cannot lock a folder (some network shares) get a lock file.
    const QByteArray native = QFile::encodeName(folder);
    mFd = dbfio::UniqueFd(::open(native.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!mFd.isValid())
        cannotLock(folder, errno);
    if (::flock(mFd.get(), LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno == EWOULDBLOCK)
        busy(folder);

    const QByteArray lockFile = QFile::encodeName(joinPath(folder, QLatin1String(kDestinationLockName)));
    mFd = dbfio::UniqueFd(::open(lockFile.constData(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0644));
    if (!mFd.isValid())
        cannotLock(folder, errno);
    if (::flock(mFd.get(), LOCK_EX | LOCK_NB) == 0)
        return;
    if (errno == EWOULDBLOCK)
        busy(folder);
    cannotLock(folder, errno);
}

} // namespace xpl
