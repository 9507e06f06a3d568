// maketemplate <fields.csv> <output.dbf>: writes the empty dBase III template the export copies
// and fills (language driver 0x02, code page 850, as the branches' DOS systems read it).

#include "platform/core/hosterror.h"
#include "platform/dbf/dbfstructure.h"
#include "platform/dbf/dbftable.h"

#include <QCoreApplication>
#include <QStringList>
#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 3) {
        std::fputs("uso: maketemplate <campos.csv> <saida.dbf>\n", stderr);
        return 2;
    }
    try {
        const QList<xpl::DbfFieldDef> fields = xpl::readDbfFieldList(args.at(1));
        xpl::DbfTable::createEmpty(args.at(2), fields, 0x02);
        std::printf("%s: %lld campos\n", qUtf8Printable(args.at(2)), static_cast<long long>(fields.size()));
    } catch (const xpl::HostError &error) {
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
