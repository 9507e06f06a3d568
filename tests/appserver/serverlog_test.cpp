// What the server's log does to text that comes from a request.
#include "appserver/serverlog.h"

#include <gtest/gtest.h>

using xpl::ServerLog;

namespace {

TEST(ServerLog, ControlAndLineSeparatorsAreEscaped)
{
    const struct
    {
        QString in;
        QString out;
    } cases[] = {
        {QStringLiteral("GetParamGeral"), QStringLiteral("GetParamGeral")},
        {QStringLiteral("a\nb\r\tc"), QStringLiteral("a\\nb\\r\\tc")},
        {QStringLiteral("a\\nb"), QStringLiteral("a\\\\nb")}, // a literal backslash stays unambiguous
        {QString(QChar(0x1b)) + QStringLiteral("[2J"), QStringLiteral("\\x1b[2J")},
        {QString(QChar(0x85)) + QChar(0x2028) + QChar(0x2029), QStringLiteral("\\x85\\u2028\\u2029")},
        {QStringLiteral("não é um objeto"), QStringLiteral("não é um objeto")},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ServerLog::escaped(c.in), c.out) << c.in.toStdString();
}

} // namespace
