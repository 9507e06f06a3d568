#pragma once

#include <QString>
#include <memory>

namespace xpl {

class ModuleRegistry;
class ServerLog;
class ThreadDatabase;
struct AppServerSettings;

// The HTTP side of the application server: GET /ping and POST /call/<server>/<method>
// (protocol in src/platform/net/protocol.md), served by a pool of worker threads.
class AppHttpServer
{
public:
    AppHttpServer(const AppServerSettings &settings, const ModuleRegistry &registry, ThreadDatabase &database,
                  ServerLog &log);
    ~AppHttpServer();
    AppHttpServer(const AppHttpServer &) = delete;
    AppHttpServer &operator=(const AppHttpServer &) = delete;

    // Binds the listening socket (port 0: any free port) and returns the bound port;
    // HostError naming address, port and the reason when it cannot.
    int bind(const QString &address, int port);
    // Serves until stop(); returns false when the listener failed.
    bool listen();
    // Stops taking connections; listen() returns once the calls in flight have been answered.
    // Safe from another thread.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> mImpl;
};

} // namespace xpl
