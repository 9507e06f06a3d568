// xplmakedb: creates the company database from db/schema.sql (plus db/postgresql/functions.sql
// on PostgreSQL) and fills it with db/demo.sql; or adds a user of the application server and
// sets its password.
//
//   xplmakedb --settings <file.ini> | --sqlite <path>
//             [--schema-only] [--idsisdos <v>] [--replace] [--db-dir <dir>]
//   xplmakedb --settings <file.ini> | --sqlite <path> --add-missing-tables [--grant-server <role>]
//   xplmakedb --settings <file.ini> | --sqlite <path> --user <login> [--name <name>]
//             [--export-right | --no-export-right] [--password-env <variable>]
//   xplmakedb --settings <file.ini> | --sqlite <path> --user <login> --unlock
//
// The password is read from the named environment variable, else as one line from standard
// input; never from the command line, where other users of the machine could read it.
//
// One file per mode: createdatabase, missingtables, users; options holds the command line,
// scripts the SQL scripts and statements, grants the PostgreSQL rights.

#include "makedb/console.h"
#include "makedb/createdatabase.h"
#include "makedb/missingtables.h"
#include "makedb/options.h"
#include "makedb/scripts.h"
#include "makedb/users.h"

#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/core/translations.h"
#include "platform/sql/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlDatabase>
#include <sys/stat.h>

using namespace xpl;
using namespace xpl::makedb;

namespace {

const QString kConnection = QStringLiteral("xplmakedb");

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
    // Users and missing tables go into an existing database: a missing file is an error there.
    if (parser.isSet(QStringLiteral("user"))) {
        QSqlDatabase db = openDatabase(settings, kConnection);
        if (parser.isSet(QStringLiteral("unlock")))
            return unlockUser(parser, db, settings.database);
        return setUser(parser, db, settings.database);
    }
    if (parser.isSet(QStringLiteral("add-missing-tables"))) {
        const QString schema =
            requireScript(findDbDir(parser.value(QStringLiteral("db-dir"))), QStringLiteral("schema.sql"));
        QSqlDatabase db = openDatabase(settings, kConnection);
        return addMissingTables(db, schema, settings.database, parser.value(QStringLiteral("grant-server")));
    }
    return createDatabase(parser, settings, kConnection);
}

} // namespace

int main(int argc, char *argv[])
{
    // The database holds password hashes and session digests: what this program creates (the
    // SQLite file and its journals) is its owner's alone, whatever umask it was started with.
    ::umask(::umask(0) | 077);
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xplmakedb"));
    installQtTranslations(app);
    QCoreApplication::setApplicationVersion(QStringLiteral(XPL_VERSION));

    QCommandLineParser parser;
    addOptions(parser);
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
