#pragma once

namespace xpl {

// For programs that hold passwords (database, FTP, sign-in) in memory: no core dump is written
// and the process cannot be read through ptrace or /proc by other processes of the same user
// (prctl PR_SET_DUMPABLE 0, RLIMIT_CORE 0). Call first thing in main().
void disableCoreDumps();

// A write past the file-size limit (ulimit -f) fails with EFBIG, reported as a failed write,
// instead of killing the process with SIGXFSZ in the middle of a table.
void ignoreFileSizeSignal();

} // namespace xpl
