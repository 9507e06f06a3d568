/*
 * Sets process-wide kernel limits and signal handling, which hold for all threads from the call
 * on.
 */
#include "platform/core/processguard.h"

#include <csignal>
#include <sys/prctl.h>
#include <sys/resource.h>

namespace xpl {

void disableCoreDumps()
{
    const struct rlimit none = {0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

void ignoreFileSizeSignal()
{
    std::signal(SIGXFSZ, SIG_IGN);
}

} // namespace xpl
