// The FTP access string as the application server writes it and the client reads it.
#include "platform/contract/ftpaccess.h"

#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Checks the reading and writing of the ampersand-separated access string. Table cases feed
// literal texts through parseFtpAccess and compare four values, with absent ones expected empty;
// the plain tests send a struct through formatFtpAccess and back, check the optional TLS pair, and
// check which values isFtpAccessValue admits. That last rule underlies the round trip, since a
// value holding a separator would be cut when read.
struct AccessCase
{
    const char *name;
    const char *text;
    const char *address;
    const char *login;
    const char *password;
    const char *path;
};

class AccessStringTest : public ::testing::TestWithParam<AccessCase>
{
};

TEST_P(AccessStringTest, GivesTheFourValues)
{
    const AccessCase &c = GetParam();
    const FtpAccess access = parseFtpAccess(QString::fromUtf8(c.text));
    EXPECT_EQ(access.address, QString::fromUtf8(c.address));
    EXPECT_EQ(access.login, QString::fromUtf8(c.login));
    EXPECT_EQ(access.password, QString::fromUtf8(c.password));
    EXPECT_EQ(access.path, QString::fromUtf8(c.path));
}

// Each pair splits at its first equals sign, so Password=a=b==c gives a=b==c, and names match
// whole but without regard to case: Address2 is not Address. Blanks in values stay, a repeated
// name keeps its first value, and a piece with no equals sign is passed over, which is why an ERRO
// reply yields four empty values.
INSTANTIATE_TEST_SUITE_P(
    Pairs, AccessStringTest,
    ::testing::Values(
        AccessCase{"InOrder", "Address=10.0.0.1&Login=u&Password=p&Path=pac/", "10.0.0.1", "u", "p", "pac/"},
        AccessCase{"AnyOrder", "Path=pac/&Password=p&Address=10.0.0.1&Login=u", "10.0.0.1", "u", "p", "pac/"},
        AccessCase{"NamesInOtherCase", "ADDRESS=h&login=u&PassWord=p&pATH=x", "h", "u", "p", "x"},
        AccessCase{"ValueKeepsLaterEquals", "Address=h&Password=a=b==c&Login=u", "h", "u", "a=b==c", ""},
        AccessCase{"UnknownPairsIgnored", "Porta=21&Address=h&Modo=ativo&Login=u", "h", "u", "", ""},
        AccessCase{"MissingNamesEmpty", "Login=u", "", "u", "", ""},
        AccessCase{"EmptyText", "", "", "", "", ""},
        AccessCase{"FirstPairOfANameWins", "Address=a&Address=b", "a", "", "", ""},
        AccessCase{"EmptyValue", "Address=&Login=u", "", "u", "", ""},
        AccessCase{"NameWithoutEquals", "Address&Login=u", "", "u", "", ""},
        AccessCase{"NameIsNotAPrefix", "Addresses=x&Address2=y&Address=h", "h", "", "", ""},
        AccessCase{"ErroWithoutZip", "ERRO falha qualquer", "", "", "", ""},
        AccessCase{"EmptyPairs", "&&Address=h&&", "h", "", "", ""},
        AccessCase{"BlanksAreKept", "Address= h &Login=u ", " h ", "u ", "", ""},
        AccessCase{"LineBreakInsideSplitsToo", "Address=h\r\nLogin=u&Path=p", "h", "u", "", "p"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(AccessString, WhatTheServerWritesTheClientReadsBack)
{
    // The first password mixes an equals sign with other punctuation and the second is nothing but
    // equals signs; both must come back whole.
    const FtpAccess cases[] = {
        {QStringLiteral("127.0.0.1:2121"), QStringLiteral("xpl"), QStringLiteral("S3nh@=#Pacote;,"),
         QStringLiteral("pacotes/")},
        {QStringLiteral("ftp.exemplo"), QStringLiteral("user name"), QStringLiteral("==="), QString()},
        {QString(), QString(), QString(), QStringLiteral("a/b")},
    };
    for (const FtpAccess &written : cases) {
        const FtpAccess read = parseFtpAccess(formatFtpAccess(written));
        EXPECT_EQ(read.address, written.address);
        EXPECT_EQ(read.login, written.login);
        EXPECT_EQ(read.password, written.password);
        EXPECT_EQ(read.path, written.path);
    }
}

TEST(AccessString, SecurityTlsAsksForFtpsBothWays)
{
    EXPECT_TRUE(parseFtpAccess(QStringLiteral("Address=h&Security=TLS")).tls);
    EXPECT_TRUE(parseFtpAccess(QStringLiteral("security=tls&Address=h")).tls);
    EXPECT_FALSE(parseFtpAccess(QStringLiteral("Address=h")).tls);
    EXPECT_FALSE(parseFtpAccess(QStringLiteral("Address=h&Security=nenhuma")).tls);
    FtpAccess written{QStringLiteral("h"), QStringLiteral("u"), QStringLiteral("p"), QStringLiteral("x/")};
    // Without TLS the pair is left out altogether rather than written with another value.
    EXPECT_FALSE(formatFtpAccess(written).contains(QStringLiteral("Security")));
    written.tls = true;
    const FtpAccess read = parseFtpAccess(formatFtpAccess(written));
    EXPECT_TRUE(read.tls);
    // The path must come back unchanged beside the extra pair.
    EXPECT_EQ(read.path, written.path);
}

TEST(AccessString, ValuesThatWouldSplitAPairAreRefused)
{
    // An ampersand, carriage return or line feed ends a pair in the parser, so one anywhere in a
    // value is enough to refuse it.
    for (const char *text : {"a&b", "a\rb", "a\nb", "\r\n", "&"})
        EXPECT_FALSE(isFtpAccessValue(QString::fromUtf8(text))) << text;
    for (const char *text : {"", "a=b", "S3nh@=#;,", " x "})
        EXPECT_TRUE(isFtpAccessValue(QString::fromUtf8(text))) << text;
}

} // namespace
