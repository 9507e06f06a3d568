#include "host/base/dbgeral.h"

#include "platform/sql/database.h"
#include "platform/sql/databaselease.h"

#include <QSqlDatabase>

namespace xpl {

namespace {

const QString defaultName()
{
    return QString::fromLatin1(QSqlDatabase::defaultConnection);
}

} // namespace

TdtmDBGeral::TdtmDBGeral()
    : msgGeral({QString::fromUtf8("DirTmpErro|Não foi possível criar o diretório de trabalho temporário. "
                                  "Verifique se o diretório de trabalho nas configurações existe e permite "
                                  "gravação.")})
{
}

TdtmDBGeral &TdtmDBGeral::instance()
{
    static TdtmDBGeral module;
    return module;
}

void TdtmDBGeral::open(const DatabaseSettings &settings)
{
    close();
    // Opened once now, so wrong settings or an unreachable server are reported at the start, then
    // closed: each query opens it again for as long as it runs.
    openDatabase(settings, defaultName());
    provideOnDemand(defaultName(), settings);
}

void TdtmDBGeral::close()
{
    withdrawOnDemand(defaultName());
}

bool TdtmDBGeral::isOpen() const
{
    return isProvidedOnDemand(defaultName());
}

} // namespace xpl
