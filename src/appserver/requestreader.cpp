/*
 * Gathers connection bytes in mPending until one whole HTTP request lies at its front. next()
 * drops leading blank lines, waits for the empty line that closes the head, reads the framing
 * fields, then finds the body's end from Content-Length or by scanning chunks. A refusal is only
 * returned as an Outcome with status and text; the one thing written to the connection here is the
 * 100 Continue line. Bytes after the request stay in mPending, so the caller passes the outcome's
 * size to consume() before it calls next() again.
 */
#include "appserver/requestreader.h"

#include <algorithm>
#include <cctype>
#include <limits>
#include <optional>
#include <string_view>
#include <strings.h>

namespace xpl {

namespace {

using Clock = ConnectionIo::Clock;

std::string_view trimmed(std::string_view text)
{
    while (!text.empty() && (text.front() == ' ' || text.front() == '\t'))
        text.remove_prefix(1);
    while (!text.empty() && (text.back() == ' ' || text.back() == '\t'))
        text.remove_suffix(1);
    return text;
}

// Compares without regard to ASCII case. The sizes are compared first because the views are not
// null-terminated and strncasecmp is bounded by a's length alone.
bool sameName(std::string_view a, std::string_view b)
{
    return a.size() == b.size() && ::strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// The framing fields of a request head.
struct Framing
{
    // Counts the fields, not their values, so next() can tell an absent Content-Length (0) from
    // one present with an empty or contradictory value.
    int contentLengths = 0;
    // This and the other views point into the head passed to readFraming(), so they go stale as
    // soon as that buffer grows or is erased.
    std::string_view contentLength;
    bool hasTransferEncoding = false;
    std::string_view transferEncoding;
    bool expectContinue = false;
    size_t lines = 0;
    std::string_view forwardedFor;   // the last X-Forwarded-For field's value
    const char *malformed = nullptr; // what is wrong with the head's lines, if anything
};

bool isFieldNameChar(char c)
{
    // RFC 9110 token characters.
    const unsigned char u = static_cast<unsigned char>(c);
    return std::isalnum(u) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

// Collects every framing field in one pass. A malformed line is noted but does not stop the loop,
// so lines still counts the whole head and next() can judge the line limit first.
Framing readFraming(std::string_view head)
{
    Framing framing;
    size_t start = head.find("\r\n");
    start = start == std::string_view::npos ? head.size() : start + 2; // past the request line
    while (start < head.size()) {
        size_t end = head.find("\r\n", start);
        if (end == std::string_view::npos)
            end = head.size();
        const std::string_view line = head.substr(start, end - start);
        start = end + 2;
        if (line.empty())
            continue;
        ++framing.lines;
        if (line.front() == ' ' || line.front() == '\t') {
            framing.malformed = "linha de cabeçalho continuada (dobrada)";
            continue;
        }
        const size_t colon = line.find(':');
        const std::string_view name = line.substr(0, colon);
        if (colon == std::string_view::npos || name.empty() ||
            !std::all_of(name.begin(), name.end(), isFieldNameChar)) {
            framing.malformed = "linha de cabeçalho sem nome válido";
            continue;
        }
        const std::string_view value = trimmed(line.substr(colon + 1));
        // Only the first field assigns a value, so once two differ a third cannot restore it: 5,
        // 6, 5 ends empty.
        if (sameName(name, "Content-Length")) {
            // Repeated with different values the length is ambiguous: left empty, refused.
            if (framing.contentLengths++ == 0)
                framing.contentLength = value;
            else if (value != framing.contentLength)
                framing.contentLength = {};
        } else if (sameName(name, "Expect")) {
            framing.expectContinue = sameName(value, "100-continue");
        } else if (sameName(name, "Transfer-Encoding")) {
            framing.hasTransferEncoding = true;
            framing.transferEncoding = value;
        } else if (sameName(name, "X-Forwarded-For")) {
            framing.forwardedFor = value;
        }
    }
    return framing;
}

// True when data holds a line feed without the carriage return before it, from `from` on.
bool hasBareLineFeed(std::string_view data, size_t from)
{
    // The search starts at from but looks one byte back, so data has to be the whole buffer; a CR
    // that came with an earlier read still counts for its LF.
    for (size_t at = data.find('\n', from); at != std::string_view::npos; at = data.find('\n', at + 1))
        if (at == 0 || data[at - 1] != '\r')
            return true;
    return false;
}

bool parseLength(std::string_view text, size_t limit, size_t *value)
{
    // Nineteen digits at most: even 9999999999999999999 fits a 64-bit size_t, so the sum below
    // cannot wrap. Signs and inner blanks fail the digit test.
    if (text.empty() || text.size() > 19)
        return false;
    size_t result = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        result = result * 10 + size_t(c - '0');
    }
    *value = result;
    return result <= limit;
}

QString mebibytes(size_t bytes)
{
    return QString::number(double(bytes) / (1024.0 * 1024.0), 'g', 3);
}

} // namespace

// size stays 0, since a refused request has no end that could be passed to consume().
RequestReader::Outcome RequestReader::refuse(int status, QString text) const
{
    Outcome outcome;
    outcome.kind = Outcome::Kind::Refused;
    outcome.status = status;
    outcome.text = std::move(text);
    return outcome;
}

// want is what the body still lacks, or 0 while that is unknown. At least 4 KiB is asked for, so
// the read may also bring the start of a following request.
ConnectionIo::Status RequestReader::fill(Clock::time_point deadline, size_t want)
{
    // Small reads while the head is awaited, so a connection that trickles in costs little.
    return mIo.readSome(mPending, std::max<size_t>(want, 4 * 1024), deadline);
}

// Resumes at scan.at, so chunks already passed are not parsed again after each read. For
// "5\r\nhello\r\n0\r\n\r\n" scanned from 0, at moves to 10 past the first chunk, to 13 past the
// zero size line and to 15 past the closing empty line.
RequestReader::Need RequestReader::chunkedEnd(ChunkScan &scan) const
{
    const std::string_view data(mPending);
    for (;;) {
        const size_t lineEnd = data.find("\r\n", scan.at);
        // An unfinished size or trailer line may wait for more bytes only up to 1024; a longer one
        // is refused instead of being buffered up to the body limit.
        if (lineEnd == std::string_view::npos)
            return data.size() - scan.at > 1024 ? Need::Bad : Need::More;
        if (scan.inTrailers) {
            // Trailer fields, then the empty line that ends the body.
            const bool last = lineEnd == scan.at;
            scan.at = lineEnd + 2;
            if (last)
                return Need::Done;
            continue;
        }
        std::string_view sizeText = data.substr(scan.at, lineEnd - scan.at);
        // A chunk extension after ';' is ignored; without one, find gives npos and substr keeps
        // the whole text.
        sizeText = trimmed(sizeText.substr(0, sizeText.find(';')));
        // Eight hex digits stay below 2^32, so with a 64-bit size_t the offsets computed from
        // chunk cannot overflow.
        if (sizeText.empty() || sizeText.size() > 8)
            return Need::Bad;
        size_t chunk = 0;
        for (const char c : sizeText) {
            const unsigned char u = static_cast<unsigned char>(c);
            if (!std::isxdigit(u))
                return Need::Bad;
            // For example "1a" gives 1, then 1 * 16 + 10 = 26.
            chunk = chunk * 16 + size_t(std::isdigit(u) ? u - '0' : std::tolower(u) - 'a' + 10);
        }
        if (chunk == 0) {
            // The zero chunk has no data and no CRLF of its own, so the next line is already a
            // trailer or the final empty one.
            scan.inTrailers = true;
            scan.at = lineEnd + 2;
            continue;
        }
        // Only whole chunks are passed over, so a resumed scan starts at a size line again.
        if (data.size() < lineEnd + 2 + chunk + 2)
            return Need::More;
        // The CRLF after the data proves that the stated size matches what was sent; the length
        // check above keeps this substr within the buffer.
        if (data.substr(lineEnd + 2 + chunk, 2) != "\r\n")
            return Need::Bad;
        scan.at = lineEnd + 2 + chunk + 2;
    }
}

// If any byte after the head has arrived, the client is not waiting and nothing is sent.
void RequestReader::continueIfWaiting(size_t headEnd)
{
    // A client that asked to be told before it sends the body waits for this line.
    if (mPending.size() == headEnd) {
        static constexpr char line[] = "HTTP/1.1 100 Continue\r\n\r\n";
        mIo.writeAll(line, sizeof(line) - 1, mLimits.writeTimeoutMs);
    }
}

// The head is judged completely before any body byte is awaited, so a request refused for its
// framing or declared length costs no further reading.
RequestReader::Outcome RequestReader::next()
{
    // Blank lines between requests are allowed and skipped.
    const auto skipBlank = [this] {
        size_t blank = 0;
        while (blank + 1 < mPending.size() && mPending[blank] == '\r' && mPending[blank + 1] == '\n')
            blank += 2;
        mPending.erase(0, blank);
    };
    skipBlank();
    // Fixed once before the loop, so a client sending only blank lines cannot prolong its idle
    // time.
    const Clock::time_point idleDeadline = Clock::now() + std::chrono::milliseconds(mLimits.idleTimeoutMs);
    while (mPending.empty()) {
        // Timeout, close and failure all end as Closed without a reply, because no request has
        // begun that could be answered.
        if (fill(idleDeadline, 0) != ConnectionIo::Status::Ok)
            return Outcome{};
        skipBlank();
    }

    // Starts only when the first bytes are there and covers head and body together; a slow sender
    // gains no time with each read.
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(mLimits.requestTimeoutMs);
    const auto tooSlow = [this] {
        return refuse(408, QStringLiteral("A requisição não chegou completa em %1 s e foi descartada.\n"
                                          "Verifique a rede e tente novamente.")
                               .arg(mLimits.requestTimeoutMs / 1000.0));
    };
    const auto tooLarge = [this] {
        return refuse(413, QStringLiteral("A requisição excede o limite de %1 MiB do servidor de aplicação "
                                          "e foi recusada.\nReduza a seleção enviada numa só chamada.")
                               .arg(mebibytes(mLimits.maxBodyBytes)));
    };
    const auto headTooLarge = [this] {
        return refuse(431, QStringLiteral("O cabeçalho da requisição excede o limite do servidor de "
                                          "aplicação (%1 campos, %2 KiB) e foi recusado.\n"
                                          "Verifique o programa que fez a chamada.")
                               .arg(mLimits.maxHeaderLines)
                               .arg(mLimits.maxHeadBytes / 1024));
    };
    // Returns nothing when reading may go on, otherwise the outcome next() has to return: 408 on
    // timeout, or Closed when the connection ended in mid-request.
    const auto read = [&](size_t want) -> std::optional<Outcome> {
        switch (fill(deadline, want)) {
        case ConnectionIo::Status::Ok:
            return std::nullopt;
        case ConnectionIo::Status::Timeout:
            return tooSlow();
        case ConnectionIo::Status::Closed:
        case ConnectionIo::Status::Failed:
            break;
        }
        return Outcome{};
    };

    const auto malformed = [this](const char *what) {
        return refuse(400, QStringLiteral("Requisição malformada: %1.").arg(QString::fromUtf8(what)));
    };
    size_t headEnd = std::string::npos;
    size_t searched = 0;
    for (;;) {
        const size_t found = mPending.find("\r\n\r\n", searched);
        // Limits the line feed check to the head, since a body may hold bare LFs. While the end is
        // not found, everything read so far belongs to the head.
        const size_t scanEnd = found == std::string::npos ? mPending.size() : found + 4;
        if (hasBareLineFeed(std::string_view(mPending).substr(0, scanEnd), searched))
            return malformed("fim de linha sem CR no cabeçalho");
        if (found != std::string::npos) {
            headEnd = found + 4;
            break;
        }
        if (mPending.size() > mLimits.maxHeadBytes)
            return headTooLarge();
        // The four-byte terminator may be split between reads, so the last three bytes are
        // searched again: with 100 bytes buffered, the next search starts at 97.
        searched = mPending.size() < 3 ? 0 : mPending.size() - 3;
        if (auto stop = read(0))
            return *stop;
    }
    // The check in the loop sees only heads without an end; this one catches a head whose
    // terminator came in the same read that passed the limit.
    if (headEnd > mLimits.maxHeadBytes)
        return headTooLarge();
    // head and the views in framing point into mPending, so they must be used or copied before the
    // next read() changes it.
    const std::string_view head = std::string_view(mPending).substr(0, headEnd);
    const Framing framing = readFraming(head);
    if (framing.lines > mLimits.maxHeaderLines)
        return headTooLarge();
    if (framing.malformed)
        return malformed(framing.malformed);
    // The two fields could give two different ends for the same body, so neither is preferred.
    if (framing.hasTransferEncoding && framing.contentLengths > 0)
        return malformed("Content-Length e Transfer-Encoding na mesma requisição");
    Outcome outcome;
    {
        const std::string_view requestLine = head.substr(0, head.find("\r\n"));
        const size_t space = requestLine.find(' ');
        // When there is no first space, npos is passed on unchanged; npos + 1 would wrap to 0 and
        // search from the start.
        const size_t secondSpace = requestLine.find(' ', space == std::string_view::npos ? space : space + 1);
        if (space != std::string_view::npos && secondSpace != std::string_view::npos) {
            outcome.method = std::string(requestLine.substr(0, space));
            outcome.target = std::string(requestLine.substr(space + 1, secondSpace - space - 1));
        }
        // For "a, b" this takes "b", the address appended last; without a comma the whole value is
        // used.
        const size_t comma = framing.forwardedFor.rfind(',');
        outcome.forwardedFor = std::string(trimmed(
            comma == std::string_view::npos ? framing.forwardedFor : framing.forwardedFor.substr(comma + 1)));
    }

    // A request with neither framing field has no body and ends with its head.
    size_t end = headEnd;
    if (framing.hasTransferEncoding) {
        // Checked before 100 Continue is sent, so the client is not invited to send a body in an
        // encoding that is refused. A list such as "gzip, chunked" is refused as well.
        if (!sameName(framing.transferEncoding, "chunked"))
            return refuse(501, QStringLiteral("Transfer-Encoding \"%1\" não é aceito pelo servidor de "
                                              "aplicação; envie o corpo com Content-Length ou chunked.")
                                   .arg(QString::fromLatin1(framing.transferEncoding.data(),
                                                            qsizetype(framing.transferEncoding.size()))));
        if (framing.expectContinue)
            continueIfWaiting(headEnd);
        ChunkScan scan{headEnd, false};
        for (;;) {
            const Need need = chunkedEnd(scan);
            if (need == Need::Done) {
                end = scan.at;
                break;
            }
            if (need == Need::Bad)
                return refuse(400, QStringLiteral("Corpo chunked malformado na requisição."));
            // The limit counts raw bytes, size lines included. While the scan wants more,
            // everything after the head belongs to this body.
            if (mPending.size() - headEnd > mLimits.maxBodyBytes)
                return tooLarge();
            if (auto stop = read(0))
                return *stop;
        }
        // Needed for a body that ends in the very read that took it past the limit.
        if (end - headEnd > mLimits.maxBodyBytes)
            return tooLarge();
    } else if (framing.contentLengths > 0) {
        size_t length = 0;
        // Capping the length at half of size_t's range keeps headEnd + length from wrapping.
        if (framing.contentLength.empty() ||
            !parseLength(framing.contentLength, std::numeric_limits<size_t>::max() / 2, &length))
            return refuse(400, QStringLiteral("Content-Length inválido na requisição."));
        if (length > mLimits.maxBodyBytes)
            return tooLarge();
        end = headEnd + length;
        if (framing.expectContinue && mPending.size() < end)
            continueIfWaiting(headEnd);
        // Comes after the limit check, so a declared length cannot reserve more than the permitted
        // body plus the head.
        mPending.reserve(end);
        while (mPending.size() < end) {
            if (auto stop = read(end - mPending.size()))
                return *stop;
        }
    }
    outcome.kind = Outcome::Kind::Complete;
    // The size covers head and body as received; a chunked body is still in its chunked form.
    outcome.size = end;
    return outcome;
}

} // namespace xpl
