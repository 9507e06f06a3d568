// maketemplate <fields.csv> <output.dbf>: writes the empty dBase III template the export copies
// and fills (language driver 0x02, code page 850, as the branches' DOS systems read it).

#include "platform/core/hosterror.h"
#include "platform/dbf/dbfstructure.h"
#include "platform/dbf/dbftable.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

// Exit codes: 0 when the template was written or help or version was shown, 1 when reading the
// list or creating the table throws a HostError, 2 for a wrong number of arguments.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    const char *usage = "uso: maketemplate <campos.csv> <saida.dbf>\n"
                        "Grava a tabela modelo vazia U400.dbf com os campos da lista CSV.\n"
                        "  -h, --help     mostra esta ajuda\n"
                        "  -v, --version  mostra a versão\n";
    if (args.size() == 2 && (args.at(1) == QLatin1String("--help") || args.at(1) == QLatin1String("-h"))) {
        std::fputs(usage, stdout);
        return 0;
    }
    if (args.size() == 2 && (args.at(1) == QLatin1String("--version") || args.at(1) == QLatin1String("-v"))) {
        // XPL_VERSION has to be a string literal macro, since it is joined to the text at compile
        // time.
        std::puts("maketemplate " XPL_VERSION);
        return 0;
    }
    // The program name counts as the first argument, so two paths make a size of 3.
    if (args.size() != 3) {
        std::fputs(usage, stderr);
        return 2;
    }
    try {
        const QList<xpl::DbfFieldDef> fields = xpl::readDbfFieldList(args.at(1));
        xpl::DbfTable::createEmpty(args.at(2), fields, 0x02);
        // The list size is a qsizetype, whose width depends on the platform; the cast makes it
        // match %lld.
        std::printf("%s: %lld campos\n", qUtf8Printable(args.at(2)), static_cast<long long>(fields.size()));
    } catch (const xpl::HostError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
