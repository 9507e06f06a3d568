#include "appserver/listapreco.h"

#include "appserver/priceselection.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"
#include "platform/dataset/packetquery.h"
#include "platform/dataset/rowstream.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>

namespace xpl {

namespace {

using wire::ArgKind;

// The reply's fields; column i of the query below fills field i. Widths and types follow the
// exchange table (db/u400_fields.csv).
QList<FieldDef> replyFields()
{
    return {
        packetField("CODIGENE", FieldType::String, 8),
        packetField("CODIMARC", FieldType::String, 8),
        packetField("COD2MARC", FieldType::String, 8),
        packetField("PESSOAFJ", FieldType::String, 1),
        packetField("CGCFORNE", FieldType::String, 14),
        packetField("REGIONAL", FieldType::String, 3),
        packetField("IVALIDAD", FieldType::Date),
        packetField("VALIDADE", FieldType::Date),
        packetField("PRECUNIT", FieldType::Float),
        packetField("PRECECON", FieldType::Float),
        packetField("PERCICMS", FieldType::Float),
        packetField("PERCREDU", FieldType::Float),
        packetField("PERCIPI", FieldType::Float),
        packetField("PERCDESC", FieldType::Float),
        packetField("TIPOFRET", FieldType::String, 1),
        packetField("DTULTATU", FieldType::Date),
        packetField("CNDPGTO1", FieldType::String, 3),
        packetField("CNDPGTO2", FieldType::String, 3),
        packetField("CNDPGTO3", FieldType::String, 3),
        packetField("CNDPGTO4", FieldType::String, 3),
        packetField("CNDPGTO5", FieldType::String, 3),
        packetField("CNDPGTO6", FieldType::String, 3),
        packetField("stErroFormPgto", FieldType::String, 1),
        packetField("NRCOLEPRECO", FieldType::Integer),
        packetField("NMPRODUTO", FieldType::String, 60),
        packetField("NMRAZSOCFORN", FieldType::String, 60),
    };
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
    "C.NRCOLEPRECO, PR.NMPRODUTO, F.NMRAZSOCFORN ";

// The tables and the join conditions; the count of the rows reads the same.
const char *const fromTables =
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
void setText(RowStreamWriter &writer, const QList<FieldDef> &fields, int index, const PacketQuery &query)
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

void setDate(RowStreamWriter &writer, int index, const PacketQuery &query)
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

void setNumber(RowStreamWriter &writer, const QList<FieldDef> &fields, int index, const PacketQuery &query)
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

void writeRow(RowStreamWriter &writer, const QList<FieldDef> &fields, const PacketQuery &query)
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

// The rows of one call, read in one read-only transaction so the count sent first and the rows
// sent after it see the same data. Ends the transaction when destroyed.
class ListaPrecoRows final : public RowSource
{
public:
    explicit ListaPrecoRows(QSqlDatabase database) : mDatabase(std::move(database)) {}
    ~ListaPrecoRows() override { finish(); }

    // Counts the rows and starts the query over them.
    void start(const QString &centralBranch, const PriceSelection &selection)
    {
        const QString from = QLatin1String(fromTables) + selection.conditions();
        if (!mDatabase.transaction())
            throw DatabaseFailure(mDatabase.lastError());
        mInTransaction = true;
        if (mDatabase.driverName() == QLatin1String("QPSQL"))
            run(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        {
            QSqlQuery count(mDatabase);
            count.setForwardOnly(true);
            if (!count.prepare(QStringLiteral("SELECT COUNT(*) ") + from))
                throw DatabaseFailure(count.lastError());
            count.addBindValue(centralBranch);
            selection.bind(count);
            if (!count.exec())
                throw DatabaseFailure(count.lastError());
            if (!count.next())
                throw DatabaseFailure(count.lastError());
            mCount = count.value(0).toLongLong();
            count.next(); // reads the result to its end, so the connection is free for the next one
        }
        mQuery = std::make_unique<PacketQuery>(mDatabase);
        if (!mQuery->prepare(listaPrecoSql(selection)))
            throw DatabaseFailure(mQuery->lastError());
        mQuery->addBindValue(centralBranch);
        selection.bind(*mQuery);
        if (!mQuery->exec())
            throw DatabaseFailure(mQuery->lastError());
    }

    qint64 count() const override { return mCount; }

    void write(RowStreamWriter &writer) override
    {
        const QList<FieldDef> fields = replyFields();
        writer.begin(fields);
        if (!mQuery)
            return;
        try {
            // Rows go straight from the cursor into the stream.
            while (mQuery->next())
                writeRow(writer, fields, *mQuery);
            if (mQuery->lastError().isValid())
                throw DatabaseFailure(mQuery->lastError());
        } catch (...) {
            finish(); // before the caller may close the connection
            throw;
        }
        finish();
    }

private:
    // Ends the query, then the transaction (read only: nothing to keep).
    void finish()
    {
        mQuery.reset(); // a statement still stepping would keep the transaction busy
        if (mInTransaction)
            mDatabase.rollback();
        mInTransaction = false;
    }

    void run(const QString &sql)
    {
        QSqlQuery query(mDatabase);
        if (!query.exec(sql))
            throw DatabaseFailure(query.lastError());
    }

    QSqlDatabase mDatabase;
    bool mInTransaction = false;
    qint64 mCount = 0;
    std::unique_ptr<PacketQuery> mQuery;
};

} // namespace

QString listaPrecoSql(const PriceSelection &selection)
{
    return QLatin1String(selectColumns) + QLatin1String(fromTables) + selection.conditions() +
           QStringLiteral(" ORDER BY R.CDREGIAO, R.NRSEQPRELIST, C.NRCOLEPRECO");
}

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

    auto rows = std::make_shared<ListaPrecoRows>(context.database());
    if (!selection.selectsNothing() && !centralBranch.isEmpty())
        rows->start(centralBranch, selection);
    return CallResult::stream(std::move(rows));
}

} // namespace xpl
