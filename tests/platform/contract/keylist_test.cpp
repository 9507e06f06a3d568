// Key lists as the client writes them and the application server reads them.
#include "platform/contract/keylist.h"

#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Checks the quoted, comma-separated key list in both directions. parseKeySelection tells three
// outcomes apart, namely a list of keys, the bare T that selects all, and a refusal with an error
// text, while parseKeyList returns keys alone and gives an empty list for the rest. Output of
// formatKeyList goes through both parsers and must yield the starting keys.
struct KeyCase
{
    const char *text;
    bool valid;
    bool all;
    QStringList keys;
};

TEST(KeySelection, ParsesQuotedKeyLists)
{
    // A bare capital T sets all, but the quoted 'T' is an ordinary key. Inside quotes a doubled
    // quote stands for one: '''' opens, yields one quote and closes, whereas 'SUD'' uses up its
    // last two quotes as a literal and never closes. Empty text is valid with no keys, which
    // differs from '', one empty key.
    const KeyCase cases[] = {
        {"", true, false, {}},
        {"   ", true, false, {}},
        {"T", true, true, {}},
        {" T ", true, true, {}},
        {"'T'", true, false, {QStringLiteral("T")}},
        {"'SUD'", true, false, {QStringLiteral("SUD")}},
        {"'SUD','SUL'", true, false, {QStringLiteral("SUD"), QStringLiteral("SUL")}},
        {" 'SUD' ,  'SUL' ", true, false, {QStringLiteral("SUD"), QStringLiteral("SUL")}},
        {"''", true, false, {QString()}},
        {"'O''NEIL'", true, false, {QStringLiteral("O'NEIL")}},
        {"''''", true, false, {QStringLiteral("'")}},
        {"'a,b','c d'", true, false, {QStringLiteral("a,b"), QStringLiteral("c d")}},
        {"'ção'", true, false, {QStringLiteral("ção")}},
        {"SUD", false, false, {}},
        {"t", false, false, {}},
        {"'SUD", false, false, {}},
        {"'SUD''", false, false, {}},
        {"'SUD',", false, false, {}},
        {",'SUD'", false, false, {}},
        {"'SUD' 'SUL'", false, false, {}},
        {"'SUD');DROP TABLE X;--", false, false, {}},
        {"\"SUD\"", false, false, {}},
    };
    for (const KeyCase &c : cases) {
        QString error;
        const auto parsed = parseKeySelection(QString::fromUtf8(c.text), &error);
        ASSERT_EQ(parsed.has_value(), c.valid) << c.text;
        if (!parsed) {
            EXPECT_FALSE(error.isEmpty()) << c.text;
            continue;
        }
        EXPECT_EQ(parsed->all, c.all) << c.text;
        EXPECT_EQ(parsed->keys, c.keys) << c.text;
    }
}

TEST(KeyList, FormatsAndParsesBackTheSameKeys)
{
    struct Case
    {
        QStringList keys;
        const char *text;
    };
    // A key made of two quotes becomes six: each is doubled and the pair of delimiters is added.
    const Case cases[] = {
        {{}, ""},
        {{QStringLiteral("SUD")}, "'SUD'"},
        {{QStringLiteral("001"), QStringLiteral("002")}, "'001','002'"},
        {{QStringLiteral("D'Avila"), QStringLiteral("''")}, "'D''Avila',''''''"},
        {{QStringLiteral("a,b"), QStringLiteral(" x ")}, "'a,b',' x '"},
        {{QString()}, "''"},
    };
    for (const Case &c : cases) {
        const QString formatted = formatKeyList(c.keys);
        EXPECT_EQ(formatted, QString::fromUtf8(c.text));
        EXPECT_EQ(parseKeyList(formatted), c.keys) << c.text;
        QString error;
        const std::optional<KeySelection> parsed = parseKeySelection(formatted, &error);
        ASSERT_TRUE(parsed.has_value()) << c.text << ": " << error.toStdString();
        EXPECT_FALSE(parsed->all);
        EXPECT_EQ(parsed->keys, c.keys) << c.text;
    }
}

TEST(KeyList, TextsNotInTheFormGiveNoKeys)
{
    // T is valid for parseKeySelection but holds no keys, so here it looks the same as malformed
    // text or an empty list.
    for (const char *text : {"T", "SUD", "'SUD", "'SUD',", "'SUD' 'SUL'", "'a'x"})
        EXPECT_TRUE(parseKeyList(QString::fromUtf8(text)).isEmpty()) << text;
    EXPECT_EQ(parseKeyList(QStringLiteral(" 'a' , 'b' ")),
              (QStringList{QStringLiteral("a"), QStringLiteral("b")}));
}

} // namespace
