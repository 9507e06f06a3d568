/*
 * Locates and reads the SQL scripts, extracts table names from the schema text and runs single
 * statements on an open database. A folder from findDbDir goes to requireScript, whose path can
 * then feed readScript or schemaTables. Failures to find, read or execute leave as HostError, so
 * callers need no status checks.
 */
#include "makedb/scripts.h"

#include "platform/core/hosterror.h"
#include "platform/core/installpaths.h"
#include "platform/sql/database.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>

namespace xpl::makedb {

QString findDbDir(const QString &option)
{
    // A folder given by the user is returned unchecked; a wrong one shows up when requireScript
    // looks for a file in it.
    if (!option.isEmpty())
        return option;
    return installedDataDirectory() + QStringLiteral("/db");
}

QString requireScript(const QString &dbDir, const QString &name)
{
    const QString path = QDir(dbDir).filePath(name);
    if (!QFileInfo::exists(path)) {
        throw HostError(
            QStringLiteral("O script %1 não foi encontrado. Informe a pasta dos scripts com --db-dir.")
                .arg(QDir::toNativeSeparators(path)));
    }
    return path;
}

QString readScript(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw HostError(
            QStringLiteral("Não foi possível ler o script SQL %1: %2.").arg(path, file.errorString()));
    return QString::fromUtf8(file.readAll());
}

QStringList schemaTables(const QString &schemaPath)
{
    const QString text = readScript(schemaPath);
    QStringList tables;
    // Multiline mode lets ^ match at each line start, so "  create table Usuario (" yields
    // USUARIO, while a line starting with "--" does not match. The name must directly follow
    // TABLE.
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::MultilineOption);
    auto it = create.globalMatch(text);
    while (it.hasNext())
        tables.append(it.next().captured(1).toUpper());
    return tables;
}

void exec(QSqlDatabase &db, const QString &text, const QVariantList &values)
{
    QSqlQuery query(db);
    bool ok = false;
    if (values.isEmpty()) {
        ok = query.exec(text); // PostgreSQL cannot prepare DDL
    } else {
        // Values bind by position, in list order. A failed prepare leaves ok false, so the query
        // is not executed and lastError still describes the prepare.
        ok = query.prepare(text);
        for (const QVariant &value : values)
            query.addBindValue(value);
        ok = ok && query.exec();
    }
    if (!ok) {
        throw HostError(QStringLiteral("Falha ao executar \"%1\" no banco de dados: %2.")
                            .arg(text, sqlErrorText(query.lastError())));
    }
}

} // namespace xpl::makedb
