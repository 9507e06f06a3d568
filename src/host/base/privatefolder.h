#pragma once

#include <QString>

namespace xpl {

// Makes sure folder is a real folder (not a link) owned by this user and closed to everyone else:
// creates its last level with mode 700 when missing, tightens a folder of the user's own that
// others could enter to mode 700, and otherwise (a link, a file, a folder of another user) throws a
// HostError naming the folder and the reason. The last level is looked at without following a link.
void requirePrivateFolder(const QString &folder);

// Why folder is not a private folder of this user (empty when it is); nothing is changed.
QString privateFolderProblem(const QString &folder);

} // namespace xpl
