// Files that must be whole or absent (EXPORTA.CFG, the port file, the template copy) on a disk
// that is full: a small tmpfs, filled first. Every write is checked; nothing half-written stays.
#include "dbftestsupport.h"
#include "platform/core/hosterror.h"
#include "platform/dbf/dbftable.h"
#include "platform/dbf/posixfile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/mount.h>

using namespace xpl;
using namespace xpl::dbftest;

namespace {

class FullDisk : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        if (::mount("xpltest", QFile::encodeName(mDir.path()).constData(), "tmpfs", 0, "size=256k") != 0)
            GTEST_SKIP() << "cannot mount a small tmpfs here (" << std::strerror(errno)
                         << "); a full disk needs root and a kernel that allows it";
        mMounted = true;
    }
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

} // namespace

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
