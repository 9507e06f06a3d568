#pragma once

#include <QByteArray>
#include <QString>
#include <cstddef>
#include <sys/types.h>

namespace xpl::dbfio {

// Owns one POSIX file descriptor; closes it when destroyed.
class UniqueFd
{
public:
    UniqueFd() = default;
    explicit UniqueFd(int fd) : mFd(fd) {}
    UniqueFd(const UniqueFd &) = delete;
    UniqueFd &operator=(const UniqueFd &) = delete;
    UniqueFd(UniqueFd &&other) noexcept : mFd(other.release()) {}
    UniqueFd &operator=(UniqueFd &&other) noexcept;
    ~UniqueFd() { reset(); }

    int get() const { return mFd; }
    bool isValid() const { return mFd >= 0; }
    int release();
    // Closes the descriptor; returns the errno of close(2), 0 when it succeeded or nothing was open.
    int reset();

private:
    int mFd = -1;
};

// The system's reason for an errno value, as text for a message: a Portuguese explanation for
// the failures a user can mend (full disk, file-size limit, permissions), then the system's text.
QString systemReason(int error);

// Writes all bytes at the current position (retrying short writes); 0 or the errno of the failure.
int writeAll(int fd, const char *data, size_t size);

// Writes all bytes at offset without moving the position; 0 or the errno of the failure.
int writeAllAt(int fd, const char *data, size_t size, off_t offset);

// Reads up to size bytes from offset; the count read, or -errno.
ssize_t readAt(int fd, char *data, size_t size, off_t offset);

// A new file beside target, named "." + target's name + "." + six random characters, open for
// reading and writing (mode 0600 until the caller sets another). A file of that form that outlives
// its writer (a killed process) is removed by removeLeftoverWorkFiles.
struct WorkFile
{
    UniqueFd fd;
    QString path;
    int error = 0; // errno when it could not be created
};
WorkFile createWorkFile(const QString &target);

// Removes the work files that createWorkFile made for target and that nobody finished. Only for a
// folder the caller alone writes into (the export holds the folder's lock).
void removeLeftoverWorkFiles(const QString &target);

// Makes a rename or creation inside the folder of path durable (fsync of the folder); 0 or errno.
int syncFolderOf(const QString &path);

// Puts the finished work file in place of target: fsync of its data, close, rename over target,
// fsync of the folder. 0 or the errno of the first failing step; on failure the work file is
// removed and target is left as it was. A large file replaced is freed on a helper thread, not
// during the rename (its space comes back a moment after the call).
int publishWorkFile(WorkFile &work, const QString &target);

// Copies the file at source to target through a work file published over it (target's mode is
// source's): target is the old file or the complete copy at every instant. 0 or errno.
int copyFileDurably(const QString &source, const QString &target);

// Writes content as the whole new file at path through a work file published over it: a reader
// sees the old file or the complete new one, also after a crash or a full disk. Every write,
// the fsync and the close are checked. 0 or errno.
int writeFileDurably(const QString &path, const QByteArray &content, mode_t mode);

} // namespace xpl::dbfio
