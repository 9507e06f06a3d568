// xplmakedb: creates the company database from db/schema.sql (plus db/postgresql/functions.sql
// on PostgreSQL) and fills it with db/demo.sql.
//
//   xplmakedb --settings <file.ini> | --sqlite <path>
//             [--schema-only] [--idsisdos <v>] [--replace] [--db-dir <dir>]

#include "platform/core/hosterror.h"
#include "platform/core/installpaths.h"
#include "platform/core/settings.h"
#include "platform/sql/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

using namespace xpl;

namespace {

const QString kConnection = QStringLiteral("xplmakedb");

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

// The folder with schema.sql: the option, else the scripts installed with the program
// (<bin>/../share/xpl04810/db; the build tree holds a copy at the same place).
QString findDbDir(const QString &option)
{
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

// The tables schema.sql creates, in creation order.
QStringList schemaTables(const QString &schemaPath)
{
    QFile file(schemaPath);
    if (!file.open(QIODevice::ReadOnly))
        throw HostError(
            QStringLiteral("Não foi possível ler o script SQL %1: %2.").arg(schemaPath, file.errorString()));
    QStringList tables;
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)"),
                                           QRegularExpression::CaseInsensitiveOption |
                                               QRegularExpression::MultilineOption);
    auto it = create.globalMatch(QString::fromUtf8(file.readAll()));
    while (it.hasNext())
        tables.append(it.next().captured(1).toUpper());
    return tables;
}

void exec(QSqlDatabase &db, const QString &text, const QVariantList &values = {})
{
    QSqlQuery query(db);
    bool ok = false;
    if (values.isEmpty()) {
        ok = query.exec(text); // PostgreSQL cannot prepare DDL
    } else {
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

bool hasAnyTable(const QSqlDatabase &db, const QStringList &tables)
{
    const QStringList existing = db.tables();
    for (const QString &table : tables) {
        if (existing.contains(table, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void removeSqliteFile(const QString &path)
{
    for (const QString &suffix :
         {QString(), QStringLiteral("-wal"), QStringLiteral("-shm"), QStringLiteral("-journal")}) {
        QFile file(path + suffix);
        if (file.exists() && !file.remove()) {
            throw HostError(
                QStringLiteral("Não foi possível apagar o arquivo %1: %2. Feche os programas que usam "
                               "o banco de dados.")
                    .arg(QDir::toNativeSeparators(file.fileName()), file.errorString()));
        }
    }
}

// A role name for GRANT: letters, digits and '_' only, so it can be written into the statement
// (PostgreSQL takes no parameter there) and quoted as it stands.
QString roleName(const QString &text)
{
    static const QRegularExpression valid(QStringLiteral("^[A-Za-z_][A-Za-z0-9_]{0,62}$"));
    if (!valid.match(text).hasMatch())
        throw HostError(QStringLiteral("Nome de papel inválido: '%1'. Use letras, dígitos e '_'.").arg(text));
    return QLatin1Char('"') + text + QLatin1Char('"');
}

// Rights of the two database users: the application server reads every table and writes the
// ones it keeps (remembered folders, and whatever state it holds); the client reads the tables
// of its lookups and checks, and of the operators only code and name.
void grantRights(QSqlDatabase &db, const QStringList &tables, const QString &serverRole,
                 const QString &clientRole)
{
    if (!serverRole.isEmpty()) {
        const QString role = roleName(serverRole);
        exec(db, QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role));
        for (const QString &table : tables)
            exec(db, QStringLiteral("GRANT SELECT, INSERT, UPDATE, DELETE ON %1 TO %2").arg(table, role));
        exec(db, QStringLiteral("GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA public TO %1").arg(role));
    }
    if (!clientRole.isEmpty()) {
        const QString role = roleName(clientRole);
        exec(db, QStringLiteral("GRANT USAGE ON SCHEMA public TO %1").arg(role));
        for (const char *table : {"REGIAO", "FILIAL", "COMPRADOR", "PRELISTA"})
            exec(db, QStringLiteral("GRANT SELECT ON %1 TO %2").arg(QLatin1String(table), role));
        exec(db, QStringLiteral("GRANT SELECT (CDOPERADOR, NMOPERADOR) ON OPERADOR TO %1").arg(role));
        exec(db, QStringLiteral("GRANT EXECUTE ON ALL FUNCTIONS IN SCHEMA public TO %1").arg(role));
    }
}

int run(const QCommandLineParser &parser)
{
    const bool fromSettings = parser.isSet(QStringLiteral("settings"));
    const bool fromSqlite = parser.isSet(QStringLiteral("sqlite"));
    if (fromSettings == fromSqlite)
        throw HostError(QStringLiteral(
            "Informe o banco de dados com --settings <arquivo.ini> ou com --sqlite <arquivo>."));

    DatabaseSettings settings;
    if (fromSettings) {
        settings = SettingsFile::load(parser.value(QStringLiteral("settings"))).database();
    } else {
        settings.driver = QStringLiteral("QSQLITE");
        settings.database = parser.value(QStringLiteral("sqlite"));
    }
    const bool sqlite = settings.driver.trimmed().toUpper() == QLatin1String("QSQLITE");

    QString idsisdos;
    const bool setIdsisdos = parser.isSet(QStringLiteral("idsisdos"));
    if (setIdsisdos) {
        idsisdos = parser.value(QStringLiteral("idsisdos")).trimmed();
        if (idsisdos.size() != 1)
            throw HostError(
                QStringLiteral("O valor de --idsisdos deve ter um caractere (por exemplo 3 ou 2)."));
    }

    const QString dbDir = findDbDir(parser.value(QStringLiteral("db-dir")));
    const QString schema = requireScript(dbDir, QStringLiteral("schema.sql"));
    const QString functions =
        sqlite ? QString() : requireScript(dbDir, QStringLiteral("postgresql/functions.sql"));
    const bool schemaOnly = parser.isSet(QStringLiteral("schema-only"));
    const QString demo = schemaOnly ? QString() : requireScript(dbDir, QStringLiteral("demo.sql"));
    const QStringList tables = schemaTables(schema);
    const bool replace = parser.isSet(QStringLiteral("replace"));

    if (sqlite && replace)
        removeSqliteFile(settings.database);

    QSqlDatabase db = openDatabase(settings, kConnection);
    if (hasAnyTable(db, tables)) {
        if (!replace) {
            throw HostError(
                QStringLiteral("O banco de dados %1 já tem as tabelas da empresa. Use --replace para "
                               "apagá-las e criá-las de novo.")
                    .arg(settings.database));
        }
        // PostgreSQL: drop in the reverse order of creation; CASCADE takes the keys along.
        if (!db.transaction())
            throw HostError(QStringLiteral("Não foi possível iniciar uma transação: %1.")
                                .arg(sqlErrorText(db.lastError())));
        for (auto it = tables.crbegin(); it != tables.crend(); ++it)
            exec(db, QStringLiteral("DROP TABLE IF EXISTS %1 CASCADE").arg(*it));
        if (!db.commit())
            throw HostError(
                QStringLiteral("Não foi possível apagar as tabelas: %1.").arg(sqlErrorText(db.lastError())));
    }

    runSqlScript(db, schema);
    if (!functions.isEmpty())
        runSqlScript(db, functions);
    if (!demo.isEmpty())
        runSqlScript(db, demo);
    const QString serverRole = parser.value(QStringLiteral("grant-server"));
    const QString clientRole = parser.value(QStringLiteral("grant-client"));
    if (!serverRole.isEmpty() || !clientRole.isEmpty()) {
        if (sqlite)
            throw HostError(QStringLiteral("--grant-server e --grant-client valem só para o PostgreSQL."));
        grantRights(db, tables, serverRole, clientRole);
    }

    if (setIdsisdos) {
        QSqlQuery count(db);
        if (!count.exec(QStringLiteral("SELECT COUNT(*) FROM PARAMGERAL")) || !count.next())
            throw HostError(
                QStringLiteral("Não foi possível ler PARAMGERAL: %1.").arg(sqlErrorText(count.lastError())));
        if (count.value(0).toInt() == 0)
            exec(db, QStringLiteral("INSERT INTO PARAMGERAL (CDEMPRESA, IDSISDOS) VALUES (1, ?)"),
                 {idsisdos});
        else
            exec(db, QStringLiteral("UPDATE PARAMGERAL SET IDSISDOS = ?"), {idsisdos});
    }

    print(stdout, QStringLiteral("Banco de dados %1 criado (%2)%3.")
                      .arg(settings.database,
                           schemaOnly ? QStringLiteral("somente as tabelas")
                                      : QStringLiteral("tabelas e dados de demonstração"),
                           setIdsisdos ? QStringLiteral(", IDSISDOS = %1").arg(idsisdos) : QString()));
    return 0;
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xplmakedb"));
    QCoreApplication::setApplicationVersion(QStringLiteral(XPL_VERSION));

    QCommandLineParser parser;
    parser.setApplicationDescription(
        QStringLiteral("Cria o banco de dados da empresa com os dados de demonstração."));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addOptions({
        {QStringLiteral("settings"), QStringLiteral("Arquivo de configurações (grupo [Database])."),
         QStringLiteral("arquivo.ini")},
        {QStringLiteral("sqlite"), QStringLiteral("Arquivo SQLite a criar."), QStringLiteral("arquivo")},
        {QStringLiteral("schema-only"), QStringLiteral("Cria só as tabelas, sem os dados de demonstração.")},
        {QStringLiteral("idsisdos"), QStringLiteral("Valor de PARAMGERAL.IDSISDOS (3: exportação regional)."),
         QStringLiteral("valor")},
        {QStringLiteral("replace"),
         QStringLiteral("Apaga o banco (SQLite) ou as tabelas (PostgreSQL) antes.")},
        {QStringLiteral("grant-server"),
         QStringLiteral("PostgreSQL: dá ao papel do servidor de aplicação os direitos de que ele precisa."),
         QStringLiteral("papel")},
        {QStringLiteral("grant-client"),
         QStringLiteral("PostgreSQL: dá ao papel dos clientes a leitura das tabelas das pesquisas."),
         QStringLiteral("papel")},
        {QStringLiteral("db-dir"),
         QStringLiteral("Pasta com schema.sql, demo.sql e postgresql/ (padrão: os scripts instalados)."),
         QStringLiteral("pasta")},
    });
    if (!parser.parse(QCoreApplication::arguments())) {
        print(stderr, parser.errorText());
        return 1;
    }
    if (parser.isSet(QStringLiteral("help")))
        parser.showHelp(0);
    if (parser.isSet(QStringLiteral("version")))
        parser.showVersion();
    if (!parser.positionalArguments().isEmpty()) {
        print(stderr, QStringLiteral("Argumento inesperado: %1").arg(parser.positionalArguments().first()));
        return 1;
    }

    int rc = 1;
    try {
        rc = run(parser);
    } catch (const HostError &error) {
        print(stderr, error.text());
        rc = 1;
    }
    // The connection must be gone before the application object.
    if (QSqlDatabase::contains(kConnection)) {
        QSqlDatabase::database(kConnection, false).close();
        QSqlDatabase::removeDatabase(kConnection);
    }
    return rc;
}
