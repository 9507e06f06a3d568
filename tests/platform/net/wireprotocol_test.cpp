/*
 * Checks the JSON argument bodies, the one-line reply headers and the request paths of the wire
 * protocol on byte arrays in memory, with no connection open. Some tests encode and decode again
 * to show that nothing is lost, while others compare with literal bytes, since a format change
 * made on both sides would pass a round trip. The decoders return a value that tests false on bad
 * input and report the reason through the error string passed in.
 */
#include "platform/net/wireprotocol.h"

#include <gtest/gtest.h>

using namespace xpl;
using namespace xpl::wire;

namespace {

TEST(WireProtocol, ArgumentsSurviveTheRoundTrip)
{
    QList<Arg> args;
    args.append({ArgKind::String, QStringLiteral("ação \"x\"\n'K1','K2'"), {}, 0});
    // A null text compares equal to an empty one in Qt, so this row doesn't tell the two apart
    // after decoding.
    args.append({ArgKind::String, QString(), {}, 0});
    args.append({ArgKind::Date, {}, QDate(2026, 12, 1), 0});
    args.append({ArgKind::Date, {}, QDate(), 0});
    // This is -(2^53 + 1), which a double cannot hold: a decoder going through floating point
    // would return -9007199254740992.
    args.append({ArgKind::Integer, {}, {}, -9007199254740993LL});

    QString error;
    const auto decoded = decodeArgs(encodeArgs(args), &error);
    ASSERT_TRUE(decoded) << error.toStdString();
    ASSERT_EQ(decoded->size(), args.size());
    for (qsizetype i = 0; i < args.size(); ++i) {
        EXPECT_EQ((*decoded)[i].kind, args[i].kind) << i;
        EXPECT_EQ((*decoded)[i].text, args[i].text) << i;
        EXPECT_EQ((*decoded)[i].date, args[i].date) << i;
        EXPECT_EQ((*decoded)[i].integer, args[i].integer) << i;
    }
}

TEST(WireProtocol, RequestBodyHasTheDocumentedShape)
{
    const QByteArray body = encodeArgs({{ArgKind::String, QStringLiteral("a"), {}, 0},
                                        {ArgKind::Date, {}, QDate(2026, 12, 1), 0},
                                        {ArgKind::Date, {}, QDate(), 0},
                                        {ArgKind::Integer, {}, {}, 7}});
    // Key order and the lack of spaces count here. An invalid date travels as an empty "v", not as
    // null or a missing key.
    EXPECT_EQ(body, QByteArrayLiteral(R"({"args":[{"t":"s","v":"a"},{"t":"d","v":"2026-12-01"},)"
                                      R"({"t":"d","v":""},{"t":"i","v":7}]})"));
}

TEST(WireProtocol, MalformedRequestBodiesAreRejected)
{
    // Wrong JSON types, missing keys, an impossible date, a fraction, an unknown kind, a repeated
    // "args" key and text after the closing brace must all fail rather than be converted or
    // ignored.
    const char *bodies[] = {
        "",
        "not json",
        "[]",
        R"({"arg":[]})",
        R"({"args":{}})",
        R"({"args":[1]})",
        R"({"args":[{"t":"s"}]})",
        R"({"args":[{"t":"s","v":3}]})",
        R"({"args":[{"t":"d","v":"2026-13-45"}]})",
        R"({"args":[{"t":"d","v":20261201}]})",
        R"({"args":[{"t":"i","v":"7"}]})",
        R"({"args":[{"t":"i","v":1.5}]})",
        R"({"args":[{"t":"x","v":""}]})",
        R"({"args":[{"t":"s","v":[["x"]]}]})",
        R"({"args":[],"args":[]})",
        R"({"args":[{"t":"s","v":"x"}]} trailing)",
    };
    for (const char *body : bodies) {
        QString error;
        EXPECT_FALSE(decodeArgs(QByteArrayView(body), &error)) << body;
        EXPECT_FALSE(error.isEmpty()) << body;
    }
}

TEST(WireProtocol, BodiesBeyondTheShapeOfACallAreRefusedWithAReason)
{
    // Nesting is refused when it begins, however deep the body goes.
    const QByteArray deep = QByteArray(R"({"x":)") + QByteArray(1'000'000, '[');
    QString error;
    EXPECT_FALSE(decodeArgs(deep, &error));
    // The brackets are also never closed, so this exact text shows that the nesting was noticed
    // before the end of the input.
    EXPECT_EQ(error, QStringLiteral("JSON aninhado além do formato de uma chamada"));

    const auto argsOf = [](int count) {
        QByteArray body = R"({"args":[)";
        for (int i = 0; i < count; ++i)
            body += QByteArray(i ? "," : "") + R"({"t":"i","v":1})";
        return body + "]}";
    };
    // The limit is inclusive: maxArgs arguments pass and one more is refused.
    ASSERT_TRUE(decodeArgs(argsOf(int(maxArgs)), &error)) << error.toStdString();
    EXPECT_EQ(decodeArgs(argsOf(int(maxArgs)), &error)->size(), maxArgs);
    EXPECT_FALSE(decodeArgs(argsOf(int(maxArgs) + 1), &error));
    EXPECT_EQ(error, QStringLiteral("mais de 64 argumentos"));

    // Other keys of the body are passed over; texts keep their accents.
    const auto extra =
        decodeArgs(QByteArrayView(R"({"meta":{"a":[1,2]},"args":[{"t":"s","v":"ação"}]})"), &error);
    ASSERT_TRUE(extra) << error.toStdString();
    EXPECT_EQ(extra->at(0).text, QStringLiteral("ação"));
    EXPECT_FALSE(decodeArgs(QByteArrayView(R"({"args":[1]})"), &error));
    // Messages count arguments from 1, so index 0 is reported as "argumento 1".
    EXPECT_EQ(error, QStringLiteral("argumento 1: não é um objeto"));
}

TEST(WireProtocol, HeadersAreOneLineAndReadBack)
{
    // The line break inside the first ref must be escaped, because a raw one would end the header
    // early.
    const QByteArray okLine =
        encodeOkHeader(QStringLiteral("packet"), {QStringLiteral("a\nb"), std::nullopt, QString()});
    ASSERT_TRUE(okLine.endsWith('\n'));
    EXPECT_EQ(okLine.count('\n'), 1);
    QString error;
    // The decoder takes the line without its terminator.
    const auto ok = decodeReplyHeader(QByteArrayView(okLine).chopped(1), &error);
    ASSERT_TRUE(ok) << error.toStdString();
    EXPECT_TRUE(ok->ok);
    EXPECT_EQ(ok->kind, QStringLiteral("packet"));
    ASSERT_EQ(ok->refs.size(), 3);
    EXPECT_EQ(ok->refs[0], QStringLiteral("a\nb"));
    EXPECT_FALSE(ok->refs[1]);
    // An empty text stays a present value, distinct from the nullopt before it.
    EXPECT_EQ(ok->refs[2], QString());

    const QByteArray errorLine = encodeErrorHeader(QStringLiteral("Método 'X' desconhecido\nlinha 2"));
    EXPECT_EQ(errorLine.count('\n'), 1);
    const auto failed = decodeReplyHeader(QByteArrayView(errorLine).chopped(1), &error);
    // A reply that reports an error is still a well-formed header, so decoding succeeds and only
    // its ok flag is false.
    ASSERT_TRUE(failed);
    EXPECT_FALSE(failed->ok);
    EXPECT_EQ(failed->error, QStringLiteral("Método 'X' desconhecido\nlinha 2"));
}

TEST(WireProtocol, MalformedHeadersAreRejected)
{
    const char *lines[] = {"",
                           "pong",
                           "{}",
                           R"({"ok":"true"})",
                           R"({"ok":true})",
                           R"({"ok":true,"kind":1})",
                           R"({"ok":true,"kind":"none","refs":{}})"};
    for (const char *line : lines) {
        QString error;
        EXPECT_FALSE(decodeReplyHeader(QByteArrayView(line), &error)) << line;
    }
}

TEST(WireProtocol, CallPathEncodesItsParts)
{
    EXPECT_EQ(callPath(QStringLiteral("Xpl04810.rdmExportaListaPr"), QStringLiteral("GetParamGeral")),
              QByteArrayLiteral("/call/Xpl04810.rdmExportaListaPr/GetParamGeral"));
    // An escaped slash keeps "a/b" as one path segment, and a space becomes %20 rather than a plus
    // sign.
    EXPECT_EQ(callPath(QStringLiteral("a/b"), QStringLiteral("c d")), QByteArrayLiteral("/call/a%2Fb/c%20d"));
}

} // namespace
