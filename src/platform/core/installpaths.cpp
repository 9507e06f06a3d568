/*
 * Locates the data and modules folders relative to the running program and forms its version line;
 * the QCoreApplication object must exist before the folders are asked for.
 */
#include "platform/core/installpaths.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

namespace xpl {

QString installedDataDirectory()
{
    return QDir::cleanPath(QCoreApplication::applicationDirPath() + QStringLiteral("/" XPL_BIN_TO_DATADIR));
}

QString installedModulesDirectory()
{
    const QString own = QCoreApplication::applicationDirPath();
    const QString installed = QDir::cleanPath(own + QStringLiteral("/" XPL_BIN_TO_CLIENT_LIBDIR));
    // Without the installed folder, the program's own folder is used.
    return QFileInfo(installed).isDir() ? installed : own;
}

QString programVersionLine()
{
    return QCoreApplication::applicationName() + QStringLiteral(" " XPL_VERSION);
}

} // namespace xpl
