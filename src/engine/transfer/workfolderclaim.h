#pragma once

#include <QString>

namespace xpl {

// Held by a regional export for its whole run: a shared lock (flock) on the user's work folder.
// When no other export of this user holds one (a killed export holds none), the package folders
// left there are removed first: the folders of this user named like a package key, each emptied
// as Finaliza empties one (files and links inside, never followed); a link in a folder's place,
// anything else in the work folder, and the folders of a running export stay. A work folder
// that cannot be used claims nothing: the transfer reports it at its turn.
class WorkFolderClaim
{
public:
    WorkFolderClaim();
    ~WorkFolderClaim();
    WorkFolderClaim(const WorkFolderClaim &) = delete;
    WorkFolderClaim &operator=(const WorkFolderClaim &) = delete;

private:
    int mFd = -1;
};

} // namespace xpl
