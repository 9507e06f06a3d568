#include "engine/export/templatecopy.h"

#include "engine/exportcontext.h"
#include "host/base/abort.h"
#include "host/base/environment.h"
#include "host/base/strings.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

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

void CopiaArquivos(ExportContext &ctx, DbfTable &table, const QString &folder)
{
    const QString templateFolder = RetornaDBFDirExport(ctx.netExportListPr);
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
        MensErroMsg(ctx.msgPadrao, QStringLiteral("DIR_N"));

    if (!QFileInfo::exists(name))
        MensErroMsg(ctx.msgPadrao, QStringLiteral("Not_File"));

    // An earlier export in the folder is replaced by the empty template. QFile::copy never
    // overwrites, so the old file goes first; a failed removal shows up as a failed copy.
    if (QFileInfo::exists(destination) || QFileInfo(destination).isSymLink())
        QFile::remove(destination);
    QFile sourceFile(source);
    if (!sourceFile.copy(destination))
        MensErro(QStringLiteral("Não foi possível copiar a tabela modelo %1 para %2: %3.\n"
                                "Verifique se o diretório destino existe e permite gravação.")
                     .arg(source.isEmpty() ? name : source, destination, sourceFile.errorString()),
                 true);
    // The copy keeps the template's permissions; a read-only template must still give a table
    // the export can fill.
    QFile::setPermissions(destination,
                          QFile::permissions(destination) | QFileDevice::ReadOwner | QFileDevice::WriteOwner);

    table.setDatabaseName(ctx.screen.folderText());
}

} // namespace xpl
