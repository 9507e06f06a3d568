// DbfField::setCanonical against the general path it stands in for: for every value, a record
// written from the packet's canonical text (falling back to setAsString as the export does) must
// hold the same bytes as one written from the text FormatSettings gives the value, under the
// default settings and under others; and the common values must really take the fast path.

#include "dbftestsupport.h"
#include "platform/core/formatsettings.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datapacket.h"
#include "platform/dataset/datapacketwriter.h"
#include "platform/dbf/dbftable.h"

#include <QTemporaryDir>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <random>
#include <string>
#include <vector>

using namespace xpl;
using namespace xpl::dbftest;

namespace {

struct CanonicalCase
{
    const char *field; // the one table field "VALOR:type:length:decimals"
    FieldType type;    // of the packet field
    const char *text;  // canonical text; nullptr: null
    bool fast;         // the fast path takes it under the default settings
};

const CanonicalCase kCases[] = {
    // Text into C: ASCII copied and padded or cut; anything else goes the general way.
    {"VALOR:C:8:0", FieldType::String, "00001010", true},
    {"VALOR:C:8:0", FieldType::String, "ab", true},
    {"VALOR:C:3:0", FieldType::String, "abcdef", true},
    {"VALOR:C:3:0", FieldType::String, "abc\xc3\xa7", true}, // the cut drops the non-ASCII part
    {"VALOR:C:6:0", FieldType::String, "a\xc3\xa7\xc3\xa3o", false},
    {"VALOR:C:4:0", FieldType::String, "x\xe2\x82\xacy", false}, // not in CP850: '?'
    {"VALOR:C:4:0", FieldType::String, " a\tb", false}, // a control character: blanked the general way
    {"VALOR:C:4:0", FieldType::String, nullptr, true},
    {"VALOR:C:4:0", FieldType::String, "", true},
    {"VALOR:C:6:0", FieldType::Integer, "-42", true},
    {"VALOR:C:10:0", FieldType::Float, "12.5", false},
    {"VALOR:C:10:0", FieldType::Date, "2030-01-31", false},
    // Numbers into N/F: rounding half away from zero, zero without sign, too wide, exponents.
    {"VALOR:N:12:4", FieldType::Float, "1000.99", true},
    {"VALOR:N:6:2", FieldType::Float, "2.675", true},
    {"VALOR:N:6:2", FieldType::Float, "-2.675", true},
    {"VALOR:N:6:2", FieldType::Float, "-0.001", true},
    {"VALOR:N:6:2", FieldType::Float, "-0", true},
    {"VALOR:N:6:0", FieldType::Float, "0.5", true},
    {"VALOR:N:6:2", FieldType::Float, "999.995", false}, // too wide: the general path reports it
    {"VALOR:N:20:2", FieldType::Float, "1e+20", false},  // too wide
    {"VALOR:N:12:4", FieldType::Float, "35.857800000000005", true},
    {"VALOR:N:12:4", FieldType::Float, "2.67499999999999982236431605997495353221893310546875", true},
    {"VALOR:N:6:2", FieldType::Float, "1.0049999999999999", true},
    {"VALOR:N:12:6", FieldType::Float, "1.5e-05", true},
    {"VALOR:N:20:3", FieldType::Float, "0.1234567890123456", true}, // 16 digits
    {"VALOR:N:20:3", FieldType::Float, "123456789012345", true},
    {"VALOR:F:10:3", FieldType::Float, "3.14159", true},
    {"VALOR:N:10:0", FieldType::Integer, "-1234567", true},
    {"VALOR:N:10:2", FieldType::Integer, "9223372036854775807", false},
    {"VALOR:N:8:2", FieldType::Float, nullptr, true},
    {"VALOR:N:8:2", FieldType::String, "1.5", false},
    // Dates into D.
    {"VALOR:D:8:0", FieldType::Date, "2030-12-31", true},
    {"VALOR:D:8:0", FieldType::Date, "0099-03-01", true},
    {"VALOR:D:8:0", FieldType::Date, "2024-02-29", true},
    {"VALOR:D:8:0", FieldType::Date, nullptr, true},
    {"VALOR:D:8:0", FieldType::DateTime, "2030-12-31T00:00:00", false},
    {"VALOR:D:8:0", FieldType::String, "31/12/2030", false},
    // Logical fields always go the general way.
    {"VALOR:L:1:0", FieldType::Boolean, "true", false},
};

// A one-row packet with the value, loaded the way the export loads the server's reply.
class OneValue
{
public:
    OneValue(FieldType type, const char *text) : mSet(QStringLiteral("cdsCanonico"))
    {
        FieldDef def;
        def.name = QStringLiteral("VALOR");
        def.type = type;
        ByteArraySink sink;
        DataPacketWriter writer(sink);
        writer.begin({def});
        writer.beginRow();
        if (text)
            writer.setCanonical(0, text);
        writer.endRow();
        writer.end();
        mSet.loadFromPacket(sink.data());
    }
    ClientDataSet &set() { return mSet; }

private:
    ClientDataSet mSet;
};

class CanonicalTest : public ::testing::Test
{
protected:
    void TearDown() override { FormatSettings::setCurrent(FormatSettings()); }

    // A fresh one-field table; returns its path.
    QString table(const QString &field, const QString &name)
    {
        const QString path = mDir.filePath(name);
        DbfTable::createEmpty(path, fieldsFrom({field}), 0x02, QDate(2030, 1, 1));
        return path;
    }

    // The record bytes (or the error) of writing the value one way.
    static std::string written(const QString &path, const std::function<void(DbfField)> &assign)
    {
        DbfTable out;
        out.setTableName(path);
        out.setUpdateDate(QDate(2030, 1, 1));
        out.open();
        std::string result;
        out.insert();
        try {
            assign(out.field(QStringLiteral("VALOR")));
            out.post();
        } catch (const HostError &error) {
            result = "error: " + error.text().toStdString();
        }
        out.close();
        return result.empty() ? fileBytes(path).toStdString() : result;
    }

    // Writes the value both ways; returns whether the fast path took it.
    bool expectSameBytes(const char *field, FieldType type, const char *text)
    {
        OneValue value(type, text);
        ClientDataSet &set = value.set();
        bool fast = false;
        const std::string viaCanonical =
            written(table(QLatin1String(field), QStringLiteral("a.dbf")), [&](DbfField target) {
                fast = target.setCanonical(type, set.valueText(0));
                if (!fast)
                    target.setAsString(set.valueAsString(0));
            });
        const std::string viaText =
            written(table(QLatin1String(field), QStringLiteral("b.dbf")),
                    [&](DbfField target) { target.setAsString(set.valueAsString(0)); });
        EXPECT_EQ(viaCanonical, viaText) << field << " <- " << (text ? text : "(null)");
        return fast;
    }

    QTemporaryDir mDir;
};

TEST_F(CanonicalTest, SameBytesAsTheFormattedTextAndFastForCommonValues)
{
    for (const CanonicalCase &c : kCases) {
        const bool fast = expectSameBytes(c.field, c.type, c.text);
        EXPECT_EQ(fast, c.fast) << c.field << " <- " << (c.text ? c.text : "(null)");
    }
}

TEST_F(CanonicalTest, SameBytesUnderOtherSettings)
{
    // A comma separator and a two-digit year, which does not read back as the same date.
    FormatSettings settings;
    settings.decimalSeparator = QLatin1Char(',');
    settings.dateFormat = QStringLiteral("dd/MM/yy");
    FormatSettings::setCurrent(settings);
    for (const CanonicalCase &c : kCases)
        expectSameBytes(c.field, c.type, c.text);
}

TEST_F(CanonicalTest, DateFormatChangedWhileTheTableIsOpen)
{
    // The answer about the date format is kept per table; a new format must be noticed.
    DbfTable out;
    out.setTableName(table(QStringLiteral("VALOR:D:8:0"), QStringLiteral("c.dbf")));
    out.open();
    const DbfField field = out.field(QStringLiteral("VALOR"));
    const std::string_view date = "2030-12-31";
    out.insert();
    EXPECT_TRUE(DbfField(field).setCanonical(FieldType::Date, date));
    out.post();
    FormatSettings twoDigitYears;
    twoDigitYears.dateFormat = QStringLiteral("dd/MM/yy");
    FormatSettings::setCurrent(twoDigitYears);
    out.insert();
    EXPECT_FALSE(DbfField(field).setCanonical(FieldType::Date, date));
    out.cancel();
    FormatSettings::setCurrent(FormatSettings());
    out.insert();
    EXPECT_TRUE(DbfField(field).setCanonical(FieldType::Date, date));
    out.post();
    out.close();
}

TEST_F(CanonicalTest, SameBytesForManyNumbers)
{
    // Shortest forms of doubles of many magnitudes and digit counts, into several field shapes.
    std::mt19937_64 random(4810);
    std::uniform_real_distribution<double> mantissa(-10.0, 10.0);
    std::uniform_int_distribution<int> exponent(-6, 9);
    std::uniform_int_distribution<int> digits(0, 8);
    const char *const shapes[] = {"VALOR:N:12:4", "VALOR:N:8:2", "VALOR:N:19:0", "VALOR:F:20:6"};
    int fast = 0;
    for (int i = 0; i < 400; ++i) {
        double value = mantissa(random) * std::pow(10.0, exponent(random));
        if (i % 2 == 0) { // few digits, as prices have
            const double scale = std::pow(10.0, digits(random));
            value = std::round(value * scale) / scale;
        }
        char text[packet::kMaxCanonicalSize];
        const std::size_t size = packet::formatFloat(value, text);
        const std::string canonical(text, size);
        if (expectSameBytes(shapes[i % std::size(shapes)], FieldType::Float, canonical.c_str()))
            ++fast;
    }
    EXPECT_GT(fast, 0);
}

} // namespace
