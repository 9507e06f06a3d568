#pragma once

#include "appserver/connectionio.h"
#include "appserver/httplimits.h"

#include <QString>
#include <string>

namespace xpl {

// Reads one whole HTTP request (head and body, Content-Length or chunked) into memory before any
// worker sees it, holding it to the limits: a request too large, with too many headers, or too
// slow is refused here, so the HTTP library only ever parses a complete request of bounded size.
// Framing is strict: a bare LF, a folded or nameless header line, a malformed Content-Length, or
// Content-Length beside Transfer-Encoding is refused (400), and a refusal closes the connection,
// so no byte after a doubtful framing is ever read as a request of its own.
class RequestReader
{
public:
    RequestReader(ConnectionIo &io, const HttpLimits &limits) : mIo(io), mLimits(limits) {}

    struct Outcome
    {
        enum class Kind
        {
            Complete, // the request is the first `size` bytes of pending()
            Closed,   // the connection ended (or stayed idle) before a request began
            Refused,  // answer status with text and close
        };
        Kind kind = Kind::Closed;
        size_t size = 0;
        // Complete: the request line's method and target, and the last address of the last
        // X-Forwarded-For field (empty without one).
        std::string method;
        std::string target;
        std::string forwardedFor;
        int status = 0;
        QString text;
    };

    // Waits up to the idle time for a request to begin and up to the request time for the rest.
    Outcome next();
    // The bytes read so far: the request next() returned, then whatever followed it.
    const std::string &pending() const { return mPending; }
    // Drops the request next() returned; what followed it stays for the next call.
    void consume(size_t size) { mPending.erase(0, size); }

private:
    enum class Need
    {
        More,
        Done,
        Bad,
    };
    Outcome refuse(int status, QString text) const;
    ConnectionIo::Status fill(ConnectionIo::Clock::time_point deadline, size_t want);
    // Where a chunked body scan stands: at a chunk-size line, or among the trailer fields.
    struct ChunkScan
    {
        size_t at;
        bool inTrailers;
    };
    // Moves scan over the chunks that have arrived whole; Done with scan.at past the body's end.
    Need chunkedEnd(ChunkScan &scan) const;
    void continueIfWaiting(size_t headEnd);

    ConnectionIo &mIo;
    const HttpLimits &mLimits;
    std::string mPending;
};

} // namespace xpl
