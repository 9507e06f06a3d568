/*
 * Opens named SQLite and PostgreSQL connections, tells which SQL dialect a connection speaks, and
 * runs script files inside one transaction. Opening checks the settings first, then replaces any
 * connection of the same name, opens the new one and, for SQLite, sets it up. Running a script
 * splits its text into statements with their line numbers and executes them in order on a
 * connection the caller has already opened. Driver errors are reduced to one short reason and
 * reach the caller as a HostError. The only state that outlives a call is Qt's own registry of
 * connections, keyed by name.
 */
#include "platform/sql/database.h"

#include "platform/core/hosterror.h"
#include "platform/core/systemreason.h"
#include "platform/sql/pgdriver.h"
#include "platform/sql/sqlitefunctions.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <cerrno>
#include <sqlite3.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xpl {

namespace {

const QString kSqlite = QStringLiteral("QSQLITE");
const QString kPostgres = QStringLiteral("QPSQL");

// How messages name the database: the SQLite file, or the PostgreSQL database and its server.
QString describe(const DatabaseSettings &settings, const QString &driver)
{
    if (driver == kSqlite)
        return settings.database;
    // With no host and port 5433, database "erp" reads "erp em localhost:5433". This is wording
    // only: openDatabase leaves an empty host unset and does not pass on "localhost".
    QString where = settings.host.isEmpty() ? QStringLiteral("localhost") : settings.host;
    if (settings.port > 0)
        where += QLatin1Char(':') + QString::number(settings.port);
    return QStringLiteral("%1 em %2").arg(settings.database, where);
}

// What to check when a PostgreSQL connection is refused. A server (or pooler) out of connection
// slots names what to raise; anything else points at the settings.
QString connectionCheck(const QString &reason)
{
    // The match is on the server's English wording, so a reason in another language falls through
    // to the general advice at the end.
    if (reason.contains(QLatin1String("too many clients already")) ||
        reason.contains(QLatin1String("remaining connection slots are reserved")))
        return QStringLiteral("O servidor PostgreSQL recusou a conexão por falta de vagas: todas as conexões "
                              "permitidas (max_connections) estão em uso. Aumente max_connections no "
                              "postgresql.conf ou coloque um pooler (PgBouncer) à frente do banco; veja "
                              "docs/scale-out.md.");
    if (reason.contains(QLatin1String("too many connections for role")) ||
        reason.contains(QLatin1String("too many connections for database")))
        return QStringLiteral(
            "O servidor PostgreSQL recusou a conexão por falta de vagas: o usuário ou o banco "
            "já tem o número de conexões permitido (CONNECTION LIMIT). Aumente o limite com "
            "ALTER ROLE ou ALTER DATABASE ... CONNECTION LIMIT; veja docs/scale-out.md.");
    if (reason.contains(QLatin1String("no more connections allowed")))
        return QStringLiteral(
            "O pooler de conexões (PgBouncer) recusou a conexão por falta de vagas: todos os "
            "clientes permitidos (max_client_conn) ou as conexões do banco (max_db_connections, "
            "max_user_connections) estão em uso. Aumente esses limites no pgbouncer.ini; "
            "veja docs/scale-out.md.");
    return QStringLiteral("Verifique o servidor, a porta, o usuário e a senha nas configurações.");
}

// The driver hands out its handle as a QVariant that holds a pointer, so constData() points to
// that pointer and is dereferenced once. The type name is compared first because the cast itself
// checks nothing. The handle still belongs to the driver: callers must not close it.
sqlite3 *sqliteHandle(const QSqlDatabase &db)
{
    const QVariant handle = db.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// Per-connection SQLite setup; returns an empty text on success, else the reason.
QString configureSqlite(QSqlDatabase &db)
{
    sqlite3 *handle = sqliteHandle(db);
    if (!handle)
        return QStringLiteral("o driver QSQLITE não forneceu a conexão SQLite");
    if (sqlite3_busy_timeout(handle, 5000) != SQLITE_OK || registerSqliteFunctions(handle) != SQLITE_OK)
        return QString::fromUtf8(sqlite3_errmsg(handle));
    QSqlQuery query(db);
    // SQLite keeps foreign_keys per connection, so it must be switched on at each open. WAL is
    // stored in the database file and lets readers go on while another connection writes; an
    // in-memory database keeps its own journal mode without reporting an error.
    const char *pragmas[] = {"PRAGMA foreign_keys = ON", "PRAGMA journal_mode = WAL"};
    for (const char *pragma : pragmas) {
        if (!query.exec(QLatin1String(pragma)))
            return sqlErrorText(query.lastError());
    }
    return {};
}

} // namespace

// Takes the database's own message first, then the driver's, then the combined one. Final full
// stops go because callers put the reason inside a sentence of their own. The result is never
// empty, and callers depend on that: for them an empty reason means success.
QString sqlErrorText(const QSqlError &error)
{
    QString text = error.databaseText().trimmed();
    if (text.isEmpty())
        text = error.driverText().trimmed();
    if (text.isEmpty())
        text = error.text().trimmed();
    while (text.endsWith(QLatin1Char('.')))
        text.chop(1);
    return text.isEmpty() ? QStringLiteral("motivo não informado pelo driver") : text;
}

// Throws HostError on failure. If one of the checks on the settings fails, an existing connection
// of that name stays as it was; once those have passed it is closed and replaced, and a failed
// open then leaves the name unregistered.
QSqlDatabase openDatabase(const DatabaseSettings &settings, const QString &requestedName)
{
    // An empty name means Qt's default connection, as for the queries.
    const QString connectionName =
        requestedName.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection) : requestedName;
    // Case and outer spaces do not matter: " qpsql " becomes "QPSQL", and a blank setting means
    // SQLite.
    const QString driver =
        settings.driver.trimmed().isEmpty() ? kSqlite : settings.driver.trimmed().toUpper();
    if (driver != kSqlite && driver != kPostgres) {
        throw HostError(QStringLiteral("O driver de banco de dados %1 não é suportado. Use QSQLITE ou QPSQL "
                                       "na chave Driver do grupo [Database] das configurações.")
                            .arg(settings.driver));
    }
    // SQLite takes an empty file name as a private temporary database that disappears on close, so
    // an empty setting has to be stopped here.
    if (settings.database.trimmed().isEmpty()) {
        throw HostError(QStringLiteral("Nenhum banco de dados informado (%1). Preencha a chave Database do "
                                       "grupo [Database] nas configurações.")
                            .arg(driver));
    }
    // QPSQL connections go through our own libpq driver (platform/sql/pgdriver.h).
    if (driver == kPostgres)
        PgDriver::registerAsQpsql();
    const QString description = describe(settings, driver);
    // This must follow the registration above, because the check also counts drivers that the
    // program itself has registered.
    if (!QSqlDatabase::isDriverAvailable(driver)) {
        throw HostError(QStringLiteral("Não foi possível abrir o banco de dados %1 (%2): o driver não está "
                                       "instalado. Instale o pacote do driver Qt SQL correspondente.")
                            .arg(description, driver));
    }

    // Opening a missing SQLite file would create an empty database and fail later on a missing
    // table; only the tool that builds the database creates one.
    // The file is looked at, not only tested for existence: a file or folder this user may not
    // reach is a matter of rights, never a missing database.
    if (driver == kSqlite && !settings.createMissing && settings.database != QLatin1String(":memory:")) {
        // Messages show the absolute path, since a relative setting depends on the working
        // directory of the process. The system calls use the setting as written.
        const QString shown = QFileInfo(settings.database).absoluteFilePath();
        const QByteArray native = QFile::encodeName(settings.database);
        const auto unreachable = [&shown](int error) {
            return HostError(QStringLiteral("Não foi possível acessar o banco de dados SQLite %1: %2.\n"
                                            "Verifique se este usuário tem acesso ao arquivo e às pastas do "
                                            "caminho, ou corrija a chave Database do grupo [Database] nas "
                                            "configurações.")
                                 .arg(shown, systemReason(error)));
        };
        struct stat info = {};
        if (::stat(native.constData(), &info) != 0) {
            // errno is copied at once because later calls may overwrite it. Only ENOENT counts as
            // a missing file; a folder that may not be searched gives another code and is reported
            // as an access problem.
            const int error = errno;
            if (error != ENOENT)
                throw unreachable(error);
            throw HostError(QStringLiteral("Banco de dados SQLite não encontrado: %1\n"
                                           "Crie-o com xplmakedb ou corrija a chave Database do grupo "
                                           "[Database] nas configurações.")
                                .arg(shown));
        }
        if (!S_ISREG(info.st_mode))
            throw HostError(
                QStringLiteral("O banco de dados SQLite %1 não é um arquivo. Corrija a chave Database "
                               "do grupo [Database] nas configurações.")
                    .arg(shown));
        // stat needs rights on the folders of the path but not on the file itself, so permission
        // to read the file is asked for separately.
        if (::access(native.constData(), R_OK) != 0)
            throw unreachable(errno);
    }

    // The false argument fetches the connection without opening it. The temporary object is gone
    // at the end of its statement, so none from here is alive when the name is removed.
    if (QSqlDatabase::contains(connectionName)) {
        QSqlDatabase::database(connectionName, false).close();
        QSqlDatabase::removeDatabase(connectionName);
    }

    QString reason;
    {
        // This object lives in its own block so that it is destroyed before removeDatabase runs
        // below; Qt requires that no copy of a connection is in use when it is removed.
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, connectionName);
        db.setDatabaseName(settings.database);
        if (driver == kPostgres) {
            if (!settings.host.isEmpty())
                db.setHostName(settings.host);
            if (settings.port > 0)
                db.setPort(settings.port);
            if (!settings.user.isEmpty())
                db.setUserName(settings.user);
            if (!settings.password.isEmpty())
                db.setPassword(settings.password);
        }
        // The SQLite setup needs an open handle, so it comes after open(). If it fails, the
        // connection is closed and treated like one that never opened.
        if (db.open()) {
            if (driver == kSqlite)
                reason = configureSqlite(db);
            if (reason.isEmpty())
                return db;
            db.close();
        } else {
            reason = sqlErrorText(db.lastError());
        }
    }
    QSqlDatabase::removeDatabase(connectionName);
    // The reason comes from the driver; PostgreSQL and SQLite never echo the password in it.
    const QString check = driver == kSqlite ? QStringLiteral("Verifique o caminho nas configurações.")
                                            : connectionCheck(reason);
    // One arg() call with all the values replaces the markers in a single pass, so a "%1" inside
    // the driver's reason is not taken for a marker.
    throw HostError(QStringLiteral("Não foi possível abrir o banco de dados %1 (%2): %3. %4")
                        .arg(description, driver, reason, check));
}

SqlDialect dialectOf(const QSqlDatabase &db)
{
    const QString driver = db.driverName().toUpper();
    if (driver == QLatin1String("QOCI"))
        return SqlDialect::Oracle;
    if (driver == QLatin1String("QIBASE"))
        return SqlDialect::InterBase;
    // ODBC reaches many kinds of server, so the driver is asked which one it is talking to. When
    // it does not report SQL Server, QTDS still counts as MsSql and QODBC as Generic.
    if (driver == QLatin1String("QODBC") || driver == QLatin1String("QTDS")) {
        if (db.driver() && db.driver()->dbmsType() == QSqlDriver::MSSqlServer)
            return SqlDialect::MsSql;
        return driver == QLatin1String("QTDS") ? SqlDialect::MsSql : SqlDialect::Generic;
    }
    return SqlDialect::Generic;
}

QList<ScriptStatement> splitSqlScript(const QString &script)
{
    QList<ScriptStatement> statements;
    QString current;
    int line = 1;
    int startLine = 0;
    const qsizetype size = script.size();

    // Blank text yields no statement, so "A;;" gives one. A start line of 0 means that no visible
    // character of the next statement has been seen yet.
    auto finish = [&] {
        const QString text = current.trimmed();
        if (!text.isEmpty())
            statements.append(ScriptStatement{text, startLine});
        current.clear();
        startLine = 0;
    };
    auto append = [&](QChar ch) {
        if (startLine == 0 && !ch.isSpace())
            startLine = line;
        current += ch;
        if (ch == QLatin1Char('\n'))
            ++line;
    };
    // Past the end this gives a null character, so looking one ahead needs no bounds check.
    auto at = [&](qsizetype i) { return i < size ? script.at(i) : QChar(); };

    qsizetype i = 0;
    while (i < size) {
        const QChar ch = script.at(i);
        // The newline that ends the comment is left for the main loop, which counts it and keeps
        // it as a separator between the words around the comment.
        if (ch == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            while (i < size && script.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (ch == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            i += 2;
            while (i < size && !(script.at(i) == QLatin1Char('*') && at(i + 1) == QLatin1Char('/'))) {
                if (script.at(i) == QLatin1Char('\n'))
                    ++line;
                ++i;
            }
            i += 2;
            continue;
        }
        if (ch == QLatin1Char(';')) {
            finish();
            ++i;
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            // Quoted text or identifier; a doubled quote stays inside.
            append(ch);
            ++i;
            while (i < size) {
                const QChar inner = script.at(i);
                append(inner);
                ++i;
                if (inner == ch) {
                    // In 'it''s; ok' the second quote is followed by another, so both are kept and
                    // the scan stays inside; the semicolon does not split the statement.
                    if (at(i) == ch) {
                        append(ch);
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (ch == QLatin1Char('$')) {
            // PostgreSQL dollar quoting: $$ ... $$ or $tag$ ... $tag$ (a tag never starts with a digit).
            qsizetype end = i + 1;
            while (end < size && (script.at(end).isLetterOrNumber() || script.at(end) == QLatin1Char('_')))
                ++end;
            // An empty tag is allowed, while "$1" is no tag and is copied as ordinary text. For
            // "$body$" at position 0 the name ends at 5, so the tag is the six characters from 0
            // to 5.
            const bool tagOk = end == i + 1 || !script.at(i + 1).isDigit();
            if (tagOk && end < size && script.at(end) == QLatin1Char('$')) {
                const QString tag = script.mid(i, end - i + 1);
                const qsizetype close = script.indexOf(tag, end + 1);
                // Without a closing tag the rest of the script belongs to this statement. The copy
                // goes through append character by character so that newlines in the body are
                // counted.
                const qsizetype stop = close < 0 ? size : close + tag.size();
                for (qsizetype k = i; k < stop; ++k)
                    append(script.at(k));
                i = stop;
                continue;
            }
        }
        append(ch);
        ++i;
    }
    // The last statement needs no semicolon.
    finish();
    return statements;
}

// The script is read as UTF-8 and runs in a single transaction started here. It should not contain
// its own COMMIT, which would end that transaction early and leave the earlier statements saved
// even if a later one fails.
void runSqlScript(QSqlDatabase &db, const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        throw HostError(QStringLiteral("Não foi possível ler o script SQL %1: %2. Verifique a pasta db.")
                            .arg(path, file.errorString()));
    }
    const QList<ScriptStatement> statements = splitSqlScript(QString::fromUtf8(file.readAll()));

    if (!db.transaction()) {
        throw HostError(QStringLiteral("Não foi possível iniciar a transação para o script %1: %2.")
                            .arg(path, sqlErrorText(db.lastError())));
    }
    for (qsizetype n = 0; n < statements.size(); ++n) {
        QString reason;
        {
            // The query is destroyed at the end of this block, so its statement is no longer open
            // when the rollback or commit runs.
            QSqlQuery query(db);
            if (!query.exec(statements.at(n).text))
                reason = sqlErrorText(query.lastError());
        }
        if (!reason.isEmpty()) {
            db.rollback();
            throw HostError(QStringLiteral("Falha ao executar o script %1, comando %2 (linha %3): %4. "
                                           "Nada do script foi gravado.")
                                .arg(path)
                                .arg(n + 1)
                                .arg(statements.at(n).line)
                                .arg(reason));
        }
    }
    // A commit can fail although each statement succeeded, for example when deferred constraints
    // are checked only now. The reason is read before the rollback, which may replace the last
    // error.
    if (!db.commit()) {
        const QString reason = sqlErrorText(db.lastError());
        db.rollback();
        throw HostError(QStringLiteral("Não foi possível gravar o script %1: %2.").arg(path, reason));
    }
}

} // namespace xpl
