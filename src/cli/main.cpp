// xplexport: the price-list export without a window, for scheduled runs.
#include "cli/headlessexport.h"
#include "platform/core/translations.h"

#include <QCoreApplication>
#include <cstdio>
#include <unistd.h>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("xplexport"));
    xpl::installQtTranslations(app);
    QStringList arguments = QCoreApplication::arguments();
    arguments.removeFirst();
    return xpl::runHeadlessExport(arguments, stdout, stderr, isatty(STDOUT_FILENO) == 1);
}
