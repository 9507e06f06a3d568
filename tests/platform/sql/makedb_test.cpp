// xplmakedb run as a program; the database it makes is read back with the SQLite C library,
// independently of the Qt code that wrote it. The demo data checks make sure every filter of
// the export screen has something to show.

#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/testdatabase.h"

namespace {

// Runs xplmakedb as a child process and judges it by its exit code, its Portuguese messages and
// the database file it leaves. A test passes options through makedb(), opens the result with
// openReadOnly() and reads single values with scalar() or number(). Each test has a temporary
// folder of its own from the fixture, but within a test the steps often build on the file of the
// step before. Where the tool runs again on the same file, the reading handle sits in an inner
// block, so it is closed by then.
struct ToolRun
{
    int exitCode = -1;
    QString out;
    QString err;
};

// Runs the program; environment: "NAME=value" entries added; input: written to its standard input.
ToolRun runProgram(const QString &program, const QStringList &arguments, const QStringList &environment,
                   const QByteArray &input)
{
    QProcess process;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the first '=' separates: "A=b=c" sets A to "b=c". An entry replaces an inherited
    // variable of the same name.
    for (const QString &entry : environment)
        env.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
    process.setProcessEnvironment(env);
    process.start(program, arguments);
    process.write(input);
    // Gives the child the end of its input once the bytes are written. Without it a program
    // reading standard input would wait until the timeout.
    process.closeWriteChannel();
    ToolRun run;
    // Also false when the program could not be started. The second wait lets the killed child end
    // before QProcess is destroyed; the caller then sees -1 and empty texts.
    if (!process.waitForFinished(120000)) {
        process.kill();
        process.waitForFinished();
        return run;
    }
    // The exit code means nothing after a crash, so a crash becomes -1 and cannot pass for a
    // refusal, which is 1.
    run.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    run.out = QString::fromUtf8(process.readAllStandardOutput());
    run.err = QString::fromUtf8(process.readAllStandardError());
    return run;
}

// Runs xplmakedb; environment: "NAME=value" entries added; input: written to its standard input.
ToolRun makedb(const QStringList &arguments, const QStringList &environment = {},
               const QByteArray &input = {})
{
    // XPL_MAKEDB has to expand to a string literal, as QStringLiteral takes nothing else.
    return runProgram(QStringLiteral(XPL_MAKEDB), arguments, environment, input);
}

// Runs xplmakedb without the right to enter folder: as root, as the user nobody (setpriv), for
// whom the test's own folder (mode 700) is closed; else as this user with the folder's mode
// taken away for the run.
ToolRun makedbWithoutRightsOn(const QString &folder, const QStringList &arguments)
{
    // Root passes over permission bits, so taking the mode away would refuse nothing; the program
    // has to run under another user id. Clearing the groups drops those inherited from root, and
    // HOME=/ replaces a home that user may not enter.
    if (::geteuid() == 0)
        return runProgram(QStringLiteral("setpriv"),
                          QStringList{QStringLiteral("--reuid=65534"), QStringLiteral("--regid=65534"),
                                      QStringLiteral("--clear-groups"), QStringLiteral(XPL_MAKEDB)} +
                              arguments,
                          {QStringLiteral("HOME=/")}, {});
    // The old mode is put back before returning, whatever the run gave: without it neither the
    // test nor QTemporaryDir's clean-up could reach the files in the folder.
    const QFile::Permissions before = QFile::permissions(folder);
    QFile::setPermissions(folder, {});
    const ToolRun run = makedb(arguments);
    QFile::setPermissions(folder, before);
    return run;
}

struct SqliteCloser
{
    // sqlite3_close refuses while a statement is still open, so statements must be finalized
    // before the handle goes; scalar() does so before it returns.
    void operator()(sqlite3 *db) const { sqlite3_close(db); }
};
using SqliteHandle = std::unique_ptr<sqlite3, SqliteCloser>;

SqliteHandle openReadOnly(const QString &path)
{
    sqlite3 *db = nullptr;
    const int rc = sqlite3_open_v2(path.toUtf8().constData(), &db, SQLITE_OPEN_READONLY, nullptr);
    // SQLite usually hands out a connection even when opening fails, and it must be closed too. So
    // the handle takes it before rc is looked at.
    SqliteHandle handle(db);
    // The move is needed: inside a conditional expression a local is not moved by itself, and a
    // unique_ptr cannot be copied. Read-only mode does not create a missing file, so a database
    // the tool never made gives a null handle.
    return rc == SQLITE_OK ? std::move(handle) : SqliteHandle();
}

// The first column of the first row as text ("" for none or NULL).
QString scalar(sqlite3 *db, const char *sql)
{
    sqlite3_stmt *statement = nullptr;
    // A statement that does not compile gives a text rather than "", so a check expecting an empty
    // result cannot pass because of a mistyped table, and the failure shows SQLite's reason.
    if (sqlite3_prepare_v2(db, sql, -1, &statement, nullptr) != SQLITE_OK)
        return QStringLiteral("erro: ") + QString::fromUtf8(sqlite3_errmsg(db));
    std::unique_ptr<sqlite3_stmt, int (*)(sqlite3_stmt *)> guard(statement, sqlite3_finalize);
    if (sqlite3_step(statement) != SQLITE_ROW)
        return QString();
    // The text belongs to the statement and dies with it. The QString copy is made before the
    // guard finalizes the statement on return.
    const unsigned char *text = sqlite3_column_text(statement, 0);
    return text ? QString::fromUtf8(reinterpret_cast<const char *>(text)) : QString();
}

// Gives -1 for whatever is not an integer: an SQL error, no row, or NULL. Counts are never
// negative, so even a check expecting exactly 0 fails on a missing table.
int number(sqlite3 *db, const char *sql)
{
    bool ok = false;
    const int value = scalar(db, sql).toInt(&ok);
    return ok ? value : -1;
}

// GoogleTest makes a new fixture object for each test, so path() names a file that does not exist
// until the test has the tool create it. The folder and its contents go with the object.
class MakeDbTest : public ::testing::Test
{
protected:
    void SetUp() override { xpl::test::ensureApplication(); }
    QString path() const { return mDir.filePath(QStringLiteral("empresa.db")); }
    QTemporaryDir mDir;
};

TEST_F(MakeDbTest, DemoDatabaseHasWhatEveryFilterNeeds)
{
    const ToolRun run = makedb({QStringLiteral("--sqlite"), path()});
    ASSERT_EQ(run.exitCode, 0) << run.err.toStdString();
    SqliteHandle db = openReadOnly(path());
    ASSERT_TRUE(db);

    // Both bounds are inclusive; equal ones demand an exact count.
    struct Check
    {
        const char *what;
        const char *sql;
        int minimum;
        int maximum;
    };
    // The "differ" checks count group sizes, not groups: months with 40, 60 and 60 collections
    // give 2 distinct sizes and pass, while 50, 50 and 50 give 1 and fail the minimum of 2. The
    // MIN over the regions makes the smallest group answer for all of them, leaving out regions
    // without branches, which form no group. COALESCE keeps a branch with a NULL buying centre in
    // the count, since NULL <> '0001' is not true and would hide it.
    const Check checks[] = {
        {"general parameters", "SELECT COUNT(*) FROM PARAMGERAL WHERE IDSISDOS = '2'", 1, 1},
        {"regions", "SELECT COUNT(*) FROM REGIAO", 4, 5},
        {"branches per region",
         "SELECT MIN(N) FROM (SELECT COUNT(*) N FROM FILIAL WHERE CDREGIAO IS NOT NULL GROUP BY CDREGIAO)", 3,
         5},
        {"regions with branches but no price list",
         "SELECT COUNT(*) FROM REGIAO R WHERE EXISTS (SELECT 1 FROM FILIAL F WHERE F.CDREGIAO = R.CDREGIAO) "
         "AND NOT EXISTS (SELECT 1 FROM PRELISTAREGIAO P WHERE P.CDREGIAO = R.CDREGIAO)",
         1, 1},
        {"branches in no region", "SELECT COUNT(*) FROM FILIAL WHERE CDREGIAO IS NULL", 1, 1},
        {"branches not pointing at 0001",
         "SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL <> '0001' AND COALESCE(CDFILCENTCMP, '') <> '0001'", 0,
         0},
        {"central branch buys for itself",
         "SELECT COUNT(*) FROM FILIAL WHERE CDFILIAL = '0001' AND CDFILCENTCMP IS NULL", 1, 1},
        {"buyers", "SELECT COUNT(*) FROM COMPRADOR", 5, 5},
        {"operators not buyers",
         "SELECT COUNT(*) FROM OPERADOR WHERE CDOPERADOR NOT IN (SELECT CDOPERADOR FROM COMPRADOR)", 1, 2},
        {"products", "SELECT COUNT(*) FROM PRODUTO", 25, 40},
        {"suppliers", "SELECT COUNT(*) FROM FORNECEDOR", 8, 12},
        {"terms without DOS code", "SELECT COUNT(*) FROM FORMAPGTO WHERE CDFORMAPGTODOS IS NULL", 1, 10},
        {"terms with DOS code", "SELECT COUNT(*) FROM FORMAPGTO WHERE CDFORMAPGTODOS IS NOT NULL", 1, 10},
        {"price collections", "SELECT COUNT(*) FROM COLETAPRECO", 150, 260},
        {"collections with an unmapped term",
         "SELECT COUNT(*) FROM COLETAPRECO C WHERE EXISTS (SELECT 1 FROM FORMAPGTO F WHERE F.CDFORMAPGTODOS "
         "IS NULL "
         "AND F.CDFORMAPGTO IN (C.CDFORMAPGTO1, C.CDFORMAPGTO2, C.CDFORMAPGTO3, C.CDFORMAPGTO4, "
         "C.CDFORMAPGTO5, "
         "C.CDFORMAPGTO6))",
         1, 200},
        {"months with price lists", "SELECT COUNT(DISTINCT SUBSTR(DTINIVALLIST, 1, 7)) FROM PRELISTA", 3, 3},
        {"buyers with price lists", "SELECT COUNT(DISTINCT CDOPERADOR) FROM PRELISTA", 3, 5},
        // Each filter, given one value or another, selects a different number of collections.
        {"collections per month differ",
         "SELECT COUNT(DISTINCT N) FROM (SELECT COUNT(*) N FROM COLETAPRECO C, PRELISTA P "
         "WHERE C.NRSEQPRELIST = P.NRSEQPRELIST GROUP BY SUBSTR(P.DTINIVALLIST, 1, 7))",
         2, 3},
        {"collections per region differ",
         "SELECT COUNT(DISTINCT N) FROM (SELECT COUNT(*) N FROM COLETAPRECO C, PRELISTAREGIAO R "
         "WHERE C.NRSEQPRELIST = R.NRSEQPRELIST GROUP BY R.CDREGIAO)",
         2, 5},
        {"collections per buyer differ",
         "SELECT COUNT(DISTINCT N) FROM (SELECT COUNT(*) N FROM COLETAPRECO C, PRELISTA P "
         "WHERE C.NRSEQPRELIST = P.NRSEQPRELIST GROUP BY P.CDOPERADOR)",
         2, 5},
        {"collections per list differ",
         "SELECT COUNT(DISTINCT N) FROM (SELECT COUNT(*) N FROM COLETAPRECO GROUP BY NRSEQPRELIST)", 3, 20},
    };
    // EXPECT rather than ASSERT, so one run reports every count out of range, each with its name.
    for (const Check &check : checks) {
        const int value = number(db.get(), check.sql);
        EXPECT_GE(value, check.minimum) << check.what;
        EXPECT_LE(value, check.maximum) << check.what;
    }
    // The accented letter shows that the text was stored as UTF-8.
    EXPECT_EQ(scalar(db.get(), "SELECT NMREGIAO FROM REGIAO WHERE CDREGIAO = 'SUL'"),
              QStringLiteral("Região Sul"));
    // Dates are stored as ISO text. The month checks rely on it: the first seven characters of
    // '2026-12-01' are '2026-12'.
    EXPECT_EQ(scalar(db.get(), "SELECT DTINIVALLIST FROM PRELISTA WHERE NRSEQPRELIST = 1"),
              QStringLiteral("2026-12-01"));
    EXPECT_EQ(scalar(db.get(), "PRAGMA foreign_key_check"), QString()) << "every reference resolves";
}

// The first steps share one file and depend on their order: the schema-only run creates it, the
// second run is refused because it exists, the third replaces it.
TEST_F(MakeDbTest, OptionsAndRefusals)
{
    ASSERT_EQ(makedb({QStringLiteral("--sqlite"), path(), QStringLiteral("--schema-only")}).exitCode, 0);
    {
        SqliteHandle db = openReadOnly(path());
        // 0 means the table is there and empty; a missing table would give -1.
        EXPECT_EQ(number(db.get(), "SELECT COUNT(*) FROM COLETAPRECO"), 0);
        // The upgrade test expects the same total, so a table added to the schema changes both
        // numbers.
        EXPECT_EQ(number(db.get(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 16);
    }

    // An existing database is only recreated on request.
    const ToolRun refused = makedb({QStringLiteral("--sqlite"), path()});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(refused.err.contains(QStringLiteral("--replace"))) << refused.err.toStdString();

    // The demo check finds '2' without this option, so reading '3' shows that it took effect. Rows
    // in COLETAPRECO show that the schema-only file was really replaced.
    const ToolRun replaced = makedb({QStringLiteral("--sqlite"), path(), QStringLiteral("--replace"),
                                     QStringLiteral("--idsisdos"), QStringLiteral("3")});
    ASSERT_EQ(replaced.exitCode, 0) << replaced.err.toStdString();
    {
        SqliteHandle db = openReadOnly(path());
        EXPECT_EQ(scalar(db.get(), "SELECT IDSISDOS FROM PARAMGERAL"), QStringLiteral("3"));
        EXPECT_GT(number(db.get(), "SELECT COUNT(*) FROM COLETAPRECO"), 0);
    }

    // The same through a settings file.
    const QString ini = mDir.filePath(QStringLiteral("xpl.ini"));
    {
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The database name is relative and is looked for below in the settings file's folder. The
        // child inherits the test's working directory, so the tool must resolve the name against
        // the file. Leaving the block closes the file, which writes it out before the tool reads
        // it.
        file.write("[Database]\nDriver=QSQLITE\nDatabase=outro.db\n");
    }
    ASSERT_EQ(makedb({QStringLiteral("--settings"), ini, QStringLiteral("--schema-only"),
                      QStringLiteral("--idsisdos"), QStringLiteral("3")})
                  .exitCode,
              0);
    {
        SqliteHandle db = openReadOnly(mDir.filePath(QStringLiteral("outro.db")));
        ASSERT_TRUE(db);
        EXPECT_EQ(scalar(db.get(), "SELECT IDSISDOS FROM PARAMGERAL"), QStringLiteral("3"));
    }

    struct Failure
    {
        QStringList arguments;
        QString message;
    };
    const QString emptyDir = mDir.filePath(QStringLiteral("vazia"));
    // The folder exists but is empty, so the refusal is about the missing schema.sql and not about
    // the folder.
    QDir().mkpath(emptyDir);
    // The cases use file names not made before; with path() the refusal to overwrite, also exit
    // code 1, could come instead of the expected one.
    const Failure failures[] = {
        {{QStringLiteral("--sqlite"), mDir.filePath(QStringLiteral("nao/existe/e.db"))},
         QStringLiteral("Não foi possível abrir o banco de dados")},
        {{QStringLiteral("--sqlite"), mDir.filePath(QStringLiteral("x.db")), QStringLiteral("--db-dir"),
          emptyDir},
         QStringLiteral("schema.sql não foi encontrado")},
        {{}, QStringLiteral("--settings")},
        {{QStringLiteral("--sqlite"), mDir.filePath(QStringLiteral("y.db")), QStringLiteral("--idsisdos"),
          QStringLiteral("33")},
         QStringLiteral("--idsisdos")},
        {{QStringLiteral("--settings"), mDir.filePath(QStringLiteral("falta.ini"))},
         QStringLiteral("falta.ini")},
    };
    for (const Failure &failure : failures) {
        const ToolRun run = makedb(failure.arguments);
        EXPECT_EQ(run.exitCode, 1) << failure.arguments.join(QLatin1Char(' ')).toStdString();
        // Every refusal here exits with 1, so only the message tells whether it came for the
        // expected reason.
        EXPECT_TRUE(run.err.contains(failure.message)) << run.err.toStdString();
    }
}

// Users of the application server: added with a hash (never the password), updated in place,
// weak or missing passwords refused.
// Run by hand with the usual umask 022, the database (password hashes, session digests) is still
// its owner's alone.
TEST_F(MakeDbTest, TheDatabaseIsReadableOnlyByItsOwner)
{
    // The umask belongs to the process and is inherited by the child. It is restored before the
    // first ASSERT, which may leave the test early.
    const mode_t previous = ::umask(022);
    const ToolRun made = makedb({QStringLiteral("--sqlite"), path()});
    ::umask(previous);
    ASSERT_EQ(made.exitCode, 0) << made.err.toStdString();
    struct stat info
    {
    };
    ASSERT_EQ(::stat(path().toLocal8Bit().constData(), &info), 0);
    // 077 covers the group's and others' bits: mode 0600 leaves 0 and passes, 0644 leaves 044 and
    // fails.
    EXPECT_EQ(info.st_mode & 077, 0u) << std::oct << info.st_mode;
}

TEST_F(MakeDbTest, UsersGetAnArgon2idHashAndTheirRight)
{
    ASSERT_EQ(makedb({QStringLiteral("--sqlite"), path(), QStringLiteral("--schema-only")}).exitCode, 0);
    const QStringList user = {QStringLiteral("--sqlite"), path(), QStringLiteral("--user"),
                              QStringLiteral("ana")};
    // --password-env takes the name of a variable, so the password itself does not appear among
    // the arguments.
    const ToolRun added =
        makedb(user + QStringList{QStringLiteral("--export-right"), QStringLiteral("--password-env"),
                                  QStringLiteral("SENHA_NOVA")},
               {QStringLiteral("SENHA_NOVA=primeira-senha")});
    ASSERT_EQ(added.exitCode, 0) << added.err.toStdString();
    // Kept outside the block to be compared with the hash after the update.
    QString firstHash;
    {
        SqliteHandle db = openReadOnly(path());
        firstHash = scalar(db.get(), "SELECT DSSENHA FROM USUARIO WHERE CDUSUARIO = 'ana'");
        EXPECT_TRUE(firstHash.startsWith(QStringLiteral("$argon2id$"))) << firstHash.toStdString();
        EXPECT_FALSE(firstHash.contains(QStringLiteral("primeira-senha")));
        EXPECT_EQ(scalar(db.get(), "SELECT IDEXPORTA FROM USUARIO WHERE CDUSUARIO = 'ana'"),
                  QStringLiteral("S"));
    }
    // From standard input, as typed; the right taken away.
    const ToolRun updated =
        makedb(user + QStringList{QStringLiteral("--no-export-right")}, {}, "segunda-senha\n");
    ASSERT_EQ(updated.exitCode, 0) << updated.err.toStdString();
    EXPECT_TRUE(updated.out.contains(QStringLiteral("atualizado"))) << updated.out.toStdString();
    {
        SqliteHandle db = openReadOnly(path());
        // Still one row: the second run changed the user instead of adding another.
        EXPECT_EQ(number(db.get(), "SELECT COUNT(*) FROM USUARIO"), 1);
        EXPECT_NE(scalar(db.get(), "SELECT DSSENHA FROM USUARIO WHERE CDUSUARIO = 'ana'"), firstHash);
        EXPECT_EQ(scalar(db.get(), "SELECT IDEXPORTA FROM USUARIO WHERE CDUSUARIO = 'ana'"),
                  QStringLiteral("N"));
    }
    // Each case breaks one rule: "curta" has 5 characters where 8 are needed, SENHA_AUSENTE must
    // not be set in the environment the tests run in, and 30 + 1 letters are one more than a user
    // name may have.
    const struct
    {
        QStringList arguments;
        QStringList environment;
        const char *message;
    } refusals[] = {
        {user + QStringList{QStringLiteral("--password-env"), QStringLiteral("SENHA_CURTA")},
         {QStringLiteral("SENHA_CURTA=curta")},
         "ao menos 8 caracteres"},
        {user + QStringList{QStringLiteral("--password-env"), QStringLiteral("SENHA_AUSENTE")},
         {},
         "SENHA_AUSENTE"},
        {{QStringLiteral("--sqlite"), path(), QStringLiteral("--user"), QString(30 + 1, QLatin1Char('x'))},
         {},
         "de 1 a 30 caracteres"},
    };
    for (const auto &refusal : refusals) {
        const ToolRun run = makedb(refusal.arguments, refusal.environment);
        EXPECT_EQ(run.exitCode, 1) << refusal.message;
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(refusal.message))) << run.err.toStdString();
    }
}

// A user without rights on the database's folder is told so, not that the database is missing.
TEST_F(MakeDbTest, DatabaseOutOfTheUsersReachIsNotCalledMissing)
{
    ASSERT_EQ(makedb({QStringLiteral("--sqlite"), path(), QStringLiteral("--schema-only")}).exitCode, 0);
    // Sets the mode 700 that the root branch of makedbWithoutRightsOn() counts on to keep the
    // other user out.
    ASSERT_TRUE(QFile::setPermissions(mDir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    // Adding tables needs an existing database, so a file that cannot be reached could easily be
    // reported as absent.
    const ToolRun run = makedbWithoutRightsOn(
        mDir.path(), {QStringLiteral("--sqlite"), path(), QStringLiteral("--add-missing-tables")});
    EXPECT_EQ(run.exitCode, 1) << run.err.toStdString();
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("Não foi possível acessar o banco de dados SQLite ") + path()))
        << run.err.toStdString();
    EXPECT_TRUE(run.err.contains(QStringLiteral("permissão negada"))) << run.err.toStdString();
    EXPECT_FALSE(run.err.contains(QStringLiteral("não encontrado"))) << run.err.toStdString();
}

// A database of an older version, without the tables of users, sessions and packages and with the
// prices' older list index, gets the tables and the index without losing a row; a second run has
// nothing to do.
TEST_F(MakeDbTest, MissingTablesAreAddedToAnOlderDatabase)
{
    // Made with the demo data, so that the count of collections at the end can show that the rows
    // outlived the upgrade.
    ASSERT_EQ(makedb({QStringLiteral("--sqlite"), path()}).exitCode, 0);
    {
        // Opened for writing, unlike in the other tests, to turn the new database into an old one.
        sqlite3 *db = nullptr;
        ASSERT_EQ(sqlite3_open(path().toUtf8().constData(), &db), SQLITE_OK);
        SqliteHandle handle(db);
        // sqlite3_exec stops at the first statement that fails, so SQLITE_OK means all six took
        // effect. Dropping a table takes its indexes along, so the upgrade has to restore indexes
        // as well as tables.
        ASSERT_EQ(
            sqlite3_exec(db,
                         "DROP TABLE USUARIO; DROP TABLE SESSAO; DROP TABLE PACOTE; DROP TABLE FALHAENTRADA;"
                         "DROP INDEX IX_COLETAPRECO_LISTA;"
                         "CREATE INDEX IX_COLETAPRECO_PRELISTA ON COLETAPRECO (NRSEQPRELIST);",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
    }
    const QStringList upgrade = {QStringLiteral("--sqlite"), path(), QStringLiteral("--add-missing-tables")};
    const ToolRun first = makedb(upgrade);
    ASSERT_EQ(first.exitCode, 0) << first.err.toStdString();
    EXPECT_TRUE(first.out.contains(QStringLiteral("USUARIO, SESSAO, PACOTE, FALHAENTRADA")))
        << first.out.toStdString();
    EXPECT_TRUE(
        first.out.contains(QStringLiteral("Índices criados em %1: IX_COLETAPRECO_LISTA.").arg(path())))
        << first.out.toStdString();
    {
        SqliteHandle db = openReadOnly(path());
        // Four of the 16 tables were dropped; the total is right again only if all four came back.
        EXPECT_EQ(number(db.get(), "SELECT COUNT(*) FROM sqlite_master WHERE type = 'table'"), 16);
        EXPECT_EQ(number(db.get(), "SELECT COUNT(*) FROM sqlite_master WHERE name = 'IX_SESSAO_EXPIRA'"), 1);
        // SQLite keeps the statement's text, so this compares spacing and column order too;
        // reformatting the index in the schema would fail here. The second column sets the new
        // index apart from the older one.
        EXPECT_EQ(
            scalar(db.get(), "SELECT sql FROM sqlite_master WHERE name = 'IX_COLETAPRECO_LISTA'"),
            QStringLiteral("CREATE INDEX IX_COLETAPRECO_LISTA ON COLETAPRECO (NRSEQPRELIST, NRCOLEPRECO)"));
        EXPECT_GT(number(db.get(), "SELECT COUNT(*) FROM COLETAPRECO"), 0);
    }
    const ToolRun second = makedb(upgrade);
    EXPECT_EQ(second.exitCode, 0);
    EXPECT_TRUE(second.out.contains(QStringLiteral("já tem todas as tabelas"))) << second.out.toStdString();
}

} // namespace
