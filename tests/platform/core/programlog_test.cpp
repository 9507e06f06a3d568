// The client programs' log: Qt's messages at or above [Log] Level into [Log] File, one line each.
#include "platform/core/hosterror.h"
#include "platform/core/programlog.h"
#include "platform/core/settings.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Checks the log that a ProgramLogScope opens from the settings file. Each test writes a small
// host.ini, builds a scope from it and sends Qt messages, then looks at the log file or at the
// HostError raised by the constructor. The scope takes messages only while it lives, so the first
// test closes its block before it reads.
SettingsFile writeSettings(const QTemporaryDir &dir, const QByteArray &logGroup)
{
    const QString path = dir.filePath(QStringLiteral("host.ini"));
    QFile file(path);
    EXPECT_TRUE(file.open(QIODevice::WriteOnly));
    file.write("[Log]\n" + logGroup);
    file.close();
    return SettingsFile::load(path);
}

QByteArray readAll(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

} // namespace

TEST(ProgramLog, WritesMessagesAtTheLevelIntoThePrivateFileOneLineEach)
{
    QTemporaryDir dir;
    const SettingsFile settings = writeSettings(dir, "File=logs.txt\nLevel=info\n");
    {
        ProgramLogScope scope(settings, QStringLiteral("xplexport"));
        qDebug("not written");
        qInfo("started");
        qWarning("line one\nforged 2026-12-18 error xplexport: line");
    }
    // The scope has ended, so this must not reach the file; it would show as a fourth piece in the
    // count below.
    qWarning("after the scope: standard error again");

    // The relative File name is resolved against the folder of host.ini.
    const QString path = dir.filePath(QStringLiteral("logs.txt"));
    const QList<QByteArray> lines = readAll(path).split('\n');
    ASSERT_EQ(lines.size(), 3) << readAll(path).constData(); // two lines and the final newline
    EXPECT_TRUE(lines[0].contains(" info xplexport: started")) << lines[0].constData();
    // The newline inside the message is written as \x0a, so message text cannot start a line that
    // looks like a separate entry.
    EXPECT_TRUE(lines[1].contains(" warning xplexport: line one\\x0aforged")) << lines[1].constData();
    EXPECT_FALSE(readAll(path).contains("not written"));
    // Masking leaves just the read bits of group and others, and neither may be set.
    EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadOther | QFile::ReadGroup), QFile::Permissions());
}

TEST(ProgramLog, WithoutALogGroupNothingIsInstalledAndBadSettingsAreNamed)
{
    QTemporaryDir dir;
    {
        ProgramLogScope scope(writeSettings(dir, ""), QStringLiteral("xplhost"));
        qWarning("to standard error");
    }
    EXPECT_FALSE(QFileInfo::exists(dir.filePath(QStringLiteral("logs.txt"))));

    try {
        ProgramLogScope scope(writeSettings(dir, "Level=verbose\n"), QStringLiteral("xplhost"));
        FAIL() << "an unknown level was accepted";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(QLatin1String("[Log] Level"))) << error.text().toStdString();
    }
    try {
        // The folder is not created on demand; the failure surfaces when the scope is built, not
        // at the first message.
        ProgramLogScope scope(writeSettings(dir, "File=missing/folder/log.txt\n"), QStringLiteral("xplhost"));
        FAIL() << "a log file in a missing folder was accepted";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(QLatin1String("[Log] File"))) << error.text().toStdString();
    }
}
