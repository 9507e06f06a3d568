#include "appserver/listapreco.h"

#include "appserver/priceselection.h"
#include "platform/contract/exchangefields.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"
#include "platform/dataset/datapacketwriter.h"
#include "platform/dataset/packetquery.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace xpl {

namespace {

using wire::ArgKind;

// The reply's fields; column i of the query below fills field i. The direct export's fields of
// the exchange table first, then what the client lists for a rejected row.
QList<FieldDef> replyFields()
{
    QList<FieldDef> fields;
    for (const ExchangeField &field : directExportFields())
        fields.append(packetFieldOf(field));
    fields << packetField("stErroFormPgto", FieldType::String, 1)
           << packetField("NRCOLEPRECO", FieldType::Integer)
           << packetField("NMPRODUTO", FieldType::String, 60)
           << packetField("NMRAZSOCFORN", FieldType::String, 60);
    return fields;
}

// The columns, in the order of replyFields(). A region's own validity replaces the list's.
// The CROSS JOINs keep the loops in the order of the ORDER BY: the regions' index
// (CDREGIAO, NRSEQPRELIST), each list by its key, its prices by the list's index (in SQLite
// ordered by NRCOLEPRECO, the row key). So rows come out already sorted, one at a time, with no
// sort of the whole result, and prices of lists outside the period or branch are never read.
const char *const selectColumns =
    "SELECT C.CDPRODUTO, PR.CDMARCA, PR.CDMARCA2, F.IDPESSOA, F.NRCGCCPF, R.CDREGIAO, "
    "COALESCE(R.DTINIVALREG, P.DTINIVALLIST), COALESCE(R.DTFINVALREG, P.DTFINVALLIST), "
    "C.VRPRECUNIT, C.VRPRECECON, C.PCICMS, C.PCREDUCAO, C.PCIPI, C.PCDESCONTO, C.IDTIPOFRETE, C.DTULTATU, "
    "G1.CDFORMAPGTODOS, G2.CDFORMAPGTODOS, G3.CDFORMAPGTODOS, "
    "G4.CDFORMAPGTODOS, G5.CDFORMAPGTODOS, G6.CDFORMAPGTODOS, "
    "CASE WHEN (C.CDFORMAPGTO1 IS NOT NULL AND G1.CDFORMAPGTODOS IS NULL) "
    "OR (C.CDFORMAPGTO2 IS NOT NULL AND G2.CDFORMAPGTODOS IS NULL) "
    "OR (C.CDFORMAPGTO3 IS NOT NULL AND G3.CDFORMAPGTODOS IS NULL) "
    "OR (C.CDFORMAPGTO4 IS NOT NULL AND G4.CDFORMAPGTODOS IS NULL) "
    "OR (C.CDFORMAPGTO5 IS NOT NULL AND G5.CDFORMAPGTODOS IS NULL) "
    "OR (C.CDFORMAPGTO6 IS NOT NULL AND G6.CDFORMAPGTODOS IS NULL) THEN '1' ELSE '0' END, "
    "C.NRCOLEPRECO, PR.NMPRODUTO, F.NMRAZSOCFORN "
    "FROM PRELISTAREGIAO R "
    "CROSS JOIN PRELISTA P "
    "CROSS JOIN COLETAPRECO C "
    "JOIN PRODUTO PR ON PR.CDPRODUTO = C.CDPRODUTO "
    "JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED "
    "LEFT JOIN FORMAPGTO G1 ON G1.CDFORMAPGTO = C.CDFORMAPGTO1 "
    "LEFT JOIN FORMAPGTO G2 ON G2.CDFORMAPGTO = C.CDFORMAPGTO2 "
    "LEFT JOIN FORMAPGTO G3 ON G3.CDFORMAPGTO = C.CDFORMAPGTO3 "
    "LEFT JOIN FORMAPGTO G4 ON G4.CDFORMAPGTO = C.CDFORMAPGTO4 "
    "LEFT JOIN FORMAPGTO G5 ON G5.CDFORMAPGTO = C.CDFORMAPGTO5 "
    "LEFT JOIN FORMAPGTO G6 ON G6.CDFORMAPGTO = C.CDFORMAPGTO6 "
    "WHERE P.NRSEQPRELIST = R.NRSEQPRELIST AND C.NRSEQPRELIST = R.NRSEQPRELIST AND P.CDFILIAL = ?";

// A string column cut to the field's width (in UTF-16 units, as QStringView::left counts).
void setText(DataPacketWriter &writer, const QList<FieldDef> &fields, int index, const PacketQuery &query)
{
    const int width = fields[index].size;
    std::string_view ascii;
    if (query.asciiText(index, ascii)) { // one byte per unit
        writer.setString(index, width > 0 ? ascii.substr(0, std::size_t(width)) : ascii);
        return;
    }
    const QString text = query.value(index).toString();
    writer.setString(index, width > 0 ? QStringView(text).left(width) : QStringView(text));
}

void setDate(DataPacketWriter &writer, int index, const PacketQuery &query)
{
    // Text already in the packet's date form is the date dateOf() reads from it.
    std::string_view text;
    QDate date;
    if (query.asciiText(index, text) && packet::parseDate(text, date)) {
        writer.setCanonical(index, text);
        return;
    }
    writer.setDate(index, dateOf(query.value(index)));
}

void setNumber(DataPacketWriter &writer, const QList<FieldDef> &fields, int index, const PacketQuery &query)
{
    double number = 0;
    if (query.number(index, number)) {
        writer.setFloat(index, number);
        return;
    }
    const QVariant value = query.value(index);
    bool ok = false;
    number = value.toDouble(&ok);
    if (!ok)
        throw DatabaseFailure(QStringLiteral("valor \"%1\" não numérico na coluna %2")
                                  .arg(value.toString().left(40), fields[index].name));
    writer.setFloat(index, number);
}

void writeRow(DataPacketWriter &writer, const QList<FieldDef> &fields, const PacketQuery &query)
{
    writer.beginRow();
    for (int i = 0; i < fields.size(); ++i) {
        if (query.isNull(i))
            continue;
        switch (fields[i].type) {
        case FieldType::Date:
            setDate(writer, i, query);
            break;
        case FieldType::Float:
            setNumber(writer, fields, i, query);
            break;
        case FieldType::Integer: {
            qint64 number = 0;
            writer.setInteger(i, query.integer(i, number) ? number : query.value(i).toLongLong());
            break;
        }
        default:
            setText(writer, fields, i, query);
            break;
        }
    }
    writer.endRow();
}

} // namespace

QList<wire::ArgKind> listaPrecoArgKinds()
{
    return {ArgKind::String, ArgKind::String, ArgKind::Date,  ArgKind::Date,
            ArgKind::String, ArgKind::String, ArgKind::String};
}

CallResult getListaPreco(CallContext &context, QList<wire::Arg> &args)
{
    const QString centralBranch = args[1].text;
    const PriceSelection selection =
        PriceSelection::read(QStringLiteral("Método GetListaPreco: "), &args[0].text, args[5].text,
                             args[6].text, args[2].date, args[3].date);

    const QList<FieldDef> fields = replyFields();
    ByteArraySink sink;
    DataPacketWriter writer(sink);
    writer.begin(fields);
    if (!selection.selectsNothing() && !centralBranch.isEmpty()) {
        const QString sql = QLatin1String(selectColumns) + selection.conditions() +
                            QStringLiteral(" ORDER BY R.CDREGIAO, R.NRSEQPRELIST, C.NRCOLEPRECO");
        PacketQuery query(context.database());
        if (!query.prepare(sql))
            throw DatabaseFailure(query.lastError());
        query.addBindValue(centralBranch);
        selection.bind(query);
        if (!query.exec())
            throw DatabaseFailure(query.lastError());
        // Rows go straight from the cursor into the packet.
        while (query.next())
            writeRow(writer, fields, query);
        if (query.lastError().isValid())
            throw DatabaseFailure(query.lastError());
    }
    writer.end();
    return CallResult::packet(std::move(sink.data()));
}

} // namespace xpl
