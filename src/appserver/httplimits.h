#pragma once

#include <cstddef>

namespace xpl {

// What one connection may send and how long it may take. The sizes are fixed: call arguments are
// short key lists and dates, so a request far larger than these is not a call. The times come
// from [Server] in the settings.
struct HttpLimits
{
    size_t maxHeadBytes = 64 * 1024;        // request line and headers together
    size_t maxHeaderLines = 100;            // header fields
    size_t maxBodyBytes = 1024 * 1024;      // the body as sent, chunk framing included
    int requestTimeoutMs = 30'000;          // a request must arrive whole this long after its first byte
    int idleTimeoutMs = 30'000;             // wait for the next request on an open connection
    int writeTimeoutMs = 30'000;            // a reply write that makes no progress this long is dropped
    size_t maxRequestsPerConnection = 1000; // then the connection is closed and opened again
};

} // namespace xpl
