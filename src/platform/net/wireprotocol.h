#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDate>
#include <QList>
#include <QString>
#include <optional>

// Encoding of the application-server protocol, shared by the client (TNetConnection) and the
// server (xplappserver) so both sides agree on one format. See protocol.md in this folder.
namespace xpl::wire {

// The kind of one call argument as it travels ("t" in the request).
enum class ArgKind
{
    String,  // "s"
    Date,    // "d"; an empty value is a null date
    Integer, // "i"
};

// One call argument on the wire.
struct Arg
{
    ArgKind kind = ArgKind::String;
    QString text;       // String
    QDate date;         // Date; invalid = null
    qint64 integer = 0; // Integer
};

// Portuguese name of a kind for error texts ("texto", "data", "inteiro").
QString kindName(ArgKind kind);

// The request body {"args":[...]}.
QByteArray encodeArgs(const QList<Arg> &args);
// Most arguments a call may carry; no method takes nearly as many.
inline constexpr qsizetype maxArgs = 64;
// Parses a request body; nullopt with *error set when it is not valid JSON of the expected shape
// (nested deeper than a call, or more than maxArgs arguments, included).
std::optional<QList<Arg>> decodeArgs(QByteArrayView body, QString *error);

// Reply payload kinds ("kind" in the header).
inline constexpr const char *kindPacket = "packet";
inline constexpr const char *kindText = "text";
inline constexpr const char *kindNone = "none";
// A row stream (platform/dataset/rowstream.h) that follows the header as the server reads it.
inline constexpr const char *kindRows = "rows";

// The parsed first line of a reply.
struct ReplyHeader
{
    bool ok = false;
    QString error;
    QString kind;
    QList<std::optional<QString>> refs; // per argument: its string value after the call, or null
    qint64 count = -1;                  // kind "rows": the rows that follow; -1 when not given
};

// The header line of a successful reply, '\n' included.
QByteArray encodeOkHeader(const QString &kind, const QList<std::optional<QString>> &refs);
// The header line of a row-stream reply announcing count rows (-1: no count, it follows in the
// stream as its C frame), '\n' included.
QByteArray encodeRowsHeader(const QList<std::optional<QString>> &refs, qint64 count);
// The header line of a failed reply, '\n' included.
QByteArray encodeErrorHeader(const QString &error);
// Parses the header line (without the '\n'); nullopt with *error set when it is malformed.
std::optional<ReplyHeader> decodeReplyHeader(QByteArrayView line, QString *error);

// The request path for a call: "/call/<server>/<method>", both parts percent-encoded.
QByteArray callPath(const QString &serverName, const QString &method);

} // namespace xpl::wire
