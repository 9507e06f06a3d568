// How xplappserver starts and refuses to start.
#include "support/appserverprocess.h"

#include <QFile>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using xpl::test::AppServerProcess;

namespace {

// Creates the file or empties an existing one, and returns its full path. QFile closes on return,
// so the text is on disk before a server process is started to read it. A failed open marks the
// test as failed but does not stop it.
QString writeFile(const QTemporaryDir &folder, const QString &name, const QString &text)
{
    const QString path = folder.filePath(name);
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write(text.toUtf8());
    return path;
}

// Google Test builds a new object for each test, so each gets its own folder and demo database and
// may damage them freely.
class AppServerStartup : public testing::Test
{
protected:
    void SetUp() override
    {
        mDatabase = mFolder.filePath(QStringLiteral("company.db"));
        AppServerProcess::createDemoDatabase(mDatabase);
    }
    // The extra text follows the Database line, so it belongs to [Database] unless it opens a
    // section of its own.
    QString settings(const QString &extra) const
    {
        // The two-argument arg() replaces both markers in one pass, so a percent sign in the path
        // is not taken for a marker.
        return writeFile(
            mFolder, QStringLiteral("bad.ini"),
            QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=%1\n%2\n").arg(mDatabase, extra));
    }

    // Removes the folder and its files when the fixture is destroyed, so paths into it are valid
    // only during the test.
    QTemporaryDir mFolder;
    QString mDatabase;
};

struct Refusal
{
    const char *name;
    const char *settings; // INI text; %DB% is the demo database
    const char *message;  // part of the output
};

// AppServerStartup already derives from testing::Test, so only the parameter interface is added;
// TestWithParam would bring in a second Test base.
class AppServerRefusesToStart : public AppServerStartup, public testing::WithParamInterface<Refusal>
{
};

TEST_P(AppServerRefusesToStart, ExitsWithOneAndSaysWhy)
{
    const Refusal &refusal = GetParam();
    // The cases are fixed before any database exists, so its path is filled in here, after SetUp
    // has created it.
    const QString path =
        writeFile(mFolder, QStringLiteral("appserver.ini"),
                  QString::fromUtf8(refusal.settings).replace(QStringLiteral("%DB%"), mDatabase));
    QString output;
    // The port on the command line does not excuse the file: PortNotANumber must still be refused
    // for its Port value.
    EXPECT_EQ(
        AppServerProcess::runToExit(
            {QStringLiteral("--settings"), path, QStringLiteral("--port"), QStringLiteral("0")}, &output),
        1);
    EXPECT_TRUE(output.contains(QString::fromUtf8(refusal.message))) << output.toStdString();
    // A server that began listening and failed afterwards would also exit, so the output must not
    // contain the listening message.
    EXPECT_FALSE(output.contains(QStringLiteral("ouvindo"))) << output.toStdString();
}

// Each message names the setting or value at fault, so a refusal for another reason fails the
// case. With half a TLS pair, the missing half must be named: a lone Certificate is answered with
// Key, and a lone Key with Certificate.
INSTANTIATE_TEST_SUITE_P(
    Cases, AppServerRefusesToStart,
    testing::Values(
        Refusal{"DatabaseCannotBeOpened",
                "[Database]\nDriver=QSQLITE\nDatabase=/nonexistent-folder/company.db\n",
                "/nonexistent-folder/company.db"},
        Refusal{"NoDatabase", "[Server]\nPort=0\n", "[Database] Database"},
        Refusal{"UnknownDriver", "[Database]\nDriver=QMYSQL\nDatabase=x\n", "QMYSQL"},
        Refusal{"PortNotANumber", "[Server]\nPort=abc\n[Database]\nDatabase=%DB%\n", "Server/Port"},
        Refusal{"TooManyThreads", "[Server]\nThreads=100000\n[Database]\nDatabase=%DB%\n", "Server/Threads"},
        Refusal{"AddressNotLocal", "[Server]\nAddress=192.0.2.250\n[Database]\nDatabase=%DB%\n",
                "192.0.2.250"},
        // Off loopback only with TLS; half a TLS setting or an unreadable one is no start either.
        Refusal{"NetworkWithoutTls", "[Server]\nAddress=0.0.0.0\n[Database]\nDatabase=%DB%\n",
                "[Server] Address 0.0.0.0 não é um endereço de loopback"},
        Refusal{"CertificateWithoutKey",
                "[Server]\nCertificate=/nonexistent/server.pem\n[Database]\nDatabase=%DB%\n", "[Server] Key"},
        Refusal{"KeyWithoutCertificate", "[Server]\nKey=/nonexistent/server.key\n[Database]\nDatabase=%DB%\n",
                "[Server] Certificate"},
        Refusal{"CertificateUnreadable",
                "[Server]\nCertificate=/nonexistent/server.pem\nKey=/nonexistent/server.key\n"
                "[Database]\nDatabase=%DB%\n",
                "/nonexistent/server.pem"},
        Refusal{"TimeoutOutOfRange", "[Server]\nRequestTimeoutSeconds=0\n[Database]\nDatabase=%DB%\n",
                "Server/RequestTimeoutSeconds"}),
    [](const testing::TestParamInfo<Refusal> &info) { return std::string(info.param.name); });

TEST_F(AppServerStartup, ADatabaseWithoutTheSessionTablesIsRefusedWithTheCommandThatAddsThem)
{
    {
        // The inner block destroys db before removeDatabase is called; Qt warns that the
        // connection is still in use if a copy of it remains. The connection has its own name so
        // that the default one is left alone.
        QSqlDatabase db =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("drop-sessions"));
        db.setDatabaseName(mDatabase);
        ASSERT_TRUE(db.open());
        QSqlQuery(db).exec(QStringLiteral("DROP TABLE SESSAO"));
        db.close();
    }
    QSqlDatabase::removeDatabase(QStringLiteral("drop-sessions"));
    // No extra lines, so the dropped table is the only thing wrong.
    const QString path = settings(QString());
    QString output;
    EXPECT_EQ(
        AppServerProcess::runToExit(
            {QStringLiteral("--settings"), path, QStringLiteral("--port"), QStringLiteral("0")}, &output),
        1);
    EXPECT_TRUE(output.contains(QStringLiteral("tabela SESSAO"))) << output.toStdString();
    // The output must offer the remedy as well as name the missing table.
    EXPECT_TRUE(output.contains(QStringLiteral("--add-missing-tables"))) << output.toStdString();
    EXPECT_FALSE(output.contains(QStringLiteral("ouvindo"))) << output.toStdString();
}

TEST_F(AppServerStartup, MissingSettingsFileIsNamed)
{
    // Only the path is built; the file is never created.
    const QString missing = mFolder.filePath(QStringLiteral("missing.ini"));
    QString output;
    EXPECT_EQ(AppServerProcess::runToExit({QStringLiteral("--settings"), missing}, &output), 1);
    EXPECT_TRUE(output.contains(missing)) << output.toStdString();
}

TEST_F(AppServerStartup, NoSettingsAtAllIsExplained)
{
    QString output;
    // Setting the variable to empty keeps a value from the developer's own environment from
    // supplying a settings file.
    EXPECT_EQ(AppServerProcess::runToExit({}, &output, {QStringLiteral("XPL_APPSERVER_SETTINGS=")}), 1);
    EXPECT_TRUE(output.contains(QStringLiteral("--settings"))) << output.toStdString();
}

TEST_F(AppServerStartup, SettingsFromTheEnvironment)
{
    // A file whose database cannot be opened: the error proves the variable was followed.
    const QString path = writeFile(mFolder, QStringLiteral("env.ini"),
                                   QStringLiteral("[Database]\nDatabase=/nonexistent-folder/from-env.db\n"));
    QString output;
    // No --settings argument is passed, so the variable is the only way to reach this file.
    EXPECT_EQ(AppServerProcess::runToExit({}, &output, {QStringLiteral("XPL_APPSERVER_SETTINGS=") + path}),
              1);
    EXPECT_TRUE(output.contains(QStringLiteral("from-env.db"))) << output.toStdString();
}

TEST_F(AppServerStartup, PortInUseIsRefused)
{
    // The first server must be started before its port is read. The second run reuses its settings
    // file, so the taken port is what stands in its way.
    AppServerProcess first(mDatabase);
    first.start();
    const QString port = QString::number(first.port());
    QString output;
    EXPECT_EQ(
        AppServerProcess::runToExit(
            {QStringLiteral("--settings"), first.settingsPath(), QStringLiteral("--port"), port}, &output),
        1);
    EXPECT_TRUE(output.contains(port)) << output.toStdString();
    EXPECT_TRUE(output.contains(QStringLiteral("Address already in use"))) << output.toStdString();
    // The refused start must not disturb the server that already holds the port.
    EXPECT_TRUE(first.running());
}

TEST_F(AppServerStartup, StopsCleanlyOnSignal)
{
    AppServerProcess server(mDatabase);
    server.start();
    EXPECT_EQ(server.stop(), 0);
    // Read after stop(), because the closing message is written only during shutdown.
    EXPECT_TRUE(server.output().contains(QStringLiteral("encerrado"))) << server.output().toStdString();
}

} // namespace
