#include "engine/export/templatecopy.h"

#include "engine/exportscreen.h"
#include "host/base/abort.h"
#include "host/base/environment.h"
#include "host/base/exportconfig.h"
#include "host/base/messages.h"
#include "host/base/strings.h"
#include "platform/dbf/dbfstructure.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/posixfile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xpl {

namespace {

// Upper case for the letters a to z only; every other character stays as it is.
QString upperAsciiLetters(QString text)
{
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 'a' + 'A');
    }
    return text;
}

// True when both folders exist and are the same folder once links, "." and ".." are resolved.
// Relative folders resolve against the current directory, as the copy itself does.
bool sameFolder(const QString &a, const QString &b)
{
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString canonicalA = QFileInfo(a).canonicalFilePath();
    return !canonicalA.isEmpty() && canonicalA == QFileInfo(b).canonicalFilePath();
}

} // namespace

QString joinPath(const QString &folder, const QString &name)
{
    return folder.endsWith(QLatin1Char('/')) ? folder + name : folder + QLatin1Char('/') + name;
}

namespace {

// Upper bound for reading a template: an empty table is its header (at most 64 KiB); a template
// holding rows is still copied whole, up to this size.
constexpr qint64 kTemplateLimit = 64 * 1024 * 1024;

struct TemplateFile
{
    QByteArray bytes;
    mode_t mode = 0644;
};

// Reads and checks the template before anything in the destination changes: a regular file (a
// FIFO would block the open forever, so it is opened without waiting), a sound header and fields
// a DOS dBase III reader takes. Every failure names the template.
// An empty source (no template folder) is not opened: the name is only shown.
TemplateFile readTemplate(const QString &source, const QString &shown)
{
    const QByteArray native = QFile::encodeName(source);
    dbfio::UniqueFd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    const auto refuse = [&shown](const QString &why) {
        MensErro(QStringLiteral("A tabela modelo %1 não pode ser usada: %2.\n"
                                "Verifique a pasta das tabelas modelo (Export/TemplateDirectory).")
                     .arg(shown, why),
                 true);
    };
    if (!fd.isValid())
        refuse(dbfio::systemReason(errno));
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0)
        refuse(dbfio::systemReason(errno));
    if (!S_ISREG(info.st_mode))
        refuse(QStringLiteral("não é um arquivo comum"));
    if (info.st_size > kTemplateLimit)
        refuse(QStringLiteral("tem %1 bytes, mais que os %2 de uma tabela modelo")
                   .arg(info.st_size)
                   .arg(kTemplateLimit));
    TemplateFile file;
    file.mode = (info.st_mode & 0777) | S_IRUSR | S_IWUSR; // the export must be able to fill it
    file.bytes.resize(info.st_size);
    const ssize_t got = dbfio::readAt(fd.get(), file.bytes.data(), static_cast<size_t>(info.st_size), 0);
    if (got < 0)
        refuse(dbfio::systemReason(int(-got)));
    file.bytes.truncate(got);
    try {
        checkDbfForDos(parseDbfHeader(file.bytes, file.bytes.size(), shown), shown);
    } catch (const HostError &error) {
        MensErro(error.text(), true);
    }
    return file;
}

} // namespace

void removeExportConfig(const QString &folder)
{
    const QString path = joinPath(folder, exportConfigFileName());
    // A work file of the configuration that a killed export left behind goes with it.
    dbfio::removeLeftoverWorkFiles(path);
    const QByteArray native = QFile::encodeName(path);
    if (::unlink(native.constData()) != 0) {
        const int error = errno;
        // A read-only file system refuses even the removal of a file that is not there: then there
        // is nothing to remove, and the table's own copy says why the folder cannot be written.
        struct stat info = {};
        if (error == ENOENT || (::lstat(native.constData(), &info) != 0 && errno == ENOENT))
            return;
        MensErro(QStringLiteral("Não foi possível remover o arquivo de configuração da exportação anterior "
                                "%1: %2.\nVerifique a permissão de gravação no diretório.")
                     .arg(path, dbfio::systemReason(error)),
                 true);
    }
    dbfio::syncFolderOf(path);
}

void CopiaArquivos(const ExportScreen &screen, const TMessages &messages, TNetConnection &server,
                   DbfTable &table, const QString &folder)
{
    const QString templateFolder = RetornaDBFDirExport(server);
    const QString destinationFolder = folder;
    const QString name = table.tableName();

    // The existence test below looks for the bare table name here. A folder that cannot be made
    // current leaves the current directory as it was (the test then fails with "Not_File").
    if (!templateFolder.isEmpty())
        QDir::setCurrent(templateFolder);

    const QString destination = joinPath(destinationFolder, name);
    const QString source = EmptyString(templateFolder) ? QString() : joinPath(templateFolder, name);

    // Copying the template over itself would empty nothing and then write the export into the
    // template: refuse the template folder under any spelling (case, link, "./", "..").
    if (upperAsciiLetters(destination) == upperAsciiLetters(source) ||
        sameFolder(destinationFolder, templateFolder))
        MensErroMsg(messages, QStringLiteral("DIR_N"));

    if (!QFileInfo::exists(name))
        MensErroMsg(messages, QStringLiteral("Not_File"));

    const TemplateFile templateFile = readTemplate(source, source.isEmpty() ? name : source);

    // An earlier export in the folder is replaced by the empty template, in one rename: the
    // table there is the old one or the new empty one at every instant.
    removeExportConfig(destinationFolder);
    dbfio::removeLeftoverWorkFiles(destination);
    if (const int error = dbfio::writeFileDurably(destination, templateFile.bytes, templateFile.mode))
        MensErro(QStringLiteral("Não foi possível copiar a tabela modelo %1 para %2: %3.\n"
                                "Verifique se o diretório destino existe e permite gravação.")
                     .arg(source.isEmpty() ? name : source, destination, dbfio::systemReason(error)),
                 true);

    table.setDatabaseName(screen.folderText());
}

} // namespace xpl
