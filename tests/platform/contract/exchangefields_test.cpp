// The field table of U400.dbf against db/u400_fields.csv, read here on its own, and the
// regional package's fields taken from it.
#include "platform/contract/exchangefields.h"

#include <QFile>
#include <QStringList>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Holds the exchange-file field table to its CSV source and checks the shorter list of package
// fields taken from it. Both tests turn every field into text and compare whole lists, so a
// missing, added or reordered field fails just as a wrong type or length does.
TEST(ExchangeFields, TheTableIsTheCsv)
{
    QFile csv(QStringLiteral(XPL_SOURCE_DIR "/db/u400_fields.csv"));
    ASSERT_TRUE(csv.open(QIODevice::ReadOnly | QIODevice::Text));
    QStringList rows;
    while (!csv.atEnd()) {
        // Trimming drops the line end, so a line of blanks counts as empty. Only the first four
        // columns are compared; later ones may change freely.
        const QString line = QString::fromUtf8(csv.readLine()).trimmed();
        if (!line.isEmpty() && !line.startsWith(QLatin1Char('#')))
            rows << line.section(QLatin1Char(','), 0, 3);
    }
    QStringList table;
    // The two-text arg fills %1 and %2 in one pass; length and decimals then take %3 and %4.
    for (const ExchangeField &field : u400Fields())
        table << QStringLiteral("%1,%2,%3,%4")
                     .arg(field.qName(), QString(QLatin1Char(field.type)))
                     .arg(field.length)
                     .arg(field.decimals);
    EXPECT_EQ(table, rows);
}

TEST(ExchangeFields, RegionalPackageFieldsAndTheirPacketFields)
{
    QStringList names;
    QStringList packet;
    for (const ExchangeField &field : regionalPackageFields()) {
        names << field.qName();
        const FieldDef def = packetFieldOf(field);
        EXPECT_EQ(def.name, field.qName());
        packet << QStringLiteral("%1 %2").arg(fieldTypeName(def.type)).arg(def.size);
    }
    EXPECT_EQ(names, QStringLiteral("CODICOMP CODIGENE CODIMARC VALRCOTA VALRPRES DATAVALI DATAVALF PESSOAFJ "
                                    "CGCFORNE DESCLIST")
                         .split(QLatin1Char(' ')));
    // Only strings keep a size in the packet definition; floats and dates carry 0.
    EXPECT_EQ(packet,
              (QStringList{QStringLiteral("string 12"), QStringLiteral("string 8"),
                           QStringLiteral("string 8"), QStringLiteral("float 0"), QStringLiteral("float 0"),
                           QStringLiteral("date 0"), QStringLiteral("date 0"), QStringLiteral("string 1"),
                           QStringLiteral("string 14"), QStringLiteral("string 50")}));
}

} // namespace
