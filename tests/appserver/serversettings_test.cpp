/*
 * Checks how AppServerSettings::load turns the text of an INI file into settings, and how it
 * reports what it cannot accept. Each test writes its text with writeSettings into a temporary
 * folder and loads the file from there; that folder is also the base against which relative paths
 * are expected to be resolved. Errors come at two moments: a bad value makes load throw at once,
 * while an absent package setting is reported only when requiredPackageSetting asks for it. In
 * both cases the HostError has to name the setting.
 */
#include "appserver/serversettings.h"
#include "platform/core/hosterror.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Truncating lets a test call this twice on one folder, the second text replacing the first. The
// QFile closes when the function returns, which flushes the text before load opens the path.
QString writeSettings(const QTemporaryDir &folder, const QString &text)
{
    const QString path = folder.filePath(QStringLiteral("appserver.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write(text.toUtf8());
    return path;
}

TEST(AppServerSettings, DefaultsAreLoopbackAndTheUsualPort)
{
    QTemporaryDir folder;
    // Only the database is given, because load refuses a file without it, as a case in
    // BadValuesNameTheSetting shows.
    const auto settings =
        AppServerSettings::load(writeSettings(folder, QStringLiteral("[Database]\nDatabase=company.db\n")));
    EXPECT_EQ(settings.address, QStringLiteral("127.0.0.1"));
    EXPECT_EQ(settings.port, 8211);
    EXPECT_EQ(settings.threads, 8);
    EXPECT_EQ(settings.database.database, folder.filePath(QStringLiteral("company.db")));
    EXPECT_TRUE(settings.logFile.isEmpty());
    // The password is an optional, so one that was never set can be told from a value.
    EXPECT_FALSE(settings.packages.ftpPassword.has_value());
}

TEST(AppServerSettings, ReadsEveryGroup)
{
    QTemporaryDir folder;
    const auto settings = AppServerSettings::load(writeSettings(
        folder, QStringLiteral(
                    "[Server]\nAddress=::1\nPort=9000\nThreads=2\n"
                    "[Database]\nDriver=QPSQL\nDatabase=empresa\nHost=db\nPort=5433\nUser=xpl\n"
                    "[Packages]\nFolder=pacotes\nFtpAddress=10.0.0.5\nFtpLogin=loja\nFtpPassword=s3\n"
                    "FtpPath=/in\nUserQuotaMB=10\n[Session]\nLifetimeMinutes=30\n[Log]\nFile=server.log\n")));
    EXPECT_EQ(settings.address, QStringLiteral("::1"));
    EXPECT_EQ(settings.port, 9000);
    EXPECT_EQ(settings.threads, 2);
    EXPECT_EQ(settings.database.driver, QStringLiteral("QPSQL"));
    // Under QPSQL the database is a name on a server and stays as written, whereas the file name
    // in the defaults test is joined to the folder of the INI file.
    EXPECT_EQ(settings.database.database, QStringLiteral("empresa"));
    EXPECT_EQ(settings.database.port, 5433);
    EXPECT_EQ(settings.packages.folder, folder.filePath(QStringLiteral("pacotes")));
    EXPECT_EQ(settings.requiredPackageSetting(QStringLiteral("FtpPassword")), QStringLiteral("s3"));
    EXPECT_EQ(settings.requiredPackageSetting(QStringLiteral("FtpPath")), QStringLiteral("/in"));
    EXPECT_EQ(settings.logFile, folder.filePath(QStringLiteral("server.log")));
    // The file gives megabytes and the setting holds bytes: 10 becomes 10485760. The qint64 keeps
    // the multiplication in 64 bits.
    EXPECT_EQ(settings.packages.userQuotaBytes, qint64(10) * 1024 * 1024);
    EXPECT_EQ(settings.sessionMinutes, 30);
}

TEST(AppServerSettings, TrustedProxiesAreReadInOneFormAndNoneByDefault)
{
    QTemporaryDir folder;
    EXPECT_TRUE(AppServerSettings::load(writeSettings(folder, QStringLiteral("[Database]\nDatabase=x.db\n")))
                    .trustedProxies.isEmpty());
    const auto settings = AppServerSettings::load(writeSettings(
        folder,
        QStringLiteral("[Server]\nTrustedProxies=127.0.0.1 0:0::1  10.0.0.5\n[Database]\nDatabase=x.db\n")));
    // The addresses come back in their short standard form, 0:0::1 as ::1, in the order of the
    // file, and the double space makes no empty entry.
    EXPECT_EQ(settings.trustedProxies,
              QStringList({QStringLiteral("127.0.0.1"), QStringLiteral("::1"), QStringLiteral("10.0.0.5")}));
}

TEST(AppServerSettings, MissingPackageSettingIsNamedWhenNeeded)
{
    QTemporaryDir folder;
    const auto settings = AppServerSettings::load(writeSettings(
        folder, QStringLiteral("[Database]\nDatabase=x.db\n[Packages]\nFtpLogin=loja\nFtpPassword=\n")));
    // FtpPassword is present but empty, and the other two are absent; all three must be reported
    // as missing, although load accepted the file.
    for (const char *key : {"FtpPassword", "FtpAddress", "Folder"}) {
        try {
            settings.requiredPackageSetting(QLatin1String(key));
            ADD_FAILURE() << key;
        } catch (const HostError &error) {
            EXPECT_TRUE(error.text().contains(QStringLiteral("[Packages] %1").arg(QLatin1String(key))))
                << error.what();
            EXPECT_TRUE(error.text().contains(settings.path)) << error.what();
        }
    }
}

TEST(AppServerSettings, BadValuesNameTheSetting)
{
    const struct
    {
        const char *text;
        // Text that must occur in the error. Apart from the case that omits the database name,
        // each text holds a valid [Database] group, so only the setting under test can be the
        // cause.
        const char *named;
    } cases[] = {
        {"[Server]\nPort=70000\n[Database]\nDatabase=x\n", "Server/Port"},
        {"[Server]\nPort=-1\n[Database]\nDatabase=x\n", "Server/Port"},
        {"[Server]\nThreads=0\n[Database]\nDatabase=x\n", "Server/Threads"},
        {"[Server]\nAddress=\n[Database]\nDatabase=x\n", "Address"},
        {"[Database]\nDriver=QSQLITE\n", "[Database] Database"},
        {"[Session]\nLifetimeMinutes=0\n[Database]\nDatabase=x\n", "Session/LifetimeMinutes"},
        {"[Packages]\nUserQuotaMB=muito\n[Database]\nDatabase=x\n", "Packages/UserQuotaMB"},
        {"[Server]\nTrustedProxies=10.0.0.1 balanceador\n[Database]\nDatabase=x\n", "balanceador"},
        {"[Server]\nTrustedProxies=10.0.0.0/8\n[Database]\nDatabase=x\n", "[Server] TrustedProxies"},
    };
    for (const auto &c : cases) {
        // A new folder for each case, so no file is left over from the one before.
        QTemporaryDir folder;
        try {
            AppServerSettings::load(writeSettings(folder, QString::fromUtf8(c.text)));
            ADD_FAILURE() << c.text;
        } catch (const HostError &error) {
            EXPECT_TRUE(error.text().contains(QString::fromUtf8(c.named))) << error.what();
        }
    }
}

} // namespace
