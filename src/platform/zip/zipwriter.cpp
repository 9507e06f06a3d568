#include "platform/zip/zipwriter.h"

#include "platform/core/hosterror.h"
#include "platform/zip/zipentryname.h"
#include "platform/zip/ziphandles.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSet>
#include <QTemporaryFile>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>

namespace xpl {

namespace {
// Measured by bench/regional (xplbench_ziplevel, a regional ListaPreco.xml of 10,000 rows): level 6
// packs 2.8 times faster than libzip's default (9) for an archive 5 % larger, the shortest
// pack + transfer + unpack on a 10 Mbit/s link and as short as 9 on 2 Mbit/s.
constexpr zip_uint32_t kDeflateLevel = 6;

using zipdetail::ZipArchive;
using zipdetail::ZipError;
using zipdetail::ZipSource;

QString native(const QString &path)
{
    return QDir::toNativeSeparators(path);
}

// Removes the temporary archive unless it was renamed into place.
struct TemporaryArchive
{
    QString path;
    bool kept = false;
    ~TemporaryArchive()
    {
        if (!kept && !path.isEmpty())
            QFile::remove(path);
    }
};

void checkEntries(const QString &archivePath, const QList<QPair<QString, QString>> &entries)
{
    if (entries.isEmpty()) {
        throw HostError(QStringLiteral("Não foi possível gerar o pacote %1: nenhum arquivo para compactar.")
                            .arg(native(archivePath)));
    }
    QSet<QString> names;
    for (const auto &[name, source] : entries) {
        const QString why = zipdetail::unsafeEntryNameReason(name);
        if (!why.isEmpty() || name.endsWith(QLatin1Char('/'))) {
            throw HostError(
                QStringLiteral("Não foi possível gerar o pacote %1: nome de entrada inválido \"%2\" (%3).")
                    .arg(native(archivePath), name, why.isEmpty() ? QStringLiteral("é uma pasta") : why));
        }
        const QString relative = zipdetail::relativeEntryPath(name);
        if (names.contains(relative)) {
            throw HostError(
                QStringLiteral("Não foi possível gerar o pacote %1: a entrada \"%2\" aparece duas vezes.")
                    .arg(native(archivePath), name));
        }
        names.insert(relative);
        const QFileInfo info(source);
        if (!info.isFile() || !info.isReadable()) {
            throw HostError(
                QStringLiteral("Não foi possível gerar o pacote %1: o arquivo %2 não existe ou não pode "
                               "ser lido.")
                    .arg(native(archivePath), native(source)));
        }
    }
}

} // namespace

void ZipWriter::create(const QString &archivePath, const QList<QPair<QString, QString>> &entries)
{
    checkEntries(archivePath, entries);
    const QFileInfo target(archivePath);
    if (!target.absoluteDir().exists()) {
        throw HostError(QStringLiteral("Não foi possível gerar o pacote %1: a pasta %2 não existe.")
                            .arg(native(archivePath), native(target.absolutePath())));
    }

    // A unique name next to the archive, so the final rename stays on one file system.
    TemporaryArchive temporary;
    {
        QTemporaryFile reserve(target.absoluteFilePath() + QStringLiteral(".XXXXXX.tmp"));
        reserve.setAutoRemove(false);
        if (!reserve.open()) {
            throw HostError(QStringLiteral("Não foi possível gerar o pacote %1: %2")
                                .arg(native(archivePath), reserve.errorString()));
        }
        temporary.path = reserve.fileName();
    }

    int code = 0;
    ZipArchive archive(
        zip_open(QFile::encodeName(temporary.path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code));
    if (!archive) {
        ZipError error(code);
        throw HostError(QStringLiteral("Não foi possível gerar o pacote %1: %2")
                            .arg(native(archivePath), QString::fromUtf8(zip_error_strerror(error.get()))));
    }
    for (const auto &[name, sourcePath] : entries) {
        const QString failure = QStringLiteral("Não foi possível incluir %1 no pacote %2: %3");
        ZipSource source(zip_source_file(archive.get(), QFile::encodeName(sourcePath).constData(), 0, -1));
        if (!source) {
            throw HostError(failure.arg(native(sourcePath), native(archivePath),
                                        QString::fromUtf8(zip_strerror(archive.get()))));
        }
        const zip_int64_t index =
            zip_file_add(archive.get(), zipdetail::relativeEntryPath(name).toUtf8().constData(), source.get(),
                         ZIP_FL_ENC_UTF_8);
        if (index < 0) {
            throw HostError(failure.arg(native(sourcePath), native(archivePath),
                                        QString::fromUtf8(zip_strerror(archive.get()))));
        }
        source.release(); // the archive owns it now
        const auto entry = static_cast<zip_uint64_t>(index);
        // Deflate, and a plain Unix file mode so extractors create an ordinary readable file.
        if (zip_set_file_compression(archive.get(), entry, ZIP_CM_DEFLATE, kDeflateLevel) != 0 ||
            zip_file_set_external_attributes(archive.get(), entry, 0, ZIP_OPSYS_UNIX,
                                             static_cast<zip_uint32_t>(S_IFREG | 0644) << 16) != 0) {
            throw HostError(failure.arg(native(sourcePath), native(archivePath),
                                        QString::fromUtf8(zip_strerror(archive.get()))));
        }
    }
    // zip_close reads the sources and writes everything; on failure the archive is still ours to discard.
    if (zip_close(archive.get()) != 0) {
        throw HostError(QStringLiteral("Não foi possível gravar o pacote %1: %2")
                            .arg(native(archivePath), QString::fromUtf8(zip_strerror(archive.get()))));
    }
    archive.release();

    // The owner's and its group's (an FTP server that serves the package reads it as a member of
    // the group), never anyone else's: a package holds a user's prices.
    QFile::setPermissions(temporary.path, QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    // rename(2) replaces an existing archive in one step: readers see the old one or the new one.
    if (std::rename(QFile::encodeName(temporary.path).constData(),
                    QFile::encodeName(target.absoluteFilePath()).constData()) != 0) {
        throw HostError(QStringLiteral("Não foi possível gravar o pacote %1: %2")
                            .arg(native(archivePath), QString::fromLocal8Bit(std::strerror(errno))));
    }
    temporary.kept = true;
}

} // namespace xpl
