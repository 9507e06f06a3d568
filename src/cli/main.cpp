// xplexport: the price-list export without a window, for scheduled runs.
#include "cli/headlessexport.h"
#include "cli/interruption.h"
#include "platform/core/processguard.h"
#include "platform/core/translations.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    // The settings hold the database password: no core dump of this process.
    xpl::disableCoreDumps();
    xpl::ignoreFileSizeSignal();
    const xpl::InterruptWatcher interrupts; // before any other thread exists
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xplexport"));
    xpl::installQtTranslations(app);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return xpl::runHeadlessExport(arguments, stdout, stderr, isatty(STDOUT_FILENO) == 1);
}
