#pragma once

// An HTTP server on a free loopback port for tests of the server connection: it answers the
// connect check and hands every call to the test. Header-only; its users link httplib.

#include "platform/contract/servercalls.h"

#include <chrono>
#include <functional>
#include <httplib.h>
#include <thread>

namespace xpl::test {

// Bounded wait for a server thread to enter its accept loop.
inline void waitUntilRunning(const httplib::Server &server)
{
    for (int i = 0; i < 500 && !server.is_running(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
}

// Runs in its own thread until destroyed; onCall answers every POST /call/<module>/<method>.
class LoopbackServer
{
public:
    using Handler = std::function<void(const httplib::Request &, httplib::Response &)>;

    explicit LoopbackServer(Handler onCall)
    {
        mServer.Get(calls::connectCheckPath, [](const httplib::Request &, httplib::Response &res) {
            res.set_content("pong", "text/plain");
        });
        mServer.Post(R"(/call/([^/]+)/([^/]+))", std::move(onCall));
        mPort = mServer.bind_to_any_port("127.0.0.1");
        mThread = std::thread([this] { mServer.listen_after_bind(); });
        waitUntilRunning(mServer);
    }
    ~LoopbackServer()
    {
        mServer.stop();
        mThread.join();
    }
    LoopbackServer(const LoopbackServer &) = delete;
    LoopbackServer &operator=(const LoopbackServer &) = delete;

    int port() const { return mPort; }

private:
    httplib::Server mServer;
    int mPort = -1;
    std::thread mThread;
};

} // namespace xpl::test
