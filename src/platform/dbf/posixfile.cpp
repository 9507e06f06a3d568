#include "platform/dbf/posixfile.h"

#include "platform/core/systemreason.h"

#include <QDir>
#include <QFileInfo>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace xpl::dbfio {

UniqueFd &UniqueFd::operator=(UniqueFd &&other) noexcept
{
    if (this != &other) {
        reset();
        mFd = other.release();
    }
    return *this;
}

int UniqueFd::release()
{
    const int fd = mFd;
    mFd = -1;
    return fd;
}

int UniqueFd::reset()
{
    if (mFd < 0)
        return 0;
    const int result = ::close(mFd);
    mFd = -1;
    // close(2) must not be retried on EINTR on Linux: the descriptor is gone either way.
    return result == 0 || errno == EINTR ? 0 : errno;
}

QString systemReason(int error)
{
    return xpl::systemReason(error);
}

int writeAll(int fd, const char *data, size_t size)
{
    while (size > 0) {
        const ssize_t n = ::write(fd, data, size);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<size_t>(n);
    }
    return 0;
}

int writeAllAt(int fd, const char *data, size_t size, off_t offset)
{
    while (size > 0) {
        const ssize_t n = ::pwrite(fd, data, size, offset);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return errno;
        }
        if (n == 0)
            return ENOSPC;
        data += n;
        size -= static_cast<size_t>(n);
        offset += n;
    }
    return 0;
}

ssize_t readAt(int fd, char *data, size_t size, off_t offset)
{
    size_t done = 0;
    while (done < size) {
        const ssize_t n = ::pread(fd, data + done, size - done, offset + static_cast<off_t>(done));
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return -errno;
        }
        if (n == 0)
            break;
        done += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(done);
}

namespace {

QString workPrefix(const QString &target)
{
    return QLatin1Char('.') + QFileInfo(target).fileName() + QLatin1Char('.');
}

constexpr int kRandomPart = 6; // the XXXXXX of mkostemp

} // namespace

WorkFile createWorkFile(const QString &target)
{
    WorkFile work;
    const QFileInfo info(target);
    // Absolute: the current directory may change before the file is renamed into place.
    QByteArray pattern = QFile::encodeName(info.absoluteDir().filePath(workPrefix(target))) + "XXXXXX";
    const int fd = ::mkostemp(pattern.data(), O_CLOEXEC);
    if (fd < 0) {
        work.error = errno;
        return work;
    }
    work.fd = UniqueFd(fd);
    work.path = QFile::decodeName(pattern);
    // Held while the file is being written, so a leftover can be told from a live one.
    ::flock(fd, LOCK_EX | LOCK_NB);
    return work;
}

void removeLeftoverWorkFiles(const QString &target)
{
    const QFileInfo info(target);
    const QString prefix = workPrefix(target);
    const QDir folder = info.dir();
    const QStringList names = folder.entryList({prefix + QStringLiteral("*")},
                                               QDir::Files | QDir::Hidden | QDir::System | QDir::NoSymLinks);
    for (const QString &name : names) {
        if (name.size() != prefix.size() + kRandomPart)
            continue;
        const QByteArray path = QFile::encodeName(folder.filePath(name));
        UniqueFd fd(::open(path.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        // A writer still alive holds its lock.
        if (fd.isValid() && ::flock(fd.get(), LOCK_EX | LOCK_NB) == 0)
            ::unlink(path.constData());
    }
}

int syncFolderOf(const QString &path)
{
    const QByteArray folder = QFile::encodeName(QFileInfo(path).absolutePath());
    UniqueFd fd(::open(folder.constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (!fd.isValid())
        return errno;
    // Some file systems cannot sync a folder; the rename itself is done then.
    if (::fsync(fd.get()) != 0 && errno != EINVAL && errno != EROFS)
        return errno;
    return 0;
}

namespace {

// Replacing a file frees its blocks once its last name and descriptor are gone; for a large one (a
// table of many rows) the file system takes milliseconds per ten megabytes, which rename(2) would
// spend on the caller's thread, in the middle of an export. Such a file is held open across the
// rename and its descriptor closed on a short-lived thread of its own, which frees it there.
constexpr off_t kFreedBesideSize = 1024 * 1024;

UniqueFd holdReplacedFile(const QByteArray &target)
{
    // Only a large regular file is opened (opening a device or a FIFO could do something).
    struct stat info = {};
    if (::lstat(target.constData(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size < kFreedBesideSize)
        return {};
    UniqueFd fd(::open(target.constData(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
    if (!fd.isValid() || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_nlink != 1)
        return {};
    return fd;
}

void freeBeside(UniqueFd fd)
{
    if (!fd.isValid())
        return;
    try {
        std::thread([fd = std::move(fd)]() mutable { fd.reset(); }).detach();
    } catch (const std::system_error &) {
        // No thread to spare: the descriptor was closed here as the thread's function unwound.
    }
}

} // namespace

int publishWorkFile(WorkFile &work, const QString &target)
{
    int error = ::fsync(work.fd.get()) == 0 ? 0 : errno;
    const int closeError = work.fd.reset();
    if (!error)
        error = closeError;
    const QByteArray from = QFile::encodeName(work.path);
    const QByteArray to = QFile::encodeName(target);
    UniqueFd replaced = error ? UniqueFd() : holdReplacedFile(to);
    if (!error && ::rename(from.constData(), to.constData()) != 0)
        error = errno;
    if (error) {
        ::unlink(from.constData());
        return error;
    }
    freeBeside(std::move(replaced));
    return syncFolderOf(target);
}

int copyFileDurably(const QString &source, const QString &target)
{
    UniqueFd from(::open(QFile::encodeName(source).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!from.isValid())
        return errno;
    struct stat info = {};
    if (::fstat(from.get(), &info) != 0)
        return errno;
    if (!S_ISREG(info.st_mode))
        return EINVAL;
    WorkFile work = createWorkFile(target);
    if (!work.fd.isValid())
        return work.error;
    int error = ::fchmod(work.fd.get(), info.st_mode & 07777) == 0 ? 0 : errno;
    constexpr size_t chunk = 1024 * 1024;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(chunk);
    for (off_t at = 0; !error;) {
        const ssize_t got = readAt(from.get(), buffer.get(), chunk, at);
        if (got <= 0) {
            error = got < 0 ? int(-got) : 0;
            break;
        }
        error = writeAll(work.fd.get(), buffer.get(), static_cast<size_t>(got));
        at += got;
    }
    if (error) {
        work.fd.reset();
        ::unlink(QFile::encodeName(work.path).constData());
        return error;
    }
    return publishWorkFile(work, target);
}

int writeFileDurably(const QString &path, const QByteArray &content, mode_t mode)
{
    WorkFile work = createWorkFile(path);
    if (!work.fd.isValid())
        return work.error;
    int error = ::fchmod(work.fd.get(), mode) == 0 ? 0 : errno;
    if (!error)
        error = writeAll(work.fd.get(), content.constData(), static_cast<size_t>(content.size()));
    if (error) {
        work.fd.reset();
        ::unlink(QFile::encodeName(work.path).constData());
        return error;
    }
    return publishWorkFile(work, path);
}

} // namespace xpl::dbfio
