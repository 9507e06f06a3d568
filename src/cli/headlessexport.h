#pragma once

#include <QStringList>
#include <cstdio>

namespace xpl {

// The headless export from its arguments (without the program name) to its exit code
// (cli/exitcode.h): reads the host client's settings, opens the general database and the
// application-server connection, loads the general parameters and the remembered folder like
// the screen's first activation, refuses codes the database does not hold, then runs the
// screen's export command. Progress and the summary go to out, messages to errors;
// interactive draws a progress bar instead of lines. Needs a QCoreApplication.
int runHeadlessExport(const QStringList &arguments, std::FILE *out, std::FILE *errors, bool interactive);

} // namespace xpl
