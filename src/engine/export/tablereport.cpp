#include "engine/export/tablereport.h"

#include "engine/exportcontext.h"
#include "host/base/dialogservice.h"
#include "platform/dbf/dbftable.h"

namespace xpl {

void recordTableWritten(ExportContext &ctx, const QString &path, int rows)
{
    ctx.exportResult.tables.push_back({path, rows});
    ctx.screen.tableWritten(path, rows);
}

void reportTableWritten(ExportContext &ctx, const DbfTable &table, const QString &path, int rows)
{
    recordTableWritten(ctx, path, rows);
    if (table.unmappedCount() == 0)
        return;
    constexpr int shown = 10;
    const QStringList notes = table.unmappedCharacters().mid(0, shown);
    QString text = QStringLiteral("A tabela %1 não comporta %2 caractere(s) na sua página de código; "
                                  "eles foram gravados como '?':\n%3")
                       .arg(path)
                       .arg(table.unmappedCount())
                       .arg(notes.join(QLatin1Char('\n')));
    if (table.unmappedCount() > notes.size())
        text += QStringLiteral("\n...");
    DialogService::instance().message(text, MessageType::Warning, MessageButton::Ok, 0);
}

} // namespace xpl
