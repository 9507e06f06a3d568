// The connection's settings and the plain call, whose reply is taken whole.
#include "platform/net/netconnection.h"

#include "platform/core/hosterror.h"
#include "platform/core/uiwait.h"
#include "platform/dataset/datapacketwriter.h"
#include "platform/net/connectprobe.h"
#include "platform/net/netrequest.h"

#include <algorithm>
#include <limits>

namespace xpl {

using namespace netcall;

ServerArg ServerArg::value(const QString &text)
{
    ServerArg arg;
    arg.text = text;
    return arg;
}

// Carries the current text to the server and keeps the address of target, through which
// writeBackRefs() later stores the server's value.
ServerArg ServerArg::ref(QString &target)
{
    ServerArg arg;
    arg.text = target;
    arg.target = &target;
    return arg;
}

ServerArg ServerArg::date(const QDate &date)
{
    ServerArg arg;
    arg.kind = Kind::Date;
    arg.dateValue = date;
    return arg;
}

ServerArg ServerArg::integer(qint64 value)
{
    ServerArg arg;
    arg.kind = Kind::Integer;
    arg.integerValue = value;
    return arg;
}

TNetConnection::TNetConnection(QString serverName) : mServerName(std::move(serverName)) {}

// Defined here because destroying mTransport needs the complete Transport type, which the class
// header only declares.
TNetConnection::~TNetConnection() = default;

// Setting the same host again keeps the connection, so a caller may apply its settings repeatedly
// without forcing a reconnect.
void TNetConnection::setHost(const QString &host)
{
    if (host != mHost)
        disconnect();
    mHost = host;
}

void TNetConnection::setPort(int port)
{
    if (port != mPort)
        disconnect();
    mPort = port;
}

// A change of either value drops the connection, because the client received its scheme and
// certificate file in connect().
void TNetConnection::setTls(bool on, const QString &caFile)
{
    if (on != mTls || caFile != mCaFile)
        disconnect();
    mTls = on;
    mCaFile = caFile;
}

// Zero and negative values become 1. A live client takes the new limit at once, without
// reconnecting.
void TNetConnection::setTimeoutSeconds(int seconds)
{
    mTimeoutSeconds = std::max(1, seconds);
    if (mTransport) {
        mTransport->client.set_read_timeout(mTimeoutSeconds);
        mTransport->client.set_write_timeout(mTimeoutSeconds);
    }
}

// Only stored, with a minimum of 1; the next connect() or probe reads it.
void TNetConnection::setConnectTimeoutSeconds(int seconds)
{
    mConnectTimeoutSeconds = std::max(1, seconds);
}

// An IPv6 host needs brackets to keep its colons apart from the port: "::1" with port 8211 gives
// "[::1]:8211".
QString TNetConnection::address() const
{
    return mHost.contains(QLatin1Char(':')) ? QStringLiteral("[%1]:%2").arg(mHost).arg(mPort)
                                            : QStringLiteral("%1:%2").arg(mHost).arg(mPort);
}

// Both members change together here and in connect(), so mConnected being true means mTransport is
// set; callOnce() relies on that and does not test the pointer.
void TNetConnection::disconnect()
{
    mTransport.reset();
    mConnected = false;
}

// The common way out for failures: ThrowException decides between a throw and an error reply. When
// it throws, the answered flag is lost and only the text remains.
ServerReply TNetConnection::fail(QString error, bool answered)
{
    if (ThrowException)
        throw HostError(error);
    ServerReply reply;
    reply.answered = answered;
    reply.error = std::move(error);
    return reply;
}

ServerReply TNetConnection::call(const QString &method, std::initializer_list<ServerArg> args)
{
    return call(method, QList<ServerArg>(args));
}

ServerReply TNetConnection::call(const QString &method, const QList<ServerArg> &args)
{
    if (!mConnected) {
        // A failed connect goes through fail() like other errors, so callers with ThrowException
        // off see a reply and no exception.
        try {
            connect();
        } catch (const HostError &error) {
            return fail(error.text());
        }
    }
    return uiWait([&] { return callOnce(method, args); });
}

namespace {

// Turns a row stream into a data packet, for callers that take every reply whole.
class PacketFromRows final : public RowStreamDecoder::Handler
{
public:
    PacketFromRows() : mWriter(mSink) {}
    void fields(const QList<FieldDef> &fields) override { mWriter.begin(fields); }
    void row(const RowValues &values) override
    {
        mWriter.beginRow();
        for (int i = 0; i < values.size(); ++i) {
            // Null columns are skipped, so they stay as beginRow() left them.
            if (!values.isNull(i))
                mWriter.setCanonical(i, values.value(i));
        }
        mWriter.endRow();
    }
    // Closes the packet before its bytes are moved out, so it can be called only once, after the
    // last row.
    QByteArray finish()
    {
        mWriter.end();
        return std::move(mSink.data());
    }

private:
    // Must stay declared before mWriter, which is constructed on it; members are constructed in
    // declaration order.
    ByteArraySink mSink;
    DataPacketWriter mWriter;
};

} // namespace

// Fills the first three places and leaves %4 open, so the caller's next arg() puts the cause
// there.
QString TNetConnection::failureText(const QString &method) const
{
    return QStringLiteral("Falha na comunicação com o servidor de aplicação em %1 ao chamar %2.%3: %4")
        .arg(address(), mServerName, method);
}

// Takes an int because the class header does not include httplib. It uses only the settings, not
// mTransport, so it still works after disconnect().
QString TNetConnection::transportCause(int code) const
{
    switch (static_cast<httplib::Error>(code)) {
    case httplib::Error::Connection: {
        // Opens a separate connection to get the system's reason. An empty result means the server
        // can be reached now, so only the earlier connection was lost.
        const QString cause = probeConnectError(mHost, mPort, mConnectTimeoutSeconds * 1000);
        return cause.isEmpty() ? QStringLiteral("conexão perdida") : cause;
    }
    // httplib reports a closed connection and an expired wait with this same error, so the text
    // names both.
    case httplib::Error::Read:
        return QStringLiteral("sem resposta (conexão encerrada pelo servidor ou tempo de espera da "
                              "chamada de %1 s esgotado, [AppServer] CallTimeoutSeconds)")
            .arg(mTimeoutSeconds);
    case httplib::Error::Write:
        return QStringLiteral("não foi possível enviar a requisição");
    default:
        return QString::fromStdString(httplib::to_string(static_cast<httplib::Error>(code)));
    }
}

ServerReply TNetConnection::callOnce(const QString &method, const QList<ServerArg> &args)
{
    httplib::Request request = buildRequest(mServerName, method, args, mSessionToken);
    // The reply goes straight into one buffer; the payload is later cut out of it in place.
    QByteArray buffer;
    request.content_receiver = [&buffer](const char *data, size_t length, uint64_t offset, uint64_t total) {
        // Reserves once, at the first piece, and only when the total length is known (not 0) and
        // fits qsizetype; otherwise the buffer grows as pieces arrive.
        if (offset == 0 && total > 0 && total < uint64_t(std::numeric_limits<qsizetype>::max()))
            buffer.reserve(qsizetype(total));
        buffer.append(data, qsizetype(length));
        return true;
    };

    const QString where = failureText(method);
    httplib::Response response;
    httplib::Error error = httplib::Error::Success;
    if (!mTransport->client.send(request, response, error)) {
        // After a failed send the connection is dropped, so the next call() starts with a fresh
        // connect().
        disconnect();
        return fail(where.arg(transportCause(int(error))));
    }
    // The body is not a reply in this protocol; at most 200 bytes of it are quoted. The connection
    // is kept, since the HTTP exchange itself completed.
    if (response.status != 200) {
        return fail(where.arg(QStringLiteral("o servidor recusou a requisição (HTTP %1: %2)")
                                  .arg(response.status)
                                  .arg(QString::fromUtf8(buffer.left(200)).trimmed())),
                    true);
    }

    // The reply is one header line, a newline, then the payload.
    const qsizetype end = buffer.indexOf('\n');
    if (end < 0)
        return fail(where.arg(QStringLiteral("resposta sem cabeçalho")));
    QString parseError;
    const std::optional<wire::ReplyHeader> header =
        wire::decodeReplyHeader(QByteArrayView(buffer.constData(), end), &parseError);
    if (!header)
        return fail(where.arg(parseError));
    // The server's own message is passed on without the communication text around it, and answered
    // is set.
    if (!header->ok)
        return fail(header->error, true);
    // Must come before writeBackRefs(), which reads header refs by argument index and relies on
    // equal counts.
    if (const QString mismatch = headerMismatch(*header, args); !mismatch.isEmpty())
        return fail(where.arg(mismatch));

    ServerReply reply;
    reply.ok = true;
    reply.kind = header->kind;
    // Removes the header with its newline: if the newline is at index 40, 41 bytes go and the
    // payload starts at 0.
    buffer.remove(0, end + 1);
    if (header->kind == QLatin1String(wire::kindRows)) {
        // Taken whole: the rows become the data packet they stand for.
        RowStreamDecoder decoder;
        PacketFromRows packet;
        try {
            decoder.feed(buffer.constData(), std::size_t(buffer.size()), packet);
        } catch (const HostError &malformed) {
            return fail(where.arg(malformed.text()));
        }
        // A failure the server reported within the stream counts as answered; a stream that merely
        // stops short does not, and is reported as incomplete.
        if (decoder.failed())
            return fail(decoder.failure(), true);
        if (!decoder.finished())
            return fail(where.arg(QStringLiteral("resposta incompleta")));
        reply.kind = QLatin1String(wire::kindPacket);
        buffer = packet.finish();
    }
    // Done after the last check, so a failed call leaves the caller's by-reference texts
    // untouched.
    writeBackRefs(*header, args);
    reply.payload = std::move(buffer);
    return reply;
}

} // namespace xpl
