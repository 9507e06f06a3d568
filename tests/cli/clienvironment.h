#pragma once

#include "support/demoworld.h"

#include <QString>
#include <QStringList>

namespace xpl::test {

// What one run of xplexport left: its exit code and both output streams.
struct CliRun
{
    int exitCode = -1; // -1: crashed or killed after the time bound
    QString out;
    QString err;
};

// The demo world with the headless command to run in it; host.ini names the server's test user
// as the service user, with its password.
class CliEnvironment : public DemoWorld
{
public:
    CliEnvironment() : CliEnvironment(Options{}) {}
    explicit CliEnvironment(Options options) : DemoWorld(asService(std::move(options))) {}

    // Runs xplexport with --settings <host.ini> and the arguments (bounded time, killed after).
    CliRun run(const QStringList &arguments, const QStringList &environment = {}) const;
    // Runs xplexport exactly with these arguments and environment additions.
    static CliRun runRaw(const QStringList &arguments, const QStringList &environment = {});

private:
    static Options asService(Options options)
    {
        options.hostUser = HostUser::Service;
        return options;
    }
};

} // namespace xpl::test
