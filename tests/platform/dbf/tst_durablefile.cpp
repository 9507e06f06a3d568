// Files that must be whole or absent (EXPORTA.CFG, the port file, the template copy) on a disk
// that is full: a small tmpfs, filled first. Every write is checked; nothing half-written stays.
// A large file replaced is freed beside the call, and its space does come back.
#include "dbftestsupport.h"
#include "platform/core/hosterror.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/posixfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>
#include <sys/statvfs.h>
#include <thread>

using namespace xpl;
using namespace xpl::dbftest;

namespace {

class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        if (::mount("xpltest", QFile::encodeName(mDir.path()).constData(), "tmpfs", 0, size()) != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                         << "); a full disk needs root and a kernel that allows it";
        mMounted = true;
    }
    virtual const char *size() const { return "size=256k"; }
    void TearDown() override
    {
        if (mMounted)
            ::umount2(QFile::encodeName(mDir.path()).constData(), MNT_DETACH);
    }
    // Takes every free byte of the disk.
    void fill()
    {
        QFile filler(mDir.filePath(QStringLiteral("filler")));
        ASSERT_TRUE(filler.open(QIODevice::WriteOnly));
        const QByteArray block(4096, 'x');
        while (filler.write(block) == block.size() && filler.flush()) {
        }
    }
    QStringList entries() const
    {
        return QDir(mDir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name);
    }

    QTemporaryDir mDir;
    bool mMounted = false;
};

// Room for one table of a few megabytes, not two.
class SmallDisk : public FullDisk
{
protected:
    const char *size() const override { return "size=4m"; }
    qint64 freeBytes() const
    {
        struct statvfs info = {};
        if (::statvfs(QFile::encodeName(mDir.path()).constData(), &info) != 0)
            return -1;
        return qint64(info.f_bavail) * qint64(info.f_frsize);
    }
};

} // namespace

TEST_F(SmallDisk, TheSpaceOfAReplacedTableComesBack)
{
    const QString table = mDir.filePath(QStringLiteral("U400.dbf"));
    const QByteArray rows(3 * 1024 * 1024, 'r');
    const QByteArray empty(1024, 'e');
    // Over and again, as exports into one folder do: a leaked hold would fill the disk on the second.
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        ASSERT_EQ(dbfio::writeFileDurably(table, rows, 0644), 0);
        ASSERT_EQ(dbfio::writeFileDurably(table, empty, 0644), 0); // the empty copy over the table
        EXPECT_EQ(fileBytes(table), empty);
        // Freed on a helper thread: back within moments, never kept.
        for (int wait = 0; wait < 500 && freeBytes() < qint64(rows.size()); ++wait)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_GE(freeBytes(), qint64(rows.size()));
    }
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("U400.dbf")}));
}

TEST_F(FullDisk, ADurableWriteIsWholeOrAbsent)
{
    const QString marker = mDir.filePath(QStringLiteral("EXPORTA.CFG"));
    const QByteArray old("[EXPORTACAO]\r\nDATA=20261201\r\n");
    ASSERT_EQ(dbfio::writeFileDurably(marker, old, 0644), 0);
    EXPECT_EQ(fileBytes(marker), old);
    fill();

    const QByteArray bigger(64 * 1024, 'y');
    EXPECT_EQ(dbfio::writeFileDurably(marker, bigger, 0644), ENOSPC);
    EXPECT_EQ(fileBytes(marker), old); // the old file, never a 0-byte or partial one
    EXPECT_EQ(dbfio::writeFileDurably(mDir.filePath(QStringLiteral("port")), bigger, 0644), ENOSPC);
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("EXPORTA.CFG"), QStringLiteral("filler")}));
}

TEST_F(FullDisk, ATableThatCannotGrowKeepsItsRowsAndSaysWhy)
{
    const QString path = mDir.filePath(QStringLiteral("U400.dbf"));
    DbfTable::createEmpty(path, fieldsFrom({QStringLiteral("NOME:C:200:0")}));
    fill();
    QFile::resize(mDir.filePath(QStringLiteral("filler")),
                  QFile(mDir.filePath(QStringLiteral("filler"))).size() - 8192);

    DbfTable table;
    table.setDatabaseName(mDir.path());
    table.setTableName(QStringLiteral("U400.dbf"));
    table.setBufferSize(201);
    QString message;
    qint64 written = 0;
    try {
        table.open();
        for (int i = 0; i < 1000; ++i) {
            table.insert();
            table.field(QStringLiteral("NOME")).setAsString(QStringLiteral("LINHA %1").arg(i));
            table.post();
            written = table.recordCount();
        }
    } catch (const HostError &error) {
        message = error.text();
    }
    try {
        table.close();
    } catch (const HostError &) {
    }
    EXPECT_TRUE(message.contains(QStringLiteral("não há espaço livre no disco"))) << message.toStdString();
    EXPECT_TRUE(message.contains(path)) << message.toStdString();
    EXPECT_GT(written, 0);
    // The rows written before the disk filled, in a valid table; no work file left.
    EXPECT_EQ(structureProblem(path, written), QString());
    EXPECT_EQ(entries(), (QStringList{QStringLiteral("U400.dbf"), QStringLiteral("filler")}));
}
