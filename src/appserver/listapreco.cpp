#include "appserver/listapreco.h"

#include "appserver/priceselection.h"
#include "appserver/replybuffer.h"
#include "platform/contract/exchangefields.h"
#include "platform/core/asciitext.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"
#include "platform/dataset/packetquery.h"
#include "platform/dataset/rowstream.h"
#include "platform/sql/pgcopyrows.h"
#include "platform/sql/pgdriver.h"

#include <QSqlDatabase>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlQuery>
#include <QVariant>
#include <algorithm>
#include <array>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <mutex>
#include <sqlite3.h>
#include <thread>
#include <unordered_map>
#include <vector>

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
const char *const selectColumns =
    "SELECT C.CDPRODUTO, PR.CDMARCA, PR.CDMARCA2, F.IDPESSOA, F.NRCGCCPF, R.CDREGIAO, "
    "COALESCE(R.DTINIVALREG, P.DTINIVALLIST), COALESCE(R.DTFINVALREG, P.DTFINVALLIST), "
    "C.VRPRECUNIT, C.VRPRECECON, C.PCICMS, C.PCREDUCAO, C.PCIPI, C.PCDESCONTO, C.IDTIPOFRETE, C.DTULTATU, "
    "C.CDFORMAPGTO1, C.CDFORMAPGTO2, C.CDFORMAPGTO3, C.CDFORMAPGTO4, C.CDFORMAPGTO5, C.CDFORMAPGTO6, "
    "C.NRCOLEPRECO, PR.NMPRODUTO, F.NMRAZSOCFORN ";

// The price tables, and the joins that bring each price's product and supplier. The CROSS JOINs
// keep the loops in the order of the ORDER BY: the regions' index (CDREGIAO, NRSEQPRELIST), each
// list by its key, its prices by the list's index.
const char *const priceTables = "FROM PRELISTAREGIAO R "
                                "CROSS JOIN PRELISTA P "
                                "CROSS JOIN COLETAPRECO C ";
const char *const referenceJoins = "JOIN PRODUTO PR ON PR.CDPRODUTO = C.CDPRODUTO "
                                   "JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED ";

// The prices of the lists the central branch (the one placeholder) owns, in every region of
// theirs; the selection's conditions follow.
QByteArray selectionFrom(bool withReferences)
{
    return QByteArray(priceTables) + (withReferences ? referenceJoins : "") +
           "WHERE P.NRSEQPRELIST = R.NRSEQPRELIST AND C.NRSEQPRELIST = R.NRSEQPRELIST AND P.CDFILIAL = ?";
}

// PostgreSQL counts the prices of the pairs without reading their products and suppliers: the
// foreign keys on COLETAPRECO (NOT NULL, always enforced there) give every price both, so the
// joins cannot drop a row, and the count reads the list's index alone.
QByteArray countSql(bool postgres)
{
    return "SELECT COUNT(*) " + selectionFrom(!postgres);
}

// The region and list pairs of the selection, in the reply's order. The rows are read pair by
// pair, each pair's prices in NRCOLEPRECO order straight from the list's index
// (IX_COLETAPRECO_LISTA: NRSEQPRELIST, then NRCOLEPRECO), so no database sorts the rows: one
// statement over every pair would leave PostgreSQL to sort each pair's prices (a nested loop
// does not carry its inner side's order), spilling a large list to disk before the first row.
const char *const selectPairs = "SELECT R.CDREGIAO, R.NRSEQPRELIST "
                                "FROM PRELISTAREGIAO R "
                                "CROSS JOIN PRELISTA P "
                                "WHERE P.NRSEQPRELIST = R.NRSEQPRELIST AND P.CDFILIAL = ?";

// One pair's prices in key order, the region and the list given as SQL text (placeholders, or
// literals where the statement takes no bound values).
QByteArray pairWhere(const QByteArray &region, const QByteArray &list)
{
    return "WHERE R.CDREGIAO = " + region + " AND R.NRSEQPRELIST = " + list +
           " AND P.NRSEQPRELIST = R.NRSEQPRELIST AND C.NRSEQPRELIST = R.NRSEQPRELIST ORDER BY C.NRCOLEPRECO";
}

// One pair's rows, in the columns of selectColumns.
QByteArray pairRowsSql(const QByteArray &region, const QByteArray &list)
{
    return QByteArray(selectColumns) + priceTables + referenceJoins + pairWhere(region, list);
}

// One pair's prices alone, for PostgreSQL with the products and suppliers held by the server
// (see ListaPrecoRows::loadReferences): columns 0-1 the product and supplier codes, 2-12 fields
// 5-15, 13-18 the payment terms, 19 NRCOLEPRECO.
QByteArray pairPricesSql(const QByteArray &region, const QByteArray &list)
{
    return "SELECT C.CDPRODUTO, C.CDFORNECED, R.CDREGIAO, COALESCE(R.DTINIVALREG, P.DTINIVALLIST), "
           "COALESCE(R.DTFINVALREG, P.DTFINVALLIST), C.VRPRECUNIT, C.VRPRECECON, C.PCICMS, C.PCREDUCAO, "
           "C.PCIPI, C.PCDESCONTO, C.IDTIPOFRETE, C.DTULTATU, C.CDFORMAPGTO1, C.CDFORMAPGTO2, "
           "C.CDFORMAPGTO3, C.CDFORMAPGTO4, C.CDFORMAPGTO5, C.CDFORMAPGTO6, C.NRCOLEPRECO " +
           QByteArray(priceTables) + pairWhere(region, list);
}

// What a price row takes from its product (fields 1-2 and 24) or its supplier (fields 3-4 and
// 25), already encoded as the row frame carries it.
struct Reference
{
    std::string codes; // fields 1-2, or 3-4
    std::string name;  // field 24, or 25
};
struct TextHash
{
    using is_transparent = void;
    std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
};
using References = std::unordered_map<std::string, Reference, TextHash, std::equal_to<>>;

constexpr int kFirstTermColumn = listaPrecoFirstTermColumn; // fields 16-21 too
// The products and suppliers that the server joins itself are at most so many (their copies
// stay a few MB per call); see listaPrecoPricesPerReference.
constexpr qint64 kMaxReferences = 100000;
constexpr int kFlagField = 22;

// A date text of the form YYYY-MM-DD naming a real day (years 1-9999): the packet's date form, as
// packet::parseDate reads it, without a calendar.
bool isDateText(const char *t)
{
    const auto digit = [t](int i) { return unsigned(t[i] - '0') <= 9; };
    if (t[4] != '-' || t[7] != '-' || !digit(0) || !digit(1) || !digit(2) || !digit(3) || !digit(5) ||
        !digit(6) || !digit(8) || !digit(9))
        return false;
    const int year = (t[0] - '0') * 1000 + (t[1] - '0') * 100 + (t[2] - '0') * 10 + (t[3] - '0');
    const int month = (t[5] - '0') * 10 + (t[6] - '0');
    const int day = (t[8] - '0') * 10 + (t[9] - '0');
    if (year < 1 || month < 1 || month > 12 || day < 1)
        return false;
    static constexpr int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

// Cuts UTF-8 text to at most width UTF-16 units, as QStringView::left counts them. False, for the
// general way, when the text is not valid UTF-8 or the cut would split a surrogate pair.
bool cutToUnits(const char *bytes, std::size_t &size, std::size_t width)
{
    if (size <= width) { // never more units than bytes; ASCII is the common case
        if (isAscii(bytes, size))
            return true;
    }
    const auto *text = reinterpret_cast<const unsigned char *>(bytes);
    std::size_t at = 0;
    std::size_t units = 0;
    while (at < size && units < width) {
        const unsigned char lead = text[at];
        std::size_t length = 1;
        if (lead >= 0xF0 && lead <= 0xF4)
            length = 4;
        else if (lead >= 0xE0)
            length = lead <= 0xEF ? 3 : 0;
        else if (lead >= 0xC2)
            length = 2;
        else if (lead >= 0x80)
            length = 0;
        if (length == 0 || at + length > size)
            return false;
        for (std::size_t k = 1; k < length; ++k)
            if ((text[at + k] & 0xC0) != 0x80)
                return false;
        // Overlong and surrogate forms are not valid UTF-8.
        if ((lead == 0xE0 && text[at + 1] < 0xA0) || (lead == 0xED && text[at + 1] >= 0xA0) ||
            (lead == 0xF0 && text[at + 1] < 0x90) || (lead == 0xF4 && text[at + 1] >= 0x90))
            return false;
        const std::size_t needed = length == 4 ? 2 : 1;
        if (units + needed > width)
            return false; // left() would keep half of the pair
        units += needed;
        at += length;
    }
    size = at;
    return true;
}

// Encodes the rows into the stream's row frames. On SQLite the common values go from the
// statement's own bytes into the frame (ASCII text, dates already in the packet's form, numbers as
// stored), on PostgreSQL from the copy's text; every other value takes the general way through
// the value a QSqlQuery would give, with the same result.
class RowEncoder
{
public:
    RowEncoder(const QList<FieldDef> &fields, const PaymentTerms &terms) : mFields(fields), mTerms(terms)
    {
        mBody.reserve(1024);
    }

    // A row of the query's statement.
    void write(RowStreamWriter &writer, const PacketQuery &query)
    {
        sqlite3_stmt *statement = query.sqliteStatement();
        writeRow(
            writer, [&](const FieldDef &def, int column) { value(def, column, query, statement); },
            [&](int column, std::string_view &code) { return termCode(query, statement, column, code); });
    }

    // A row of a PostgreSQL copy: the columns' text as the server sent it.
    void write(RowStreamWriter &writer, const PgCopyRows &rows)
    {
        writeRow(
            writer, [&](const FieldDef &def, int column) { copyValue(def, rows, column); },
            [&](int column, std::string_view &code) { return copyTermCode(rows, column, code); });
    }

    // A row of pairPricesSql() with its product and supplier from the server's own copies; false
    // (nothing written) for a price whose product or supplier is not there, which a join drops.
    bool write(RowStreamWriter &writer, const PgCopyRows &rows, const References &products,
               const References &suppliers)
    {
        if (rows.isNull(0) || rows.isNull(1))
            return false;
        const auto product = products.find(rows.text(0));
        const auto supplier = suppliers.find(rows.text(1));
        if (product == products.end() || supplier == suppliers.end())
            return false;
        mBody.clear();
        copyValue(mFields[0], rows, 0);
        mBody += product->second.codes;
        mBody += supplier->second.codes;
        for (int i = 5; i < kFirstTermColumn; ++i)
            copyValue(mFields[i], rows, i - 3);
        putTerms([&](int term, std::string_view &code) { return copyTermCode(rows, 13 + term, code); });
        copyValue(mFields[kFlagField + 1], rows, 19);
        mBody += product->second.name;
        mBody += supplier->second.name;
        writer.appendRow(mBody);
        return true;
    }

    // The frame bytes of columns of the copy's current row as the given fields, as a row holds them.
    std::string encode(const PgCopyRows &rows, std::initializer_list<std::pair<int, int>> fieldAndColumn)
    {
        std::string row;
        row.swap(mBody);
        mBody.clear();
        for (const auto &[field, column] : fieldAndColumn)
            copyValue(mFields[field], rows, column);
        row.swap(mBody);
        return row;
    }

private:
    void copyValue(const FieldDef &def, const PgCopyRows &rows, int column)
    {
        if (rows.isNull(column))
            RowStreamWriter::putNull(mBody);
        else if (!fromPgText(def, rows.text(column)))
            fromValue(def, pgValue(def, rows.text(column)));
    }

    static bool copyTermCode(const PgCopyRows &rows, int column, std::string_view &code)
    {
        if (rows.isNull(column))
            return false;
        code = rows.text(column);
        return true;
    }

    // The DOS codes of the six payment terms and the row's flag; termCodeOf(term, code) gives a
    // term's code, false for null.
    template <typename TermCode> void putTerms(TermCode termCodeOf)
    {
        // A term with no DOS code (unknown, or known without one) leaves its CNDPGTO null and marks the row.
        bool unmapped = false;
        for (int i = 0; i < listaPrecoTermCount; ++i) {
            std::string_view code;
            if (!termCodeOf(i, code)) {
                RowStreamWriter::putNull(mBody);
                continue;
            }
            if (const std::string *dos = dosCode(i, code)) {
                RowStreamWriter::putValue(mBody, *dos);
            } else {
                RowStreamWriter::putNull(mBody);
                unmapped = true;
            }
        }
        RowStreamWriter::putValue(mBody, std::string_view(unmapped ? "1" : "0")); // stErroFormPgto
    }

    // The reply's row: fields 0-15 from columns 0-15, the DOS codes of the terms and the row's
    // flag, then the last fields from the columns after the terms.
    template <typename PutValue, typename TermCode>
    void writeRow(RowStreamWriter &writer, PutValue putValue, TermCode termCodeOf)
    {
        mBody.clear();
        for (int i = 0; i < kFirstTermColumn; ++i)
            putValue(mFields[i], i);
        putTerms([&](int term, std::string_view &code) { return termCodeOf(kFirstTermColumn + term, code); });
        for (int i = kFlagField + 1; i < mFields.size(); ++i)
            putValue(mFields[i], i - 1);
        writer.appendRow(mBody);
    }

    void value(const FieldDef &def, int column, const PacketQuery &query, sqlite3_stmt *statement)
    {
        if (statement) {
            // One call into the statement per column; the value is read without the connection's
            // mutex, which is safe as only this thread uses the connection.
            sqlite3_value *stored = sqlite3_column_value(statement, column);
            const int type = sqlite3_value_type(stored);
            if (type == SQLITE_NULL) {
                RowStreamWriter::putNull(mBody);
                return;
            }
            if (fromStatement(def, type, stored))
                return;
        } else if (query.isNull(column)) {
            RowStreamWriter::putNull(mBody);
            return;
        }
        general(def, column, query);
    }

    // The value straight from SQLite's storage; false when it takes the general way.
    bool fromStatement(const FieldDef &def, int type, sqlite3_value *stored)
    {
        switch (def.type) {
        case FieldType::String: {
            if (type != SQLITE_TEXT)
                return false;
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(stored));
            std::size_t size = std::size_t(sqlite3_value_bytes(stored));
            if (def.size > 0 && !cutToUnits(bytes, size, std::size_t(def.size)))
                return false;
            RowStreamWriter::putValue(mBody, std::string_view(bytes, size));
            return true;
        }
        case FieldType::Date: {
            if (type != SQLITE_TEXT)
                return false;
            const auto *bytes = reinterpret_cast<const char *>(sqlite3_value_text(stored));
            if (sqlite3_value_bytes(stored) != 10 || !isDateText(bytes))
                return false;
            RowStreamWriter::putValue(mBody, std::string_view(bytes, 10));
            return true;
        }
        case FieldType::Float: {
            if (type != SQLITE_FLOAT && type != SQLITE_INTEGER)
                return false;
            const double number =
                type == SQLITE_FLOAT ? sqlite3_value_double(stored) : double(sqlite3_value_int64(stored));
            if (!std::isfinite(number))
                return false;
            char text[packet::kMaxCanonicalSize];
            RowStreamWriter::putValue(mBody, std::string_view(text, packet::formatFloat(number, text)));
            return true;
        }
        case FieldType::Integer: {
            if (type != SQLITE_INTEGER)
                return false;
            char text[packet::kMaxCanonicalSize];
            RowStreamWriter::putValue(
                mBody, std::string_view(text, packet::formatInteger(sqlite3_value_int64(stored), text)));
            return true;
        }
        default:
            return false;
        }
    }

    // The value straight from PostgreSQL's text of the field's column type (UTF-8 text, a date in
    // ISO form, a decimal number), as fromValue() would give it; false when it takes that way.
    bool fromPgText(const FieldDef &def, std::string_view text)
    {
        char out[packet::kMaxCanonicalSize];
        switch (def.type) {
        case FieldType::String: {
            std::size_t size = text.size();
            if (def.size > 0 && !cutToUnits(text.data(), size, std::size_t(def.size)))
                return false;
            RowStreamWriter::putValue(mBody, text.substr(0, size));
            return true;
        }
        case FieldType::Date:
            if (text.size() != 10 || !isDateText(text.data()))
                return false;
            RowStreamWriter::putValue(mBody, text);
            return true;
        case FieldType::Float: {
            double number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(number))
                return false;
            RowStreamWriter::putValue(mBody, std::string_view(out, packet::formatFloat(number, out)));
            return true;
        }
        case FieldType::Integer: {
            qint64 number = 0;
            const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
            if (error != std::errc() || end != text.data() + text.size())
                return false;
            RowStreamWriter::putValue(mBody, std::string_view(out, packet::formatInteger(number, out)));
            return true;
        }
        default:
            return false;
        }
    }

    // What our PostgreSQL driver makes of a column's text, for the column type that fills a field
    // of that type in the price query (pg_type oids: date, numeric, integer, varchar).
    static QVariant pgValue(const FieldDef &def, std::string_view text)
    {
        switch (def.type) {
        case FieldType::Date:
        case FieldType::DateTime:
            return pgTextValue(1082, text);
        case FieldType::Float:
            return pgTextValue(1700, text);
        case FieldType::Integer:
            return pgTextValue(23, text);
        default:
            return pgTextValue(1043, text);
        }
    }

    void general(const FieldDef &def, int column, const PacketQuery &query)
    {
        std::string_view ascii;
        switch (def.type) {
        case FieldType::Date: {
            int year = 0, month = 0, day = 0;
            if (query.asciiText(column, ascii) && packet::parseDate(ascii, year, month, day)) {
                RowStreamWriter::putValue(mBody, ascii);
                return;
            }
            break;
        }
        case FieldType::Float: {
            double number = 0;
            if (query.number(column, number)) {
                putNumber(def, number);
                return;
            }
            break;
        }
        case FieldType::Integer: {
            qint64 number = 0;
            if (query.integer(column, number)) {
                char text[packet::kMaxCanonicalSize];
                RowStreamWriter::putValue(mBody, std::string_view(text, packet::formatInteger(number, text)));
                return;
            }
            break;
        }
        case FieldType::DateTime:
            break;
        default:
            if (query.asciiText(column, ascii)) {
                RowStreamWriter::putValue(mBody,
                                          def.size > 0 ? ascii.substr(0, std::size_t(def.size)) : ascii);
                return;
            }
            break;
        }
        fromValue(def, query.value(column));
    }

    // The value as the data set reads it from the column's QVariant: a string cut to the field's
    // width (in UTF-16 units, as QStringView::left counts), a date through dateOf(), a number
    // through toDouble() or toLongLong().
    void fromValue(const FieldDef &def, const QVariant &value)
    {
        char text[packet::kMaxCanonicalSize];
        switch (def.type) {
        case FieldType::Date:
        case FieldType::DateTime: {
            const QDate date = dateOf(value);
            if (!date.isValid()) {
                RowStreamWriter::putNull(mBody);
                return;
            }
            if (date.year() < 1 || date.year() > 9999)
                throw HostError(
                    QStringLiteral(
                        "Erro interno ao gravar o fluxo de registros: data fora de 0001-9999 no campo %1.")
                        .arg(def.name));
            const std::size_t size = def.type == FieldType::Date
                                         ? packet::formatDate(date, text)
                                         : packet::formatDateTime(date, QTime(0, 0), text);
            RowStreamWriter::putValue(mBody, std::string_view(text, size));
            return;
        }
        case FieldType::Float: {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok)
                throw DatabaseFailure(QStringLiteral("valor \"%1\" não numérico na coluna %2")
                                          .arg(value.toString().left(40), def.name));
            putNumber(def, number);
            return;
        }
        case FieldType::Integer:
            RowStreamWriter::putValue(
                mBody, std::string_view(text, packet::formatInteger(value.toLongLong(), text)));
            return;
        default: {
            const QString string = value.toString();
            const QByteArray utf8 =
                (def.size > 0 ? QStringView(string).left(def.size) : QStringView(string)).toUtf8();
            RowStreamWriter::putValue(mBody, std::string_view(utf8.constData(), std::size_t(utf8.size())));
            return;
        }
        }
    }

    void putNumber(const FieldDef &def, double number)
    {
        if (!std::isfinite(number))
            throw HostError(
                QStringLiteral("Erro interno ao gravar o fluxo de registros: valor não finito no campo %1.")
                    .arg(def.name));
        char text[packet::kMaxCanonicalSize];
        RowStreamWriter::putValue(mBody, std::string_view(text, packet::formatFloat(number, text)));
    }

    // The DOS code of a term, the last one looked up for the column kept: prices mostly repeat them.
    const std::string *dosCode(int term, std::string_view code)
    {
        LastTerm &last = mLastTerms[std::size_t(term)];
        if (!last.valid || code != last.code) {
            last.code.assign(code);
            last.dos = mTerms.dosCode(code);
            last.valid = true;
        }
        return last.dos;
    }

    // A payment-term column's code as bytes; false for null.
    bool termCode(const PacketQuery &query, sqlite3_stmt *statement, int column, std::string_view &code)
    {
        if (statement) {
            sqlite3_value *stored = sqlite3_column_value(statement, column);
            if (sqlite3_value_type(stored) == SQLITE_TEXT) {
                code = std::string_view(reinterpret_cast<const char *>(sqlite3_value_text(stored)),
                                        std::size_t(sqlite3_value_bytes(stored)));
                return true;
            }
        }
        if (query.isNull(column))
            return false;
        if (!query.asciiText(column, code)) {
            mOwnedCode = query.value(column).toString().toStdString();
            code = mOwnedCode;
        }
        return true;
    }

    const QList<FieldDef> &mFields;
    const PaymentTerms &mTerms;
    struct LastTerm
    {
        bool valid = false;
        std::string code;
        const std::string *dos = nullptr;
    };
    std::string mBody;
    std::string mOwnedCode;
    std::array<LastTerm, listaPrecoTermCount> mLastTerms;
};

sqlite3 *sqliteHandleOf(const QSqlDatabase &database)
{
    const QVariant handle = database.driver()->handle();
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// The rows' count of a SQLite query taken on a connection and a thread of its own, while the rows
// are already being sent: the count costs a second pass over the rows, which this way runs beside
// the first one instead of before it. The thread owns its connection; only sqlite3_interrupt,
// which SQLite allows from any thread, reaches it from outside, to end it early.
class ParallelCount
{
public:
    ParallelCount(std::string file, std::string sql, QList<QVariant> values)
        : mFile(std::move(file)), mSql(std::move(sql)), mValues(std::move(values)), mThread([this] { run(); })
    {
    }
    ~ParallelCount()
    {
        {
            const std::lock_guard lock(mMutex);
            mStopped = true;
            if (mDb)
                sqlite3_interrupt(mDb);
        }
        if (mThread.joinable())
            mThread.join();
    }
    ParallelCount(const ParallelCount &) = delete;
    ParallelCount &operator=(const ParallelCount &) = delete;

    // The count once taken; -1 before, and when it could not be taken (the rows go on without it).
    qint64 result() const { return mResult.load(std::memory_order_acquire); }
    bool finished() const { return mFinished.load(std::memory_order_acquire); }
    qint64 wait()
    {
        if (mThread.joinable())
            mThread.join();
        return result();
    }

private:
    void run()
    {
        sqlite3 *db = nullptr;
        if (sqlite3_open_v2(mFile.c_str(), &db, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK) {
            {
                const std::lock_guard lock(mMutex);
                mDb = mStopped ? nullptr : db;
            }
            if (mDb)
                count(db);
            const std::lock_guard lock(mMutex);
            mDb = nullptr;
        }
        sqlite3_close(db);
        mFinished.store(true, std::memory_order_release);
    }

    void count(sqlite3 *db)
    {
        sqlite3_busy_timeout(db, 5000);
        sqlite3_stmt *statement = nullptr;
        if (sqlite3_prepare_v2(db, mSql.c_str(), int(mSql.size()), &statement, nullptr) != SQLITE_OK) {
            sqlite3_finalize(statement);
            return;
        }
        int index = 1;
        for (const QVariant &value : mValues) {
            if (value.typeId() == QMetaType::LongLong)
                sqlite3_bind_int64(statement, index++, value.toLongLong());
            else {
                const QByteArray text = value.toString().toUtf8();
                sqlite3_bind_text(statement, index++, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            }
        }
        if (sqlite3_step(statement) == SQLITE_ROW)
            mResult.store(sqlite3_column_int64(statement, 0), std::memory_order_release);
        sqlite3_finalize(statement);
    }

    const std::string mFile;
    const std::string mSql;
    const QList<QVariant> mValues;
    std::mutex mMutex;
    sqlite3 *mDb = nullptr; // under mMutex: the connection while it counts
    bool mStopped = false;  // under mMutex
    std::atomic<qint64> mResult{-1};
    std::atomic<bool> mFinished{false};
    std::thread mThread; // last: starts when everything above is set
};

// The rows held back at most until the count comes, so a small reply carries its count before
// its first row (about 1,200 rows of GetListaPreco): no more than the reply buffer keeps in
// memory, so the held rows do not go through its temporary file when they are let go at once.
constexpr std::size_t kHoldForCount = ReplyBuffer::kDefaultMemoryLimit;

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
        const QString conditions = selection.conditions();
        if (!mDatabase.transaction())
            throw DatabaseFailure(mDatabase.lastError());
        mInTransaction = true;
        const bool postgres = mDatabase.driverName() == QLatin1String("QPSQL");
        if (postgres)
            run(QStringLiteral("SET TRANSACTION ISOLATION LEVEL REPEATABLE READ, READ ONLY"));
        // On a SQLite file the count is taken beside the rows, see below.
        sqlite3 *sqlite = sqliteHandleOf(mDatabase);
        const char *file = sqlite ? sqlite3_db_filename(sqlite, "main") : nullptr;
        const bool countBeside = file && *file;
        const QString countText = QString::fromLatin1(countSql(postgres)) + conditions;
        if (!countBeside) {
            QSqlQuery count(mDatabase);
            count.setForwardOnly(true);
            if (!count.prepare(countText))
                throw DatabaseFailure(count.lastError());
            count.addBindValue(centralBranch);
            selection.bind(count);
            if (!count.exec())
                throw DatabaseFailure(count.lastError());
            if (!count.next())
                throw DatabaseFailure(count.lastError());
            mCount = count.value(0).toLongLong();
            count.next(); // reads the result to its end, so the connection is free for the next one
        } else {
            mCount = -1; // the stream's C frame carries it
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
        {
            QSqlQuery pairs(mDatabase);
            pairs.setForwardOnly(true);
            if (!pairs.prepare(QLatin1String(selectPairs) + conditions +
                               QStringLiteral(" ORDER BY R.CDREGIAO, R.NRSEQPRELIST")))
                throw DatabaseFailure(pairs.lastError());
            pairs.addBindValue(centralBranch);
            selection.bind(pairs);
            if (!pairs.exec())
                throw DatabaseFailure(pairs.lastError());
            while (pairs.next())
                mPairs.push_back({pairs.value(0).toString(), pairs.value(1).toLongLong()});
            if (pairs.lastError().isValid())
                throw DatabaseFailure(pairs.lastError());
        }
        // The first pair's rows now, so a failing statement fails the call before any row.
        if (postgres && !mPairs.empty()) {
            mCopy = std::make_unique<PgCopyRows>(mDatabase);
            if (!mCopy->available())
                mCopy.reset();
            else
                loadReferences();
        }
        openPair();
        if (countBeside) {
            // The query holds its read transaction now. In WAL mode a write committed after it
            // may reach the count but not the rows; the client's bar then still ends at the rows.
            QList<QVariant> values{centralBranch};
            values.append(selection.values());
            mParallelCount =
                std::make_unique<ParallelCount>(file, countText.toStdString(), std::move(values));
        }
    }

    qint64 count() const override { return mCount; }

    void write(RowStreamWriter &writer) override
    {
        writer.begin(mFields);
        if (mPairs.empty())
            return;
        try {
            // Rows go straight from the cursor into the stream; the count goes in when it is known.
            bool counted = !mParallelCount;
            if (!counted)
                writer.holdRowsForTotal(kHoldForCount);
            for (;;) {
                while (nextRow()) {
                    if (mWithReferences)
                        mEncoder.write(writer, *mCopy, mProducts, mSuppliers);
                    else if (mCopy)
                        mEncoder.write(writer, *mCopy);
                    else
                        mEncoder.write(writer, *mQuery);
                    if (!counted && mParallelCount->finished()) {
                        counted = true;
                        if (mParallelCount->result() >= 0)
                            writer.total(mParallelCount->result());
                    }
                }
                if (mNextPair == mPairs.size())
                    break;
                openPair();
            }
            if (!counted && mParallelCount->wait() >= 0)
                writer.total(mParallelCount->result());
        } catch (...) {
            finish(); // before the caller may close the connection
            throw;
        }
        finish();
    }

private:
    // Starts the statement over the rows of the next pair (none when there is no pair). On
    // PostgreSQL the rows come by COPY, which takes no bound values: the region goes in as a
    // literal quoted by libpq for the connection, the list as the number it is.
    void openPair()
    {
        if (mNextPair == mPairs.size())
            return;
        const Pair &pair = mPairs[mNextPair++];
        if (mCopy) {
            const QByteArray region = mCopy->literal(pair.region);
            const QByteArray list = QByteArray::number(pair.list);
            if (region.isEmpty() ||
                !mCopy->start(mWithReferences ? pairPricesSql(region, list) : pairRowsSql(region, list)))
                throw DatabaseFailure(mCopy->lastError());
            return;
        }
        mQuery.reset(); // one statement at a time on the connection
        mQuery = std::make_unique<PacketQuery>(mDatabase);
        if (!mQuery->prepare(QString::fromLatin1(pairRowsSql("?", "?"))))
            throw DatabaseFailure(mQuery->lastError());
        mQuery->addBindValue(pair.region);
        mQuery->addBindValue(pair.list);
        if (!mQuery->exec())
            throw DatabaseFailure(mQuery->lastError());
    }

    // On PostgreSQL, when the prices are many against the products and suppliers, the server
    // reads those two tables once and joins them itself: each price's product and supplier then
    // cost a hash lookup here instead of two parameterized scans in PostgreSQL (a third of its
    // time on a large list), and their fields are encoded once, not per price. The same snapshot
    // serves both reads, so the pairs see exactly the rows the joins would.
    void loadReferences()
    {
        QSqlQuery count(mDatabase);
        count.setForwardOnly(true);
        if (!count.exec(QStringLiteral(
                "SELECT (SELECT COUNT(*) FROM PRODUTO) + (SELECT COUNT(*) FROM FORNECEDOR)")) ||
            !count.next())
            throw DatabaseFailure(count.lastError());
        const qint64 references = count.value(0).toLongLong();
        count.next(); // to its end, so the connection is free
        if (references > kMaxReferences || references * listaPrecoPricesPerReference > mCount)
            return;
        const auto load = [this](const QByteArray &select, int codesField, int nameField, References &into) {
            if (!mCopy->start(select))
                throw DatabaseFailure(mCopy->lastError());
            while (mCopy->next()) {
                if (mCopy->isNull(0))
                    continue; // a key is never null; a join would not match it either
                into.insert_or_assign(
                    std::string(mCopy->text(0)),
                    Reference{mEncoder.encode(*mCopy, {{codesField, 1}, {codesField + 1, 2}}),
                              mEncoder.encode(*mCopy, {{nameField, 3}})});
            }
            if (mCopy->lastError().isValid())
                throw DatabaseFailure(mCopy->lastError());
        };
        load("SELECT CDPRODUTO, CDMARCA, CDMARCA2, NMPRODUTO FROM PRODUTO", 1, kFlagField + 2, mProducts);
        load("SELECT CDFORNECED, IDPESSOA, NRCGCCPF, NMRAZSOCFORN FROM FORNECEDOR", 3, kFlagField + 3,
             mSuppliers);
        mWithReferences = true;
    }

    // Moves onto the next row of the pair's statement; false at its end (a failure throws).
    bool nextRow()
    {
        if (mCopy) {
            if (mCopy->next())
                return true;
            if (mCopy->lastError().isValid())
                throw DatabaseFailure(mCopy->lastError());
            return false;
        }
        if (mQuery->next())
            return true;
        if (mQuery->lastError().isValid())
            throw DatabaseFailure(mQuery->lastError());
        return false;
    }

    // Ends the query, then the transaction (read only: nothing to keep).
    void finish()
    {
        mParallelCount.reset();
        mQuery.reset(); // a statement still stepping would keep the transaction busy
        mCopy.reset();  // a copy still running is read to its end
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

    struct Pair
    {
        QString region;
        qint64 list = 0;
    };

    QSqlDatabase mDatabase;
    bool mInTransaction = false;
    qint64 mCount = 0;
    const QList<FieldDef> mFields = replyFields();
    PaymentTerms mTerms;
    RowEncoder mEncoder{mFields, mTerms};
    bool mWithReferences = false; // products and suppliers joined here (PostgreSQL, large replies)
    References mProducts;
    References mSuppliers;
    std::vector<Pair> mPairs;
    std::size_t mNextPair = 0;
    std::unique_ptr<PacketQuery> mQuery; // the pair's rows on SQLite
    std::unique_ptr<PgCopyRows> mCopy;   // the pair's rows on PostgreSQL
    std::unique_ptr<ParallelCount> mParallelCount;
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
    return QLatin1String(selectColumns) + QString::fromLatin1(selectionFrom(true)) + selection.conditions() +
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
