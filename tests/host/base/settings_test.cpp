#include "platform/core/hosterror.h"
#include "platform/core/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

QString write(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("host.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

TEST(Settings, MissingFileIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nao-existe.ini"));
    try {
        SettingsFile::load(path);
        FAIL() << "a missing file loaded";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(path)) << error.text().toStdString();
    }
}

TEST(Settings, RelativePathsFollowTheFileAndThePasswordMayComeFromTheEnvironment)
{
    QTemporaryDir dir;
    const SettingsFile settings = SettingsFile::load(write(
        dir, "[Export]\nTemplateDirectory=templates/\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n"));
    EXPECT_EQ(settings.pathValue(QStringLiteral("Export/TemplateDirectory")),
              dir.filePath(QStringLiteral("templates/")));
    EXPECT_EQ(settings.database().database, dir.filePath(QStringLiteral("empresa.db")));

    qputenv("XPL_DB_PASSWORD", "segredo");
    EXPECT_EQ(settings.database().password, QStringLiteral("segredo"));
    const SettingsFile own =
        SettingsFile::load(write(dir, "[Database]\nDriver=QPSQL\nPassword=do-arquivo\n"));
    EXPECT_EQ(own.database().password, QStringLiteral("do-arquivo"));
    qunsetenv("XPL_DB_PASSWORD");
}

} // namespace
