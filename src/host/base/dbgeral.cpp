#include "host/base/dbgeral.h"

#include "platform/sql/database.h"

#include <QSqlDatabase>

namespace xpl {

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
    openDatabase(settings, QString::fromLatin1(QSqlDatabase::defaultConnection));
}

void TdtmDBGeral::close()
{
    const QString name = QString::fromLatin1(QSqlDatabase::defaultConnection);
    if (QSqlDatabase::contains(name)) {
        {
            QSqlDatabase db = QSqlDatabase::database(name, false);
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
    }
}

bool TdtmDBGeral::isOpen() const
{
    return QSqlDatabase::database(QString::fromLatin1(QSqlDatabase::defaultConnection), false).isOpen();
}

} // namespace xpl
