// Opening the company database and running SQL scripts.

#include "platform/core/hosterror.h"
#include "platform/sql/adoibquery.h"
#include "platform/sql/database.h"
#include "support/testdatabase.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace xpl;

namespace {

// A loopback port nobody listens on: bound once by the system, then released.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the system pick a free port, which getsockname then writes back into address.
    address.sin_port = 0;
    socklen_t length = sizeof(address);
    int port = 0;
    // The socket never calls listen, and port stays 0 if either call fails, which the caller must
    // check.
    if (::bind(fd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
        port = ntohs(address.sin_port);
    ::close(fd);
    return port;
}

QString openError(const DatabaseSettings &settings, const QString &connection)
{
    // The returned connection is dropped because only the message matters. Exceptions other than
    // HostError pass through and fail the test.
    try {
        openDatabase(settings, connection);
    } catch (const HostError &error) {
        return error.text();
    }
    // An empty result means that the database opened.
    return QString();
}

QVariant scalar(const QSqlDatabase &db, const QString &text)
{
    QSqlQuery query(db);
    // A failed statement and an empty result both give an invalid QVariant, which reads as 0 or an
    // empty string, so expected values should differ from those.
    return query.exec(text) && query.next() ? query.value(0) : QVariant();
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile file(path);
    // A failed ASSERT leaves only this helper, not the test that called it, so the test would go
    // on without the file.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // The data is flushed and the file closed when the QFile goes out of scope, before the caller
    // uses the path.
    file.write(data);
}

class DatabaseTest : public ::testing::Test
{
protected:
    void SetUp() override { test::ensureApplication(); }
    void TearDown() override
    {
        // Qt keeps connections in a registry shared by the whole process, so names left behind
        // would reach the next test. The handles local to a test body are already gone here, as
        // removeDatabase requires.
        for (const QString &name : QSqlDatabase::connectionNames())
            QSqlDatabase::removeDatabase(name);
    }
    // Deleted with its contents when the fixture is destroyed, which comes after TearDown has
    // removed the connections.
    QTemporaryDir mDir;
};

TEST_F(DatabaseTest, DatabaseThatCannotBeOpenedIsNamed)
{
    // With nobody listening, the PostgreSQL case needs no server in order to fail.
    const int port = closedPort();
    ASSERT_GT(port, 0);
    struct Case
    {
        DatabaseSettings settings;
        QStringList mustContain;
    };
    // Here the parent folder is missing too, and the message must be the same as for a missing
    // file in an existing folder.
    const QString missingFolder = mDir.filePath(QStringLiteral("sem_pasta/empresa.db"));
    // These settings leave out the last flag, which the tests that start from a new file set to
    // true. The cases cover missing files, a folder given as the file, an unreachable server, the
    // QOCI driver and a blank database name, where the message must name the Database setting.
    const Case cases[] = {
        {{QStringLiteral("QSQLITE"), missingFolder, {}, 0, {}, {}},
         {QStringLiteral("Banco de dados SQLite não encontrado: ") + missingFolder,
          QStringLiteral("xplmakedb")}},
        // A missing file is not created empty (only xplmakedb creates one).
        {{QStringLiteral("QSQLITE"), mDir.filePath(QStringLiteral("nao-existe.db")), {}, 0, {}, {}},
         {QStringLiteral("Banco de dados SQLite não encontrado: ") +
          mDir.filePath(QStringLiteral("nao-existe.db"))}},
        {{QStringLiteral("QSQLITE"), mDir.path(), {}, 0, {}, {}},
         {mDir.path(), QStringLiteral("não é um arquivo")}},
        {{QStringLiteral("QPSQL"), QStringLiteral("xpl_inexistente"), QStringLiteral("127.0.0.1"), port,
          QStringLiteral("xpl"), QStringLiteral("SenhaSecreta#42")},
         {QStringLiteral("Não foi possível abrir o banco de dados xpl_inexistente em 127.0.0.1:%1 (QPSQL): ")
              .arg(port),
          QStringLiteral("Verifique o servidor")}},
        {{QStringLiteral("QOCI"), QStringLiteral("empresa"), {}, 0, {}, {}}, {QStringLiteral("QOCI")}},
        {{QStringLiteral("QSQLITE"), QStringLiteral(" "), {}, 0, {}, {}}, {QStringLiteral("Database")}},
    };
    for (const Case &c : cases) {
        // Every case uses the same connection name, so the check below looks for exactly what this
        // attempt could have left registered.
        const QString error = openError(c.settings, QStringLiteral("falha"));
        ASSERT_FALSE(error.isEmpty()) << c.settings.database.toStdString();
        for (const QString &part : c.mustContain)
            EXPECT_TRUE(error.contains(part)) << error.toStdString() << " lacks " << part.toStdString();
        // The password from the PostgreSQL case must not reach the message. Looking for its first
        // part also catches a shortened copy.
        EXPECT_FALSE(error.contains(QStringLiteral("SenhaSecreta"))) << error.toStdString();
        EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("falha"))) << "no half-made connection stays";
    }
    // SQLite by default creates a missing file on opening, so the error message alone would not
    // prove that the disk was left untouched.
    EXPECT_FALSE(QFileInfo::exists(mDir.filePath(QStringLiteral("nao-existe.db"))));
}

// A database file this user cannot reach is named with the system's reason, never as missing.
// (The same for rights, as another user, in makedb_test.)
TEST_F(DatabaseTest, UnreachableSqliteFileIsNotReportedAsMissing)
{
    // An ordinary file used as a folder in the path makes the system answer "not a directory", a
    // different failure from "no such file".
    const QString plainFile = mDir.filePath(QStringLiteral("arquivo.txt"));
    writeFile(plainFile, "não é uma pasta");
    const QString throughFile = plainFile + QStringLiteral("/empresa.db");
    const QString error =
        openError({QStringLiteral("QSQLITE"), throughFile, {}, 0, {}, {}}, QStringLiteral("falha"));
    EXPECT_TRUE(
        error.contains(QStringLiteral("Não foi possível acessar o banco de dados SQLite ") + throughFile))
        << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("não é um diretório"))) << error.toStdString();
    EXPECT_FALSE(error.contains(QStringLiteral("não encontrado"))) << error.toStdString();
    EXPECT_FALSE(QSqlDatabase::contains(QStringLiteral("falha")));
}

TEST_F(DatabaseTest, SqliteConnectionIsConfigured)
{
    // The final true lets openDatabase create e.db, which does not exist yet in the fresh
    // temporary folder.
    const DatabaseSettings settings{
        QStringLiteral("QSQLITE"), mDir.filePath(QStringLiteral("e.db")), {}, 0, {}, {}, true};
    {
        // The inner block destroys this handle and the insert query before the same name is opened
        // again, since Qt warns when a connection is removed while still in use.
        QSqlDatabase db = openDatabase(settings, QStringLiteral("cfg"));
        // SQLite keeps foreign_keys and busy_timeout per connection, so they have to be set at
        // each opening, whereas the WAL mode is stored in the file. The timeout is in
        // milliseconds: 5000 waits up to five seconds for a lock.
        EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA foreign_keys")).toInt(), 1);
        EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA journal_mode")).toString(), QStringLiteral("wal"));
        EXPECT_EQ(scalar(db, QStringLiteral("PRAGMA busy_timeout")).toInt(), 5000);
        runSqlScript(db, test::sourceDbDir() + QStringLiteral("/schema.sql"));
        QSqlQuery insert(db);
        EXPECT_FALSE(insert.exec(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDREGIAO) "
                                                "VALUES ('0001', 'X', 'ZZZ')")))
            << "foreign keys are enforced";
    }
    // Opening the same name again replaces the connection, and the functions are there again.
    QSqlDatabase again = openDatabase(settings, QStringLiteral("cfg"));
    EXPECT_TRUE(again.isOpen());
    // NVLSTR is not built into SQLite, and functions registered on a connection vanish with it. If
    // the reopening had not registered it again, scalar would return an invalid value and not "x".
    EXPECT_EQ(scalar(again, QStringLiteral("SELECT NVLSTR(NULL, 'x')")).toString(), QStringLiteral("x"));
    // PARAM is used as a table here: it yields its argument in a column of the same name.
    EXPECT_EQ(scalar(again, QStringLiteral("SELECT PARAM FROM PARAM('abc')")).toString(),
              QStringLiteral("abc"));
    QSqlQuery noArgument(again);
    // Without its argument PARAM must raise an error instead of quietly returning no rows.
    EXPECT_FALSE(noArgument.exec(QStringLiteral("SELECT PARAM FROM PARAM")));
}

TEST_F(DatabaseTest, EmptyNameIsTheDefaultConnectionOfTheQueries)
{
    const DatabaseSettings settings{
        QStringLiteral("QSQLITE"), mDir.filePath(QStringLiteral("d.db")), {}, 0, {}, {}, true};
    {
        // An empty name must map to Qt's own default connection name. The connection stays
        // registered after this handle goes out of scope.
        QSqlDatabase db = openDatabase(settings, QString());
        EXPECT_EQ(db.connectionName(), QString::fromLatin1(QSqlDatabase::defaultConnection));
    }
    // The query is given no connection, so it can only work by finding the default one.
    TADOIBQuery query(QStringLiteral("qryPadrao"));
    // NVLSTR replaces an empty text as well as NULL.
    query.SQL = QStringList{QStringLiteral("SELECT NVLSTR('', 'padrão') AS V")};
    query.open();
    EXPECT_EQ(query.fieldByName(QStringLiteral("V")).asString(), QStringLiteral("padrão"));
}

TEST(SqlErrorText, TheDatabasesWordsElseTheDriversWithoutAClosingPoint)
{
    // The database's text wins when there is one, trimmed and without its final point: " relation
    // \"x\" does not exist. " loses both outer spaces and the point. The driver's text is used
    // only when the database gave none, and a fixed phrase when both are empty.
    const struct
    {
        const char *driverText;
        const char *databaseText;
        const char *expected;
    } cases[] = {
        {"Unable to execute statement", "no such table: PARAMGERAL", "no such table: PARAMGERAL"},
        {"QPSQL: Unable to prepare", " relation \"x\" does not exist. ", "relation \"x\" does not exist"},
        {"Driver not loaded", "", "Driver not loaded"},
        {"", "", "motivo não informado pelo driver"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(sqlErrorText(QSqlError(QString::fromUtf8(c.driverText), QString::fromUtf8(c.databaseText),
                                         QSqlError::StatementError)),
                  QString::fromUtf8(c.expected))
            << c.driverText;
}

TEST(SqlScript, SplitsOnSemicolonsOutsideQuotesAndComments)
{
    struct Case
    {
        const char *script;
        QStringList statements;
        // Holds the line, counted from 1, where each statement itself begins, not where a comment
        // before it begins.
        QList<int> lines;
    };
    const Case cases[] = {
        {"CREATE TABLE A (X INTEGER);\nINSERT INTO A VALUES (1);\n",
         {QStringLiteral("CREATE TABLE A (X INTEGER)"), QStringLiteral("INSERT INTO A VALUES (1)")},
         {1, 2}},
        {"-- cabeçalho; com ponto e vírgula\n\nINSERT INTO T VALUES ('a;b', 'it''s;');\n/* bloco;\n */ "
         "SELECT 1;",
         {QStringLiteral("INSERT INTO T VALUES ('a;b', 'it''s;')"), QStringLiteral("SELECT 1")},
         {3, 5}},
        {"CREATE FUNCTION f() RETURNS int AS $$\n  SELECT 1;\n$$ LANGUAGE sql;\nSELECT $1, \"a;b\";",
         {QStringLiteral("CREATE FUNCTION f() RETURNS int AS $$\n  SELECT 1;\n$$ LANGUAGE sql"),
          QStringLiteral("SELECT $1, \"a;b\"")},
         {1, 4}},
        {"SELECT 1 -- sem ponto e vírgula no fim", {QStringLiteral("SELECT 1")}, {1}},
        {"  ;\n-- só comentário\n;", {}, {}},
    };
    for (const Case &c : cases) {
        const QList<ScriptStatement> statements = splitSqlScript(QString::fromUtf8(c.script));
        QStringList texts;
        QList<int> lines;
        for (const ScriptStatement &statement : statements) {
            texts.append(statement.text);
            lines.append(statement.line);
        }
        EXPECT_EQ(texts, c.statements) << c.script;
        EXPECT_EQ(lines, c.lines) << c.script;
    }
}

TEST_F(DatabaseTest, FailingScriptIsRolledBackAndNamed)
{
    const DatabaseSettings settings{
        QStringLiteral("QSQLITE"), mDir.filePath(QStringLiteral("s.db")), {}, 0, {}, {}, true};
    QSqlDatabase db = openDatabase(settings, QStringLiteral("script"));
    const QString path = mDir.filePath(QStringLiteral("falha.sql"));
    writeFile(path,
              "CREATE TABLE A (X INTEGER);\nINSERT INTO A VALUES (1);\n\nINSERT INTO NOPE VALUES (2);\n");
    QString error;
    try {
        runSqlScript(db, path);
    } catch (const HostError &e) {
        error = e.text();
    }
    EXPECT_TRUE(error.contains(path)) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("comando 3 (linha 4)"))) << error.toStdString();
    EXPECT_TRUE(error.contains(QStringLiteral("no such table: NOPE"))) << error.toStdString();
    // SQLite can roll back CREATE TABLE too, so even the table made by the first statement must be
    // gone.
    EXPECT_FALSE(db.tables().contains(QStringLiteral("A"))) << "the whole script is undone";

    const QString missing = mDir.filePath(QStringLiteral("nao_existe.sql"));
    // Without clearing, the text of the first failure would remain if the second call threw
    // nothing.
    error.clear();
    try {
        runSqlScript(db, missing);
    } catch (const HostError &e) {
        error = e.text();
    }
    // A script file that does not exist must also raise a HostError naming its path, not pass as
    // an empty script.
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
}

} // namespace
