/*
 * Records a finished table with the run and then, if its writer had to alter characters, shows one
 * warning. Each kind of alteration contributes its own part, built from a count and sample notes
 * kept by the table, and both parts share a single dialog.
 */
#include "engine/export/tablereport.h"

#include "engine/exportrun.h"
#include "host/base/dialogservice.h"
#include "platform/dbf/dbftable.h"

namespace xpl {

namespace {

// One part of the warning: what happened, then the first notes.
QString notesPart(const QString &what, const QStringList &allNotes, qint64 count)
{
    constexpr int shown = 10;
    const QStringList notes = allNotes.mid(0, shown);
    QString text = what + QStringLiteral(":\n") + notes.join(QLatin1Char('\n'));
    // Compares with the full count, not with the list's length, so the dots appear whenever notes
    // are left out: with a count of 25 and 10 notes shown, they follow the tenth.
    if (count > notes.size())
        text += QStringLiteral("\n...");
    return text;
}

} // namespace

void reportTableWritten(const ExportRun &run, const DbfTable &table, const QString &path, int rows)
{
    // Comes before the warning, so the table is already in the result while the dialog is open,
    // and also when there is nothing to warn about.
    run.tableWritten(path, rows);
    QStringList parts;
    if (table.unmappedCount() > 0)
        parts << notesPart(QStringLiteral("A tabela %1 não comporta %2 caractere(s) na sua página de código; "
                                          "eles foram gravados como '?'")
                               .arg(path)
                               .arg(table.unmappedCount()),
                           table.unmappedCharacters(), table.unmappedCount());
    if (table.controlCount() > 0)
        parts << notesPart(
            QStringLiteral("A tabela %1 recebeu %2 caractere(s) de controle (como tabulação, "
                           "quebra de linha ou ESC) em textos; eles foram gravados como espaço")
                .arg(path)
                .arg(table.controlCount()),
            table.controlCharacters(), table.controlCount());
    if (parts.isEmpty())
        return;
    DialogService::instance().message(parts.join(QStringLiteral("\n\n")), MessageType::Warning,
                                      MessageButton::Ok, 0);
}

} // namespace xpl
