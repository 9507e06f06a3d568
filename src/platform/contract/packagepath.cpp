/*
 * Builds a package's remote paths with one joining rule: "out" or "out/" with key "K" gives
 * "out/K/ExpListaPr.zip", and an empty path gives "K/ExpListaPr.zip".
 */
#include "platform/contract/packagepath.h"

namespace xpl {

QString joinPackagePath(const QString &prefix, const QString &name)
{
    if (prefix.isEmpty() || prefix.endsWith(QLatin1Char('/')))
        return prefix + name;
    return prefix + QLatin1Char('/') + name;
}

QString packageFolderPath(const QString &path, const QString &key)
{
    return joinPackagePath(path, key);
}

QString packageArchivePath(const QString &path, const QString &key)
{
    return joinPackagePath(packageFolderPath(path, key), packageArchiveName());
}

} // namespace xpl
