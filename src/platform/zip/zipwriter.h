#pragma once

#include <QList>
#include <QPair>
#include <QString>

namespace xpl {

// Packs files into a ZIP archive (deflate).
class ZipWriter
{
public:
    // Writes archivePath holding each (entry name, source file path); the archive is built under a
    // temporary name and replaces archivePath only when complete. HostError when a source cannot be
    // read, an entry name is unsafe or repeated, the list is empty or the archive cannot be written.
    static void create(const QString &archivePath, const QList<QPair<QString, QString>> &entries);
};

} // namespace xpl
