// xplmakedb: creates the company database from db/schema.sql (plus db/postgresql/functions.sql
// on PostgreSQL) and fills it with db/demo.sql; or adds a user of the application server and
// sets its password.
//
//   xplmakedb --settings <file.ini> | --sqlite <path>
//             [--schema-only] [--idsisdos <v>] [--replace] [--db-dir <dir>]
//   xplmakedb --settings <file.ini> | --sqlite <path> --add-missing-tables [--grant-server <role>]
//   xplmakedb --settings <file.ini> | --sqlite <path> --user <login> [--name <name>]
//             [--export-right | --no-export-right] [--password-env <variable>]
//
// The password is read from the named environment variable, else as one line from standard
// input; never from the command line, where other users of the machine could read it.

#include "platform/auth/secrets.h"
#include "platform/core/hosterror.h"
#include "platform/core/installpaths.h"
#include "platform/core/settings.h"
#include "platform/core/translations.h"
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
#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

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

constexpr int minPasswordLength = 8;
constexpr int maxLoginLength = 30;

// One line from standard input, without echo when it is a terminal.
QString readPasswordLine()
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs("Senha: ", stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    return QString::fromStdString(line);
}

// Adds the user or, when it exists, sets its password (and name and right when given).
int setUser(const QCommandLineParser &parser, QSqlDatabase &db, const QString &databaseName)
{
    const QString login = parser.value(QStringLiteral("user")).trimmed();
    if (login.isEmpty() || login.size() > maxLoginLength)
        throw HostError(QStringLiteral("O usuário deve ter de 1 a %1 caracteres.").arg(maxLoginLength));
    if (parser.isSet(QStringLiteral("export-right")) && parser.isSet(QStringLiteral("no-export-right")))
        throw HostError(QStringLiteral("Informe --export-right ou --no-export-right, não os dois."));

    QString password;
    if (parser.isSet(QStringLiteral("password-env"))) {
        const QString variable = parser.value(QStringLiteral("password-env"));
        password = qEnvironmentVariable(variable.toLocal8Bit().constData());
        if (password.isEmpty())
            throw HostError(QStringLiteral("A variável de ambiente %1 não tem a senha.").arg(variable));
    } else {
        password = readPasswordLine();
    }
    if (password.size() < minPasswordLength)
        throw HostError(QStringLiteral("A senha deve ter ao menos %1 caracteres.").arg(minPasswordLength));
    const QString hash = QString::fromLatin1(secrets::hashPassword(password));

    QSqlQuery existing(db);
    existing.prepare(QStringLiteral("SELECT NMUSUARIO, IDEXPORTA FROM USUARIO WHERE CDUSUARIO = ?"));
    existing.addBindValue(login);
    if (!existing.exec())
        throw HostError(QStringLiteral("Não foi possível ler a tabela USUARIO de %1: %2.\n"
                                       "Crie o banco de dados com esta versão do xplmakedb.")
                            .arg(databaseName, existing.lastError().text()));
    const bool found = existing.next();
    QString name = found ? existing.value(0).toString() : login;
    QString right = found ? existing.value(1).toString() : QStringLiteral("N");
    existing.finish();
    if (parser.isSet(QStringLiteral("name")))
        name = parser.value(QStringLiteral("name")).left(60);
    if (parser.isSet(QStringLiteral("export-right")))
        right = QStringLiteral("S");
    if (parser.isSet(QStringLiteral("no-export-right")))
        right = QStringLiteral("N");

    if (found)
        exec(db,
             QStringLiteral(
                 "UPDATE USUARIO SET NMUSUARIO = ?, DSSENHA = ?, IDEXPORTA = ? WHERE CDUSUARIO = ?"),
             {name, hash, right, login});
    else
        exec(db,
             QStringLiteral(
                 "INSERT INTO USUARIO (CDUSUARIO, NMUSUARIO, DSSENHA, IDEXPORTA) VALUES (?, ?, ?, ?)"),
             {login, name, hash, right});
    print(stdout,
          QStringLiteral("Usuário %1 %2 em %3 (%4).")
              .arg(login, found ? QStringLiteral("atualizado") : QStringLiteral("criado"), databaseName,
                   right == QLatin1String("S") ? QStringLiteral("com direito de exportação")
                                               : QStringLiteral("sem direito de exportação")));
    return 0;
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

// Creates the tables of schema.sql that the database lacks (with their indexes), leaving every
// existing table and its rows alone: brings a database made by an older version up to date.
int addMissingTables(QSqlDatabase &db, const QString &schemaPath, const QString &databaseName,
                     const QString &serverRole)
{
    QFile file(schemaPath);
    if (!file.open(QIODevice::ReadOnly))
        throw HostError(
            QStringLiteral("Não foi possível ler o script SQL %1: %2.").arg(schemaPath, file.errorString()));
    const QList<ScriptStatement> statements = splitSqlScript(QString::fromUtf8(file.readAll()));
    static const QRegularExpression createTable(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)"),
                                                QRegularExpression::CaseInsensitiveOption);
    static const QRegularExpression createIndex(
        QStringLiteral("^\\s*CREATE\\s+(UNIQUE\\s+)?INDEX\\s+\\w+\\s+ON\\s+(\\w+)"),
        QRegularExpression::CaseInsensitiveOption);
    // Probed before the transaction: on PostgreSQL a failed statement ends the transaction.
    QStringList missing;
    for (const ScriptStatement &statement : statements) {
        const QRegularExpressionMatch table = createTable.match(statement.text);
        if (!table.hasMatch())
            continue;
        QSqlQuery probe(db);
        if (!probe.exec(QStringLiteral("SELECT 1 FROM %1 WHERE 1 = 0").arg(table.captured(1))))
            missing.append(table.captured(1).toUpper());
    }
    if (!missing.isEmpty()) {
        if (!db.transaction())
            throw HostError(
                QStringLiteral("Não foi possível iniciar uma transação: %1.").arg(db.lastError().text()));
        for (const ScriptStatement &statement : statements) {
            const QRegularExpressionMatch table = createTable.match(statement.text);
            const QRegularExpressionMatch index = createIndex.match(statement.text);
            const QString target = table.hasMatch()   ? table.captured(1)
                                   : index.hasMatch() ? index.captured(2)
                                                      : QString();
            if (missing.contains(target.toUpper()))
                exec(db, statement.text);
        }
        if (!serverRole.isEmpty())
            grantRights(db, missing, serverRole, QString());
        if (!db.commit())
            throw HostError(
                QStringLiteral("Não foi possível criar as tabelas: %1.").arg(db.lastError().text()));
    }
    print(stdout, missing.isEmpty()
                      ? QStringLiteral("O banco de dados %1 já tem todas as tabelas.").arg(databaseName)
                      : QStringLiteral("Tabelas criadas em %1: %2.")
                            .arg(databaseName, missing.join(QStringLiteral(", "))));
    return 0;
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
    // Users and missing tables go into an existing database: a missing file is an error there.
    if (parser.isSet(QStringLiteral("user"))) {
        QSqlDatabase db = openDatabase(settings, kConnection);
        return setUser(parser, db, settings.database);
    }
    if (parser.isSet(QStringLiteral("add-missing-tables"))) {
        const QString schema =
            requireScript(findDbDir(parser.value(QStringLiteral("db-dir"))), QStringLiteral("schema.sql"));
        QSqlDatabase db = openDatabase(settings, kConnection);
        return addMissingTables(db, schema, settings.database, parser.value(QStringLiteral("grant-server")));
    }
    settings.createMissing = true; // making the database: the one place that creates the file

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
    installQtTranslations(app);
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
        {QStringLiteral("add-missing-tables"),
         QStringLiteral("Cria só as tabelas que faltam num banco existente (de uma versão anterior).")},
        {QStringLiteral("user"),
         QStringLiteral("Cria o usuário do servidor de aplicação ou troca sua senha (o banco já existe)."),
         QStringLiteral("usuario")},
        {QStringLiteral("name"), QStringLiteral("Nome do usuário (com --user)."), QStringLiteral("nome")},
        {QStringLiteral("export-right"), QStringLiteral("Dá ao usuário o direito de exportar (com --user).")},
        {QStringLiteral("no-export-right"),
         QStringLiteral("Tira do usuário o direito de exportar (com --user).")},
        {QStringLiteral("password-env"),
         QStringLiteral("Variável de ambiente com a senha (com --user); sem ela, a senha é lida da entrada."),
         QStringLiteral("variavel")},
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
