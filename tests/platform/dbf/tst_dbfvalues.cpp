// One table of values and what each becomes in the record: the field bytes, the value dbfread
// reads back, or the error naming field and record.

#include "dbftestsupport.h"
#include "platform/core/hosterror.h"
#include "platform/dbf/dbfnumber.h"
#include "platform/dbf/dbftable.h"
#include "support/dbfread.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <random>

using namespace xpl;
using namespace xpl::dbftest;

namespace {

// Checks how texts and floating-point numbers are converted on their way into a DBF field, using a
// fresh one-field table for each row of kCases. A row goes through create, open, insert, assign,
// post and close before its file is inspected, because close() is what puts the finished table at
// its path. Rows that expect an error end there with an empty table, while the others are
// collected so that a single dbfread run covers them after the loop. A separate randomized test
// compares the two number formatters with each other and touches no files.
enum class Input
{
    Text,
    Float
};

struct ValueCase
{
    std::uint8_t driver; // language driver of the template
    const char *field;   // the one field "VALOR:type:length:decimals"
    Input input;
    const char *text;     // UTF-8, for Input::Text
    double number;        // for Input::Float
    // Must spell out the padding to the full field length, since only as many bytes as this string
    // holds are compared.
    const char *bytes;    // expected field bytes in the code page; nullptr: an error is expected
    // A JSON expectation keeps its own quotes, so "12.5" in a character field differs from 12.35
    // in a numeric one, and a blank number, date or logical is null.
    const char *readBack; // JSON of the value dbfread reads; or the error fragment
    int replaced;         // characters written as '?'
};

// Fills the number column of text rows, where it is not read.
constexpr double kNoNumber = 0;
const double kNaN = std::numeric_limits<double>::quiet_NaN();

const ValueCase kCases[] = {
    // Text in CP850 (0x02): accents, padding, leading blanks kept, cut at the length, replacement.
    {0x02, "VALOR:C:10:0", Input::Text, "Ação", kNoNumber, "A\x87\xc6o      ", "\"Ação\"", 0},
    {0x02, "VALOR:C:10:0", Input::Text, "  à frente", kNoNumber, "  \x85 frente", "\"  à frente\"", 0},
    {0x02, "VALOR:C:5:0", Input::Text, "abcdefgh", kNoNumber, "abcde", "\"abcde\"", 0},
    {0x02, "VALOR:C:5:0", Input::Text, "ÇÃOÕÉ!", kNoNumber, "\x80\xc7O\xe5\x90", "\"ÇÃOÕÉ\"", 0},
    {0x02, "VALOR:C:5:0", Input::Text, "", kNoNumber, "     ", "\"\"", 0},
    {0x02, "VALOR:C:4:0", Input::Text, "x€y", kNoNumber, "x?y ", "\"x?y\"", 1},
    {0x02, "VALOR:C:3:0", Input::Text,
     "\xf0\x9f\x98\x80"
     "ab",
     kNoNumber, "?ab", "\"?ab\"", 1},
    // The other code pages.
    {0x01, "VALOR:C:6:0", Input::Text, "Éçñ", kNoNumber, "\x90\x87\xa4   ", "\"Éçñ\"", 0},
    {0x01, "VALOR:C:4:0", Input::Text, "pão", kNoNumber, "p?o ", "\"p?o\"", 1},
    {0x03, "VALOR:C:6:0", Input::Text, "ã€Ç", kNoNumber, "\xe3\x80\xc7   ", "\"ã€Ç\"", 0},
    {0x24, "VALOR:C:6:0", Input::Text, "ãÇÕÊ", kNoNumber, "\x84\x80\x99\x89  ", "\"ãÇÕÊ\"", 0},
    {0x24, "VALOR:C:3:0", Input::Text, "€", kNoNumber, "?  ", "\"?\"", 1},
    {0x00, "VALOR:C:3:0", Input::Text, "ção", kNoNumber, "\x87\xc6o", "\"ção\"", 0}, // 0x00 is CP850
    {0x02, "VALOR:C:6:0", Input::Float, nullptr, 12.5, "12.5  ", "\"12.5\"", 0},

    // Numbers: exactly the decimals, right-aligned, rounded half away from zero.
    {0x02, "VALOR:N:8:2", Input::Text, "12.345", kNoNumber, "   12.35", "12.35", 0},
    {0x02, "VALOR:N:8:2", Input::Text, "2.675", kNoNumber, "    2.68", "2.68", 0},
    {0x02, "VALOR:N:8:2", Input::Float, nullptr, 2.675, "    2.68", "2.68", 0},
    {0x02, "VALOR:N:8:2", Input::Text, "-1.005", kNoNumber, "   -1.01", "-1.01", 0},
    {0x02, "VALOR:N:8:2", Input::Float, nullptr, -0.004, "    0.00", "0", 0},
    {0x02, "VALOR:N:8:2", Input::Text, "99999.99", kNoNumber, "99999.99", "99999.99", 0},
    {0x02, "VALOR:N:8:2", Input::Text, "-9999.99", kNoNumber, "-9999.99", "-9999.99", 0},
    {0x02, "VALOR:N:8:0", Input::Text, "41.5", kNoNumber, "      42", "42", 0},
    {0x02, "VALOR:N:8:0", Input::Float, nullptr, -2.5, "      -3", "-3", 0},
    {0x02, "VALOR:N:8:0", Input::Float, nullptr, 0.4, "       0", "0", 0},
    {0x02, "VALOR:N:12:4", Input::Text, " 7 ", kNoNumber, "      7.0000", "7", 0},
    {0x02, "VALOR:N:12:4", Input::Float, nullptr, 0.00005, "      0.0001", "0.0001", 0},
    {0x02, "VALOR:N:12:4", Input::Float, nullptr, 1e-9, "      0.0000", "0", 0},
    {0x02, "VALOR:N:12:4", Input::Float, nullptr, 9999999.99994, "9999999.9999", "9999999.9999", 0},
    {0x02, "VALOR:N:12:4", Input::Float, nullptr, 9999999.99995, nullptr, "grande demais", 0},
    {0x02, "VALOR:N:12:4", Input::Float, nullptr, 1e20, nullptr, "grande demais", 0},
    {0x02, "VALOR:F:10:3", Input::Text, "3.14159", kNoNumber, "     3.142", "3.142", 0},
    {0x02, "VALOR:N:6:2", Input::Text, "999.99", kNoNumber, "999.99", "999.99", 0},
    {0x02, "VALOR:N:6:2", Input::Text, "999.995", kNoNumber, nullptr, "Valor '999.995' grande demais", 0},
    {0x02, "VALOR:N:6:2", Input::Text, "-99.995", kNoNumber, nullptr, "grande demais", 0},
    {0x02, "VALOR:N:6:2", Input::Float, nullptr, 12345, nullptr, "grande demais", 0},
    {0x02, "VALOR:N:6:2", Input::Float, nullptr, kNaN, nullptr, "inválido", 0},
    {0x02, "VALOR:N:6:2", Input::Text, "abc", kNoNumber, nullptr, "Valor 'abc' inválido", 0},
    {0x02, "VALOR:N:6:2", Input::Text, "1,5", kNoNumber, nullptr, "Valor '1,5' inválido", 0},
    {0x02, "VALOR:N:6:2", Input::Text, "", kNoNumber, "      ", "null", 0},
    {0x02, "VALOR:N:6:2", Input::Text, "   ", kNoNumber, "      ", "null", 0},

    // Dates: the user's format, ISO, compact, a date-time; blanks; impossible dates.
    {0x02, "VALOR:D:8:0", Input::Text, "15/03/2024", kNoNumber, "20240315", "\"2024-03-15\"", 0},
    {0x02, "VALOR:D:8:0", Input::Text, "2024-03-15", kNoNumber, "20240315", "\"2024-03-15\"", 0},
    {0x02, "VALOR:D:8:0", Input::Text, "20240315", kNoNumber, "20240315", "\"2024-03-15\"", 0},
    {0x02, "VALOR:D:8:0", Input::Text, "29/02/2024 10:20:30", kNoNumber, "20240229", "\"2024-02-29\"", 0},
    {0x02, "VALOR:D:8:0", Input::Text, "", kNoNumber, "        ", "null", 0},
    {0x02, "VALOR:D:8:0", Input::Text, "31/02/2024", kNoNumber, nullptr, "Data '31/02/2024' inválida", 0},
    {0x02, "VALOR:D:8:0", Input::Text, "2024-13-01", kNoNumber, nullptr, "inválida", 0},
    {0x02, "VALOR:D:8:0", Input::Text, "ontem", kNoNumber, nullptr, "inválida", 0},
    {0x02, "VALOR:D:8:0", Input::Float, nullptr, 20240315, nullptr, "não recebe número", 0},

    // Logical.
    {0x02, "VALOR:L:1:0", Input::Text, "T", kNoNumber, "T", "true", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "s", kNoNumber, "T", "true", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "Y", kNoNumber, "T", "true", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "1", kNoNumber, "T", "true", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "True", kNoNumber, "T", "true", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "f", kNoNumber, "F", "false", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "N", kNoNumber, "F", "false", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "0", kNoNumber, "F", "false", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "false", kNoNumber, "F", "false", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "", kNoNumber, " ", "null", 0},
    {0x02, "VALOR:L:1:0", Input::Text, "talvez", kNoNumber, nullptr,
     "Valor 'talvez' inválido para o campo lógico", 0},
};

QString describe(const ValueCase &c)
{
    // Seventeen significant digits identify a double exactly, so 2.675 is shown as
    // 2.6749999999999998.
    const QString value = c.input == Input::Text ? QStringLiteral("'%1'").arg(QString::fromUtf8(c.text))
                                                 : QString::number(c.number, 'g', 17);
    return QStringLiteral("%1 driver 0x%2 <- %3")
        .arg(QLatin1String(c.field))
        .arg(c.driver, 2, 16, QLatin1Char('0'))
        .arg(value);
}

TEST(DbfValues, EachValueBecomesItsBytesOrANamedError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList written;
    QList<const ValueCase *> writtenCases;
    int n = 0;
    for (const ValueCase &c : kCases) {
        const QString label = describe(c);
        SCOPED_TRACE(label.toStdString());
        // Each case gets its own file name because the files must survive until the read-back
        // after the loop.
        const QString path = dir.filePath(QStringLiteral("case%1.dbf").arg(++n));
        DbfTable::createEmpty(path, fieldsFrom({QLatin1String(c.field)}), c.driver);
        DbfTable table;
        table.setTableName(path);
        table.open();
        table.insert();
        DbfField field = table.field(QStringLiteral("VALOR"));
        QString error;
        // The try spans both the assignment and post(), so the error may come from either one.
        try {
            if (c.input == Input::Text)
                field.setAsString(QString::fromUtf8(c.text));
            else
                field.setAsFloat(c.number);
            table.post();
        } catch (const HostError &e) {
            error = e.text();
        }
        // Checked for failing rows too, which expect no replacements.
        EXPECT_EQ(table.unmappedCount(), c.replaced);
        // Closing drops a row that is still pending, so a refused value leaves no record behind.
        table.close();

        if (!c.bytes) {
            EXPECT_TRUE(error.contains(QString::fromUtf8(c.readBack))) << qPrintable(error);
            // The table starts empty, so the refused row would have been record 1.
            EXPECT_TRUE(error.contains(QStringLiteral("VALOR")) &&
                        error.contains(QStringLiteral("(registro 1)")))
                << qPrintable(error);
            // A refused value must still leave a well-formed file with zero records; an empty
            // string means no problem was found.
            EXPECT_EQ(structureProblem(path, 0), QString());
            continue;
        }
        ASSERT_TRUE(error.isEmpty()) << qPrintable(error);
        EXPECT_EQ(structureProblem(path, 1), QString());
        // The first record follows the 32-byte header, one 32-byte field descriptor and the
        // one-byte terminator, at offset 65. This holds only for tables with a single field.
        const QByteArray record = fileBytes(path).mid(32 + 32 + 1);
        const QByteArray expected(c.bytes);
        // Byte 0 of the record is the deletion flag, so the field starts at 1. The slice runs to
        // the end of the file and is cut to the expected size to leave out the end marker. Hex
        // keeps code page bytes readable in a failure message.
        EXPECT_EQ(record.mid(1, expected.size()).toHex(' '), expected.toHex(' '));
        written.append(path);
        // Appended together with the path, so index i means the same case in both lists. The
        // pointer stays valid because c refers to an element of the static array.
        writtenCases.append(&c);
    }

    // Independent read-back of every written value.
    const QJsonObject tables = xpl::test::readDbfs(written);
    for (qsizetype i = 0; i < written.size(); ++i) {
        const ValueCase &c = *writtenCases.at(i);
        SCOPED_TRACE(describe(c).toStdString());
        // The result is keyed by the same path string that was passed in; an absent key gives an
        // empty object and fails the record count below.
        const QJsonObject table = tables.value(written.at(i)).toObject();
        const QJsonArray records = table.value(QStringLiteral("records")).toArray();
        ASSERT_EQ(records.size(), 1);
        const QJsonValue actual = records.at(0).toObject().value(QStringLiteral("VALOR"));
        // QJsonDocument parses only an array or object at the top level, so a bare value such as
        // 12.35 or null is wrapped in brackets and taken out again. A missing VALOR would be
        // undefined, which does not equal null.
        const QJsonValue expected = QJsonDocument::fromJson(QByteArray("[") + c.readBack + "]").array().at(0);
        EXPECT_EQ(actual, expected)
            << QJsonDocument(QJsonArray{actual}).toJson(QJsonDocument::Compact).constData();
    }
}

} // namespace

namespace {

// The fast path for plain number texts must agree with the general path (parse to double,
// round the shortest form) on every text it takes.
TEST(DbfValues, PlainDecimalTextsAgreeWithParsedNumbers)
{
    // The fixed seed makes every run produce the same texts, so a failure can be repeated.
    std::mt19937 random(20240315);
    // The prefixes cover signs, leading zeros and negative zero; their count must match the
    // modulus used below.
    const char *const shapes[] = {"", "0", "00", "-", "+", "-0"};
    int compared = 0;
    for (int round = 0; round < 20000; ++round) {
        QString text = QString::fromLatin1(shapes[random() % 6]);
        const int integerDigits = static_cast<int>(random() % 9);
        const int fractionDigits = static_cast<int>(random() % 9);
        for (int k = 0; k < integerDigits; ++k)
            text += QLatin1Char(char('0' + (random() % 4 == 0 ? 0 : random() % 10)));
        // Guarantees a digit before the point: a lone "-" becomes "-0", while "00" stays as it is.
        if (integerDigits == 0 && !text.endsWith(QLatin1Char('0')))
            text += QLatin1Char('0');
        if (fractionDigits > 0) {
            text += QLatin1Char('.');
            // Fives and zeros are made more frequent so that exact halves, where rounding is most
            // delicate, come up often.
            for (int k = 0; k < fractionDigits; ++k)
                text += QLatin1Char(char('0' + (random() % 3 == 0 ? (random() % 2) * 5 : random() % 10)));
        }
        const int length = 4 + static_cast<int>(random() % 12);
        // Decimals stay between 0 and 4 and at most length - 3, leaving room for the point, one
        // integer digit and a sign. With length 4 that allows one decimal, as in "-9.9".
        const int decimals = static_cast<int>(random() % 5) % (length - 2);
        char fast[32] = {};
        char general[32] = {};
        const DbfDecimalText outcome =
            formatDbfPlainDecimal(text.constData(), text.size(), QLatin1Char('.'), length, decimals, fast);
        // The fast path may decline a text, which leaves nothing to compare.
        if (outcome == DbfDecimalText::NotPlain)
            continue;
        bool ok = false;
        const double value = text.toDouble(&ok);
        ASSERT_TRUE(ok) << qPrintable(text);
        const bool fits = formatDbfNumber(value, length, decimals, general);
        // Both paths must also agree on what does not fit, not just on the digits.
        ASSERT_EQ(outcome == DbfDecimalText::Written, fits)
            << qPrintable(text) << " N" << length << "." << decimals;
        if (fits) {
            // Compares exactly length characters, padding included.
            ASSERT_EQ(QByteArray(fast, length), QByteArray(general, length)) << qPrintable(text);
        }
        ++compared;
    }
    // Keeps the test from passing emptily: the fast path must have accepted more than half of the
    // 20000 texts.
    EXPECT_GT(compared, 10000);
}

} // namespace
