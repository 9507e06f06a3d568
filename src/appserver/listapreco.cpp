#include "appserver/listapreco.h"

#include "appserver/priceselection.h"
#include "platform/contract/exchangefields.h"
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

// The reply's fields: the direct export's fields of the exchange table first, then what the
// client lists for a rejected row. Columns 0-15 of the query below fill fields 0-15; columns
// 16-21, the payment terms, become the DOS codes CNDPGTO1-6 and the flag stErroFormPgto (field 22)
// through PaymentTerms; columns 22-24 fill fields 23-25.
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
    "C.CDFORMAPGTO1, C.CDFORMAPGTO2, C.CDFORMAPGTO3, C.CDFORMAPGTO4, C.CDFORMAPGTO5, C.CDFORMAPGTO6, "
    "C.NRCOLEPRECO, PR.NMPRODUTO, F.NMRAZSOCFORN ";

// The tables and the join conditions; the count of the rows reads the same.
const char *const fromTables =
    "FROM PRELISTAREGIAO R "
    "CROSS JOIN PRELISTA P "
    "CROSS JOIN COLETAPRECO C "
    "JOIN PRODUTO PR ON PR.CDPRODUTO = C.CDPRODUTO "
    "JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED "
    "WHERE P.NRSEQPRELIST = R.NRSEQPRELIST AND C.NRSEQPRELIST = R.NRSEQPRELIST AND P.CDFILIAL = ?";

constexpr int kFirstTermColumn = listaPrecoFirstTermColumn; // fields 16-21 too
constexpr int kFlagField = 22;

// A string column cut to the field's width (in UTF-16 units, as QStringView::left counts).
void setText(RowStreamWriter &writer, const FieldDef &def, int field, int column, const PacketQuery &query)
{
    const int width = def.size;
    std::string_view ascii;
    if (query.asciiText(column, ascii)) { // one byte per unit
        writer.setString(field, width > 0 ? ascii.substr(0, std::size_t(width)) : ascii);
        return;
    }
    const QString text = query.value(column).toString();
    writer.setString(field, width > 0 ? QStringView(text).left(width) : QStringView(text));
}

void setDate(RowStreamWriter &writer, int field, int column, const PacketQuery &query)
{
    // Text already in the packet's date form is the date dateOf() reads from it.
    std::string_view text;
    int year = 0, month = 0, day = 0;
    if (query.asciiText(column, text) && packet::parseDate(text, year, month, day)) {
        writer.setCanonical(field, text);
        return;
    }
    writer.setDate(field, dateOf(query.value(column)));
}

void setNumber(RowStreamWriter &writer, const FieldDef &def, int field, int column, const PacketQuery &query)
{
    double number = 0;
    if (query.number(column, number)) {
        writer.setFloat(field, number);
        return;
    }
    const QVariant value = query.value(column);
    bool ok = false;
    number = value.toDouble(&ok);
    if (!ok)
        throw DatabaseFailure(QStringLiteral("valor \"%1\" não numérico na coluna %2")
                                  .arg(value.toString().left(40), def.name));
    writer.setFloat(field, number);
}

void setValue(RowStreamWriter &writer, const FieldDef &def, int field, int column, const PacketQuery &query)
{
    if (query.isNull(column))
        return;
    switch (def.type) {
    case FieldType::Date:
        setDate(writer, field, column, query);
        break;
    case FieldType::Float:
        setNumber(writer, def, field, column, query);
        break;
    case FieldType::Integer: {
        qint64 number = 0;
        writer.setInteger(field, query.integer(column, number) ? number : query.value(column).toLongLong());
        break;
    }
    default:
        setText(writer, def, field, column, query);
        break;
    }
}

// A payment-term column's code as bytes; false for null.
bool termCode(const PacketQuery &query, int column, std::string &owned, std::string_view &code)
{
    if (query.isNull(column))
        return false;
    if (!query.asciiText(column, code)) {
        owned = query.value(column).toString().toStdString();
        code = owned;
    }
    return true;
}

void writeRow(RowStreamWriter &writer, const QList<FieldDef> &fields, const PaymentTerms &terms,
              const PacketQuery &query)
{
    writer.beginRow();
    for (int i = 0; i < kFirstTermColumn; ++i)
        setValue(writer, fields[i], i, i, query);
    // A term with no DOS code (unknown, or known without one) leaves its CNDPGTO null and marks the row.
    bool unmapped = false;
    std::string owned;
    for (int i = 0; i < listaPrecoTermCount; ++i) {
        const int column = kFirstTermColumn + i;
        std::string_view code;
        if (!termCode(query, column, owned, code))
            continue;
        if (const std::string *dos = terms.dosCode(code))
            writer.setString(column, std::string_view(*dos));
        else
            unmapped = true;
    }
    writer.setString(kFlagField, std::string_view(unmapped ? "1" : "0"));
    for (int i = kFlagField + 1; i < fields.size(); ++i)
        setValue(writer, fields[i], i, i - 1, query);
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
        {
            QSqlQuery terms(mDatabase);
            terms.setForwardOnly(true);
            if (!terms.exec(QStringLiteral("SELECT CDFORMAPGTO, CDFORMAPGTODOS FROM FORMAPGTO")))
                throw DatabaseFailure(terms.lastError());
            // The DOS codes already cut to the width of CNDPGTO1-6.
            const int width = replyFields().at(kFirstTermColumn).size;
            while (terms.next()) {
                std::optional<std::string> dos;
                if (!terms.value(1).isNull())
                    dos = terms.value(1).toString().left(width).toStdString();
                mTerms.add(terms.value(0).toString().toStdString(), std::move(dos));
            }
            if (terms.lastError().isValid())
                throw DatabaseFailure(terms.lastError());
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
                writeRow(writer, fields, mTerms, *mQuery);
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
    PaymentTerms mTerms;
    std::unique_ptr<PacketQuery> mQuery;
};

} // namespace

void PaymentTerms::add(std::string code, std::optional<std::string> dosCode)
{
    mCodes.insert_or_assign(std::move(code), std::move(dosCode));
}

const std::string *PaymentTerms::dosCode(std::string_view code) const
{
    const auto found = mCodes.find(code);
    return found == mCodes.end() || !found->second ? nullptr : &*found->second;
}

QString listaPrecoSql(const PriceSelection &selection)
{
    return QLatin1String(selectColumns) + QLatin1String(fromTables) + selection.conditions() +
           QStringLiteral(" ORDER BY R.CDREGIAO, R.NRSEQPRELIST, C.NRCOLEPRECO");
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
