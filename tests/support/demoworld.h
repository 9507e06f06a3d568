#pragma once

#include "support/appserverprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>
#include <optional>

namespace xpl::test {

class ScriptedDialogs;

// Who a host settings file names as the user ([AppServer] User and Password).
enum class HostUser
{
    Asked,                 // nobody: the host asks through its sign-in dialog
    Service,               // the server's test user with its password (mode 600), as a scheduled run
    ServiceWithoutPassword // the test user without a password
};

// The demo world an export runs in, in a temporary folder: the demo company database made by
// xplmakedb, the empty template table made by maketemplate from db/u400_fields.csv, a real
// application server on a free loopback port over that database, and the host client's
// settings file (host.ini) pointing at both. openHost() makes this process the host client:
// it loads those settings, opens the general database and signs in as the server's test user,
// as the host does at start.
class DemoWorld
{
public:
    struct Options
    {
        QString idSisDos = QStringLiteral("2"); // the general parameter ("3": regional export)
        QStringList setupSql;                   // run on the database before the server starts
        QString extraHostSettings;              // INI text appended to host.ini
        QString extraServerSettings;            // e.g. a [Packages] group
        HostUser hostUser = HostUser::Asked;    // the user host.ini names
    };

    DemoWorld();
    explicit DemoWorld(const Options &options);
    ~DemoWorld();
    DemoWorld(const DemoWorld &) = delete;
    DemoWorld &operator=(const DemoWorld &) = delete;

    // Loads host.ini as the host settings, opens the general database and signs the host in
    // through its sign-in dialog, answered by dialogs with the test user; all undone at the end.
    void openHost(ScriptedDialogs &dialogs);

    // Runs SQL on the company database: through the general connection once openHost() ran,
    // else through a connection of its own. query() returns the first column of the first row.
    void exec(const QString &sql) const;
    QString query(const QString &sql) const;

    QString folder() const { return mFolder.path(); } // temporary root
    QString settingsPath() const { return folder() + QStringLiteral("/host.ini"); }
    QString databasePath() const { return folder() + QStringLiteral("/empresa.db"); }
    QString templateFolder() const { return folder() + QStringLiteral("/templates"); }
    QString exportFolder() const { return folder() + QStringLiteral("/export"); } // exists, empty at first
    // A new, empty folder below the world, for one export.
    QString newExportFolder(const QString &name) const;
    // Writes a host settings file with another server port (e.g. one nobody listens on); user:
    // whom it names (default: as host.ini).
    QString writeSettings(const QString &name, int port, const QString &extra = {},
                          std::optional<HostUser> user = std::nullopt) const;
    AppServerProcess &server() { return *mServer; }

private:
    QTemporaryDir mFolder;
    std::unique_ptr<AppServerProcess> mServer;
    HostUser mHostUser = HostUser::Asked;
    bool mHostOpen = false;
};

// A loopback port on which nothing listens (bound and released).
int closedPort();

} // namespace xpl::test
