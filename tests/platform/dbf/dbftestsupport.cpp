/*
 * Loads and stores whole files for the DBF tests, checks a table's layout from its raw bytes and
 * turns short texts into field definitions. The layout check reads through fileBytes(), so an
 * unreadable file both fails the test and is reported as too short. Its steps build on each other:
 * lengths are confirmed before record offsets are computed from them.
 */
#include "dbftestsupport.h"

#include <QFile>
#include <QJsonDocument>
#include <QProcess>
#include <gtest/gtest.h>

namespace xpl::dbftest {

QByteArray fileBytes(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        ADD_FAILURE() << "cannot read " << qPrintable(path);
        return {};
    }
    return file.readAll();
}

void writeBytes(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    // ASSERT leaves only this function; the calling test goes on.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate)) << qPrintable(path);
    ASSERT_EQ(file.write(bytes), bytes.size());
}

QString structureProblem(const QString &path, qint64 expectedRecords)
{
    const QByteArray b = fileBytes(path);
    if (b.size() < 33)
        return QStringLiteral("file too short");
    auto u8 = [&](qsizetype i) { return static_cast<quint8>(b.at(i)); };
    // Lowest byte first; widening the top byte keeps counts from 2^31 up positive.
    const qint64 count = u8(4) | (u8(5) << 8) | (u8(6) << 16) | (qint64(u8(7)) << 24);
    const int headerLength = u8(8) | (u8(9) << 8);
    const int recordLength = u8(10) | (u8(11) << 8);
    if (count != expectedRecords)
        return QStringLiteral("header count %1, expected %2").arg(count).arg(expectedRecords);
    int fields = 0;
    // Starts at 1 for the deletion flag: fields of 10 and 8 give 19.
    int sum = 1;
    while (32 + 32 * fields < b.size() && b.at(32 + 32 * fields) != '\r') {
        sum += u8(32 + 32 * fields + 16);
        ++fields;
    }
    if (headerLength != 32 + 32 * fields + 1)
        return QStringLiteral("header length %1 for %2 fields").arg(headerLength).arg(fields);
    if (recordLength != sum)
        return QStringLiteral("record length %1, fields sum to %2").arg(recordLength).arg(sum);
    // With two fields and no records, end is 97 and the file has 98 bytes.
    const qint64 end = headerLength + count * recordLength;
    if (b.size() != end + 1)
        return QStringLiteral("file has %1 bytes, expected %2").arg(b.size()).arg(end + 1);
    if (b.at(end) != '\x1a')
        return QStringLiteral("no 0x1A after the last record");
    for (qint64 r = 0; r < count; ++r) {
        if (b.at(headerLength + r * recordLength) != ' ')
            return QStringLiteral("record %1 does not start with ' '").arg(r + 1);
    }
    return {};
}

QList<DbfFieldDef> fieldsFrom(const QStringList &definitions)
{
    QList<DbfFieldDef> fields;
    for (const QString &definition : definitions) {
        // All four parts must be present, as they are taken by index.
        const QStringList p = definition.split(QLatin1Char(':'));
        fields.append(
            {p.at(0), static_cast<char>(p.at(1).at(0).toLatin1()), p.at(2).toInt(), p.at(3).toInt()});
    }
    return fields;
}

} // namespace xpl::dbftest
