#pragma once

#include <QString>

namespace xpl {

// Unpacks a ZIP archive into a folder, writing only regular files and folders that stay inside it.
class ZipExtractor
{
public:
    // Extracts every entry under baseFolder (created if missing), replacing existing files. Every
    // entry is checked before anything is written: an absolute name, a ".." component, a backslash,
    // a symbolic link or a device entry stops with a HostError naming it. A missing, damaged or
    // inconsistent archive or a CRC error gives a HostError naming the archive and the reason.
    // The windows stay painted meanwhile (uiwait.h).
    static void extract(const QString &archivePath, const QString &baseFolder);

private:
    static void extractAll(const QString &archivePath, const QString &baseFolder);
};

} // namespace xpl
