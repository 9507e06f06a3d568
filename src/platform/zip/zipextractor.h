#pragma once

#include <QString>

namespace xpl {

// Bounds on what one archive may unpack to; 0 turns a bound off.
struct ZipLimits
{
    int maxEntries = 16;                        // entries in the archive
    qint64 maxTotalBytes = 512ll * 1024 * 1024; // unpacked bytes of all entries together
    int maxRatio = 200;                         // unpacked size : compressed size of one entry ...
    qint64 ratioFloorBytes = 1024 * 1024;       // ... checked for entries larger than this
};

// Unpacks a flat ZIP archive of plain files into a folder.
class ZipExtractor
{
public:
    // Extracts every entry into baseFolder (created if missing), replacing existing files. Every
    // entry is checked before anything is written: a folder entry, a name in a sub-folder, a hidden
    // name (leading '.'), a repeated name, an absolute name, a ".." component, a backslash, a
    // symbolic link, a device entry, or an archive beyond the limits stops with a HostError naming
    // the entry. A missing, damaged or inconsistent archive, a CRC error or an entry that unpacks to
    // more than it declares gives a HostError naming the archive and the reason, and removes what
    // this call had already extracted. The windows stay painted meanwhile (uiwait.h).
    static void extract(const QString &archivePath, const QString &baseFolder, const ZipLimits &limits = {});

private:
    static void extractAll(const QString &archivePath, const QString &baseFolder, const ZipLimits &limits);
};

} // namespace xpl
