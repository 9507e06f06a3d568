#include "engine/transfer/workfolderclaim.h"

#include "engine/transfer/packagetransfer.h"
#include "host/base/environment.h"
#include "platform/contract/packagepath.h"
#include "platform/core/hosterror.h"

#include <QFile>
#include <QList>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xpl {

namespace {

// A name the server gives a package: packageKeyLength letters, digits or '_'.
bool isPackageKey(const char *name)
{
    int length = 0;
    for (; name[length] != '\0'; ++length) {
        const char c = name[length];
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_'))
            return false;
    }
    return length == packageKeyLength;
}

// The package folders of this user directly inside the open work folder; links are not folders.
QList<QByteArray> leftoverPackages(int folderFd)
{
    QList<QByteArray> names;
    const int listFd = ::dup(folderFd);
    if (listFd < 0)
        return names;
    DIR *dir = ::fdopendir(listFd);
    if (dir == nullptr) {
        ::close(listFd);
        return names;
    }
    while (const dirent *entry = ::readdir(dir)) {
        struct stat st = {};
        if (isPackageKey(entry->d_name) &&
            ::fstatat(folderFd, entry->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode) &&
            st.st_uid == ::geteuid())
            names.append(QByteArray(entry->d_name));
    }
    ::closedir(dir);
    return names;
}

} // namespace

WorkFolderClaim::WorkFolderClaim()
{
    QString folder;
    try {
        folder = WorkingDirectory();
    } catch (const HostError &) {
        return;
    }
    mFd = ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (mFd < 0)
        return;
    if (::flock(mFd, LOCK_EX | LOCK_NB) == 0) {
        for (const QByteArray &name : leftoverPackages(mFd))
            Finaliza(folder + QString::fromLatin1(name));
    }
    // Shared from here on; waits only while another export of this user removes its leftovers.
    if (::flock(mFd, LOCK_SH) != 0) {
        ::close(mFd);
        mFd = -1;
    }
}

WorkFolderClaim::~WorkFolderClaim()
{
    if (mFd >= 0)
        ::close(mFd);
}

} // namespace xpl
