/*
 * Turns the rows of a data set into a pick dialog and the picked keys back into text.
 * PesquisaLista parses the current selection into keys, buildLookupRequest copies titles, columns
 * and rows into a request, and the dialog service answers with the picked keys or with nothing.
 */
#include "engine/selection/pesquisalista.h"

#include "platform/core/hosterror.h"

namespace xpl {

LookupRequest buildLookupRequest(DataSet &dataSet, const QString &keyField, const QString &caption,
                                 const QStringList &preselectedKeys)
{
    LookupRequest request;
    const qsizetype bar = caption.indexOf(QLatin1Char('|'));
    // "Lista|Vazia" has its bar at 5, giving the title "Lista" and the empty text "Vazia". Later
    // bars stay in the empty text.
    request.title = bar < 0 ? caption : caption.left(bar);
    request.emptyText = bar < 0 ? QString() : caption.mid(bar + 1);
    request.preselectedKeys = preselectedKeys;

    const QList<FieldDef> fields = dataSet.fieldDefs();
    bool anyLabel = false;
    for (const FieldDef &field : fields)
        anyLabel = anyLabel || !field.displayLabel.isEmpty();

    request.keyColumn = -1;
    for (const FieldDef &field : fields) {
        const bool isKey = field.name.compare(keyField, Qt::CaseInsensitive) == 0;
        // A field without a label (a marker column such as IDMARCADO) is the data set's own.
        if (anyLabel && field.displayLabel.isEmpty() && !isKey)
            continue;
        // The index counts the columns kept, not the fields, and is taken before the push. With
        // IDMARCADO skipped, NRSEQPRELIST is the second field but column 0.
        if (isKey)
            request.keyColumn = static_cast<int>(request.columns.size());
        request.columns.push_back(
            {field.name, field.displayLabel.isEmpty() ? field.name : field.displayLabel, field.displayWidth});
    }
    // Only an active data set is refused for a missing key; an inactive one yields a request
    // without rows.
    if (dataSet.isActive() && request.keyColumn < 0)
        throw HostError(
            QStringLiteral("A pesquisa \"%1\" não pode ser aberta: o campo chave %2 não existe nos "
                           "dados pesquisados.")
                .arg(request.title, keyField));
    if (request.keyColumn < 0)
        request.keyColumn = 0; // nothing to show: the lookup shows the empty-list text

    if (dataSet.isActive()) {
        for (dataSet.first(); !dataSet.eof(); dataSet.next()) {
            QStringList row;
            row.reserve(static_cast<qsizetype>(request.columns.size()));
            // Cells follow the order of the columns, so keyColumn finds the key in a row as well.
            for (const LookupColumn &column : request.columns)
                row << dataSet.fieldAsString(column.field);
            request.rows.push_back(std::move(row));
        }
        dataSet.first();
    }
    return request;
}

void PesquisaLista(DataSource &source, const QString &keyField, const QString &caption, bool uniqueOption,
                   QString &selection)
{
    Q_UNUSED(uniqueOption);
    DataSet *dataSet = source.dataSet();
    if (!dataSet)
        throw HostError(QStringLiteral("A pesquisa \"%1\" não pode ser aberta: não há dados ligados a ela.")
                            .arg(caption.section(QLatin1Char('|'), 0, 0)));
    const LookupRequest request = buildLookupRequest(*dataSet, keyField, caption, parseKeyList(selection));
    const std::optional<QStringList> picked = DialogService::instance().lookup(request);
    // The test is on the optional, not on the list: OK with no row marked gives an empty list and
    // clears the selection, while cancel leaves it alone.
    if (picked)
        selection = formatKeyList(*picked);
}

} // namespace xpl
