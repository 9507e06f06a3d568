#pragma once

#include "support/appserverprocess.h"

#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <memory>

namespace xpl::test {

// The demo world an export runs in, in a temporary folder: the demo company database made by
// xplmakedb, the empty template table made by maketemplate from db/u400_fields.csv, a real
// application server on a free loopback port over that database, and the host client's
// settings file (host.ini) pointing at both. openHost() makes this process the host client:
// it loads those settings and opens the general database, as the host does at start.
class DemoWorld
{
public:
    struct Options
    {
        QString idSisDos = QStringLiteral("2"); // the general parameter ("3": regional export)
        QStringList setupSql;                   // run on the database before the server starts
        QString extraHostSettings;              // INI text appended to host.ini
        QString extraServerSettings;            // e.g. a [Packages] group
    };

    DemoWorld();
    explicit DemoWorld(const Options &options);
    ~DemoWorld();
    DemoWorld(const DemoWorld &) = delete;
    DemoWorld &operator=(const DemoWorld &) = delete;

    // Loads host.ini as the host settings and opens the general database; closed at the end.
    void openHost();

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
    // Writes a host settings file with another server port (e.g. one nobody listens on).
    QString writeSettings(const QString &name, int port, const QString &extra = {}) const;
    AppServerProcess &server() { return *mServer; }

private:
    QTemporaryDir mFolder;
    std::unique_ptr<AppServerProcess> mServer;
    bool mHostOpen = false;
};

// A loopback port on which nothing listens (bound and released).
int closedPort();

} // namespace xpl::test
