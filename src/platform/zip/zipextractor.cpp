/*
 * Unpacks a ZIP package of plain files into one folder, whole or not at all. The archive is opened
 * with a consistency check, then its entries are all checked against the naming, type and size
 * rules before the first byte is written. After that the entries are streamed to disk one by one,
 * sharing a byte budget that counts what really comes out of the decompressor. Failures found here
 * are thrown as HostError with a Portuguese message, and files already extracted are then removed.
 */
#include "platform/zip/zipextractor.h"

#include "platform/core/hosterror.h"
#include "platform/core/systemreason.h"
#include "platform/core/uiwait.h"
#include "platform/zip/zipentryname.h"
#include "platform/zip/ziphandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QSaveFile>
#include <QSet>

#include <algorithm>
#include <sys/stat.h>

namespace xpl {

namespace {

using zipdetail::ZipArchive;
using zipdetail::ZipError;
using zipdetail::ZipFile;
using zipdetail::ZipSource;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// For archives whose own data cannot be read or does not add up, where fetching the package again
// may help. A readable archive that breaks a package rule goes through refused() instead.
HostError damaged(const QString &archivePath, const QString &reason)
{
    return HostError(QStringLiteral("Pacote compactado danificado: %1: %2. Baixe ou gere o pacote de novo.")
                         .arg(native(archivePath), reason));
}

HostError refused(const QString &archivePath, const QString &entry, const QString &why)
{
    return HostError(
        QStringLiteral("Pacote compactado %1 recusado: a entrada \"%2\" não pode ser extraída (%3).")
            .arg(native(archivePath), entry, why));
}

// Why libzip refused to open an archive, in Portuguese, with libzip's own text after it for a
// technician.
QString openFailureReason(ZipError &error)
{
    const QString original = QString::fromUtf8(zip_error_strerror(error.get()));
    const char *portuguese = nullptr;
    switch (error.code()) {
    case ZIP_ER_EXISTS: // two entries of one name: which of them is meant cannot be told
        portuguese = "o pacote tem duas entradas com o mesmo nome";
        break;
    case ZIP_ER_NOZIP:
        portuguese = "o arquivo não é um pacote ZIP";
        break;
    case ZIP_ER_INCONS:
        portuguese = "o índice do pacote não confere com o conteúdo";
        break;
    // Codes without a translation give libzip's text alone, with nothing in parentheses.
    default:
        return original;
    }
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(portuguese), original);
}

ZipArchive openArchive(const QString &archivePath)
{
    // QFileInfo follows links, so a link to a file is accepted and one whose target is gone is
    // reported as not found.
    const QFileInfo info(archivePath);
    if (!info.exists())
        throw HostError(QStringLiteral("Pacote compactado não encontrado: %1.").arg(native(archivePath)));
    if (!info.isFile())
        throw HostError(QStringLiteral("O pacote compactado %1 não é um arquivo.").arg(native(archivePath)));

    // Through a file source so a failure carries the system's reason as well as libzip's.
    ZipError error;
    // Start 0 and length -1 cover the whole file.
    ZipSource source(zip_source_file_create(QFile::encodeName(archivePath).constData(), 0, -1, error.get()));
    if (!source) {
        throw HostError(QStringLiteral("Não foi possível abrir o pacote compactado %1: %2")
                            .arg(native(archivePath), QString::fromUtf8(zip_error_strerror(error.get()))));
    }
    // ZIP_CHECKCONS makes libzip compare the central directory with the local headers, so a
    // mismatch fails here, before extraction starts.
    ZipArchive archive(zip_open_from_source(source.get(), ZIP_RDONLY | ZIP_CHECKCONS, error.get()));
    if (!archive) {
        const QString reason = openFailureReason(error);
        // A failure to open, read or get memory says nothing about the content, so the message
        // does not tell the user to fetch the package again.
        if (error.code() == ZIP_ER_OPEN || error.code() == ZIP_ER_READ || error.code() == ZIP_ER_MEMORY) {
            throw HostError(QStringLiteral("Não foi possível abrir o pacote compactado %1: %2")
                                .arg(native(archivePath), reason));
        }
        throw damaged(archivePath, reason);
    }
    // libzip takes over the source only when the open succeeds; on the failure paths above it
    // still belongs to this function's handle.
    source.release(); // the archive owns it now
    return archive;
}

// One entry as checked before extraction.
struct Entry
{
    zip_uint64_t index = 0;
    QString name;
    // Name under the base folder: "./a.txt" gives "a.txt". It is also the key for finding
    // duplicates.
    QString relative;
    zip_uint64_t size = 0;           // as the central directory declares it
    zip_uint64_t compressedSize = 0; // idem
};

// Refuses folders, links, devices, fifos and sockets: a package holds plain files only.
void requirePlainFile(zip_t *archive, zip_uint64_t index, const QString &archivePath, const QString &name)
{
    zip_uint8_t opsys = 0;
    zip_uint32_t attributes = 0;
    if (zip_file_get_external_attributes(archive, index, 0, &opsys, &attributes) != 0)
        throw damaged(archivePath, QString::fromUtf8(zip_strerror(archive)));
    // A trailing slash marks a folder whichever system wrote the entry; the attributes below can
    // add to that but not take it back.
    bool directory = name.endsWith(QLatin1Char('/'));
    if (opsys == ZIP_OPSYS_UNIX) {
        // Unix archivers keep the file mode in the upper 16 bits. Attributes 0xA1FF0000 give
        // 0xA1FF, and the mask leaves 0xA000, a symbolic link.
        const mode_t type = (attributes >> 16) & S_IFMT;
        if (type == S_IFLNK)
            throw refused(archivePath, name, QStringLiteral("é um link simbólico"));
        // Type 0 means the archiver recorded no file type, and such an entry counts as a plain
        // file.
        if (type != 0 && type != S_IFREG && type != S_IFDIR)
            throw refused(archivePath, name,
                          QStringLiteral("é um arquivo especial de dispositivo, fifo ou socket"));
        directory = directory || type == S_IFDIR;
    } else if (opsys == ZIP_OPSYS_DOS) {
        directory = directory || (attributes & 0x10) != 0; // MS-DOS directory attribute
    }
    if (directory)
        throw refused(archivePath, name, QStringLiteral("é uma pasta; o pacote só pode ter arquivos"));
}

QList<Entry> checkedEntries(zip_t *archive, const QString &archivePath, const ZipLimits &limits)
{
    const zip_int64_t count = zip_get_num_entries(archive, 0);
    if (count < 0)
        throw damaged(archivePath, QString::fromUtf8(zip_strerror(archive)));
    // A limit of zero or less switches the check off; the ratio and total limits below work the
    // same way.
    if (limits.maxEntries > 0 && count > limits.maxEntries)
        throw HostError(QStringLiteral("Pacote compactado %1 recusado: tem %2 entradas e o limite é %3.")
                            .arg(native(archivePath))
                            .arg(count)
                            .arg(limits.maxEntries));
    QList<Entry> entries;
    QSet<QString> names;
    zip_uint64_t total = 0;
    for (zip_int64_t i = 0; i < count; ++i) {
        Entry entry;
        entry.index = static_cast<zip_uint64_t>(i);
        // With this flag libzip detects the name's encoding and returns it converted to UTF-8.
        const char *raw = zip_get_name(archive, entry.index, ZIP_FL_ENC_GUESS);
        if (raw == nullptr)
            throw damaged(archivePath, QString::fromUtf8(zip_strerror(archive)));
        entry.name = QString::fromUtf8(raw);
        // Must come before the relative path is used: a name that passes is known to leave at
        // least one component, so entry.relative is not empty.
        const QString why = zipdetail::unsafeEntryNameReason(entry.name);
        if (!why.isEmpty())
            throw refused(archivePath, entry.name, why);
        requirePlainFile(archive, entry.index, archivePath, entry.name);
        entry.relative = zipdetail::relativeEntryPath(entry.name);
        // Flat and visible only, so the clean-up finds everything the package brought.
        if (entry.relative.contains(QLatin1Char('/')))
            throw refused(archivePath, entry.name, QStringLiteral("está numa subpasta"));
        if (entry.relative.startsWith(QLatin1Char('.')))
            throw refused(archivePath, entry.name, QStringLiteral("é um arquivo oculto"));
        // Compares the reduced names, so "a.txt" and "./a.txt" collide here although the archive
        // lists two different names.
        if (names.contains(entry.relative))
            throw refused(archivePath, entry.name, QStringLiteral("aparece mais de uma vez"));
        names.insert(entry.relative);

        zip_stat_t st;
        zip_stat_init(&st);
        // Both sizes must be present, since the ratio and total checks rest on them.
        if (zip_stat_index(archive, entry.index, 0, &st) != 0 || (st.valid & ZIP_STAT_SIZE) == 0 ||
            (st.valid & ZIP_STAT_COMP_SIZE) == 0)
            throw damaged(archivePath, QString::fromUtf8(zip_strerror(archive)));
        entry.size = st.size;
        entry.compressedSize = st.comp_size;
        // Entries up to the floor are exempt, because tiny repetitive files compress very well.
        // With a floor of 1000 and a ratio of 100, 5000 bytes packed in 50 give 100 and are
        // refused, while 5000 in 51 give 98 and pass. A compressed size of 0 counts as 1 to avoid
        // dividing by zero.
        if (limits.maxRatio > 0 && entry.size > zip_uint64_t(std::max<qint64>(limits.ratioFloorBytes, 0)) &&
            entry.size / std::max<zip_uint64_t>(entry.compressedSize, 1) >= zip_uint64_t(limits.maxRatio))
            throw refused(archivePath, entry.name,
                          QStringLiteral("compactada mais de %1 vezes: %2 bytes em %3")
                              .arg(limits.maxRatio)
                              .arg(entry.size)
                              .arg(entry.compressedSize));
        // Adds up declared sizes: with a limit of 100, entries of 60 and 50 are refused at the
        // second, on 110. extractFile counts again on the real bytes.
        total += entry.size;
        if (limits.maxTotalBytes > 0 && total > zip_uint64_t(limits.maxTotalBytes))
            throw refused(archivePath, entry.name,
                          QStringLiteral("o conteúdo passa do limite de %1 bytes").arg(limits.maxTotalBytes));
        entries.append(entry);
    }
    return entries;
}

// Extracts one entry; budget is what the limit still allows, counted on the bytes really written.
void extractFile(zip_t *archive, const Entry &entry, const QString &base, const QString &archivePath,
                 qint64 &budget)
{
    const QString target = base + QLatin1Char('/') + entry.relative;
    const QFileInfo existing(target);
    // The link test comes first because isDir() follows links, and a link to a folder would
    // otherwise be reported as a folder.
    if (existing.isSymLink()) {
        // Replace the link itself; writing through it could land outside the base folder.
        if (!QFile::remove(target)) {
            throw HostError(QStringLiteral("Não foi possível substituir o link %1 ao extrair o pacote %2.")
                                .arg(native(target), native(archivePath)));
        }
    } else if (existing.isDir()) {
        throw refused(archivePath, entry.name,
                      QStringLiteral("%1 já existe e é uma pasta").arg(native(target)));
    }

    ZipFile in(zip_fopen_index(archive, entry.index, 0));
    if (!in) {
        throw HostError(QStringLiteral("Não foi possível ler a entrada \"%1\" do pacote compactado %2: %3")
                            .arg(entry.name, native(archivePath), QString::fromUtf8(zip_strerror(archive))));
    }
    // Written under a temporary name, renamed only after the whole entry passed its CRC check.
    QSaveFile out(target);
    if (!out.open(QIODevice::WriteOnly)) {
        throw HostError(QStringLiteral("Não foi possível criar o arquivo %1 ao extrair o pacote %2: %3")
                            .arg(native(target), native(archivePath), translatedReason(out.errorString())));
    }
    // A fixed buffer keeps memory use independent of the entry's size.
    QByteArray buffer(64 * 1024, Qt::Uninitialized);
    qint64 written = 0;
    for (;;) {
        const zip_int64_t got = zip_fread(in.get(), buffer.data(), static_cast<zip_uint64_t>(buffer.size()));
        // A CRC mismatch also shows up as a read error, once the data has been read to its end.
        if (got < 0) {
            const QString reason = QString::fromUtf8(zip_error_strerror(zip_file_get_error(in.get())));
            out.cancelWriting();
            throw damaged(archivePath, QStringLiteral("entrada \"%1\": %2").arg(entry.name, reason));
        }
        if (got == 0)
            break;
        // Counted before the write, so the chunk that goes over never reaches the disk. An entry
        // declared as 100 bytes stops when the count gets to 120, even with 500 left in the
        // budget.
        written += got;
        // More than declared, or beyond the limit: a bomb that lies in its directory stops here.
        if (zip_uint64_t(written) > entry.size || (budget >= 0 && written > budget)) {
            out.cancelWriting();
            throw refused(archivePath, entry.name,
                          QStringLiteral("o conteúdo passa do tamanho declarado ou do limite de bytes"));
        }
        if (out.write(buffer.constData(), got) != got) {
            const QString reason = translatedReason(out.errorString());
            out.cancelWriting();
            throw HostError(QStringLiteral("Não foi possível gravar o arquivo %1 ao extrair o pacote %2: %3")
                                .arg(native(target), native(archivePath), reason));
        }
    }
    // Until this rename the target keeps its former content, if it had any; the cancelled paths
    // above leave it untouched.
    if (!out.commit()) {
        throw HostError(QStringLiteral("Não foi possível gravar o arquivo %1 ao extrair o pacote %2: %3")
                            .arg(native(target), native(archivePath), translatedReason(out.errorString())));
    }
    // A negative budget means no limit and must stay negative. A limit of 1000 becomes 700 after a
    // 300-byte entry; at exactly 0 the limit still holds, and one more byte is refused.
    if (budget >= 0)
        budget -= written;
}

} // namespace

void ZipExtractor::extract(const QString &archivePath, const QString &baseFolder, const ZipLimits &limits)
{
    // The lambda captures its arguments by reference, so it has to finish before this function
    // returns.
    uiWait([&] { extractAll(archivePath, baseFolder, limits); });
}

void ZipExtractor::extractAll(const QString &archivePath, const QString &baseFolder, const ZipLimits &limits)
{
    const ZipArchive archive = openArchive(archivePath);
    // Runs before the folder is created, so a refused package leaves nothing behind on disk.
    const QList<Entry> entries = checkedEntries(archive.get(), archivePath, limits);

    const QString base = QDir::cleanPath(QDir(baseFolder).absolutePath());
    if (!QDir().mkpath(base)) {
        throw HostError(QStringLiteral("Não foi possível criar a pasta %1 para extrair o pacote %2.")
                            .arg(native(base), native(archivePath)));
    }
    qint64 budget = limits.maxTotalBytes > 0 ? limits.maxTotalBytes : -1;
    // Holds the files already committed. An entry joins only after extractFile returns, so the one
    // that fails is not listed and needs no removal: its data never got past the temporary file.
    QStringList done;
    try {
        for (const Entry &entry : entries) {
            extractFile(archive.get(), entry, base, archivePath, budget);
            done.append(base + QLatin1Char('/') + entry.relative);
        }
    } catch (...) {
        // A package is unpacked whole or not at all.
        for (const QString &path : std::as_const(done))
            QFile::remove(path);
        // Rethrows the original exception, so the caller sees why the extraction failed; results
        // of the removals are ignored.
        throw;
    }
}

} // namespace xpl
