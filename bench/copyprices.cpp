// PostgreSQL's COPY for the generated prices; see generatedprices.h.
#include "generatedprices.h"

#include "platform/core/hosterror.h"
#include "platform/sql/pgdriver.h"

#include <QDate>
#include <QSqlError>
#include <QSqlQuery>
#include <libpq-fe.h>
#include <limits>
#include <string>
#include <vector>

namespace xpl::bench {

namespace {

void run(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw HostError(QStringLiteral("%1: %2").arg(sql, query.lastError().text()));
}

QStringList column(QSqlDatabase &db, const QString &sql, int at)
{
    QSqlQuery query(db);
    query.setForwardOnly(true);
    if (!query.exec(sql))
        throw HostError(QStringLiteral("%1: %2").arg(sql, query.lastError().text()));
    QStringList values;
    while (query.next())
        values << query.value(at).toString();
    return values;
}

// What the load drops and re-creates: the SQL that drops each object and the SQL that makes it
// again as it is now, read from the catalog (names quoted by the server).
struct Rebuild
{
    QStringList drops;   // foreign keys first, then keys, then plain indexes
    QStringList creates; // keys first, then plain indexes, then foreign keys (checked on the rows)
};

Rebuild tableRebuild(QSqlDatabase &db)
{
    // Keys and indexes a foreign key relies on stay in place (none in the schema today).
    auto constraints = [](const char *types) {
        return QStringLiteral(
                   "SELECT format('ALTER TABLE %s DROP CONSTRAINT %I', c.conrelid::regclass, "
                   "c.conname), format('ALTER TABLE %s ADD CONSTRAINT %I %s', c.conrelid::regclass, "
                   "c.conname, pg_get_constraintdef(c.oid)) FROM pg_constraint c WHERE c.conrelid = "
                   "'coletapreco'::regclass AND c.contype IN ") +
               QLatin1String(types) +
               QStringLiteral(" AND (c.contype = 'f' OR NOT EXISTS (SELECT 1 FROM pg_constraint r WHERE "
                              "r.contype = 'f' AND r.conindid = c.conindid)) ORDER BY c.conname");
    };
    const QString foreignKeys = constraints("('f')");
    const QString keys = constraints("('p', 'u', 'x')");
    const QString indexes = QStringLiteral(
        "SELECT format('DROP INDEX %s', i.indexrelid::regclass), pg_get_indexdef(i.indexrelid) "
        "FROM pg_index i WHERE i.indrelid = 'coletapreco'::regclass "
        "AND NOT EXISTS (SELECT 1 FROM pg_constraint c WHERE c.conrelid = i.indrelid AND c.conindid = "
        "i.indexrelid) "
        "AND NOT EXISTS (SELECT 1 FROM pg_constraint r WHERE r.contype = 'f' AND r.conindid = i.indexrelid) "
        "ORDER BY i.indexrelid::regclass::text");
    Rebuild rebuild;
    rebuild.drops << column(db, foreignKeys, 0) << column(db, keys, 0) << column(db, indexes, 0);
    rebuild.creates << column(db, keys, 1) << column(db, indexes, 1) << column(db, foreignKeys, 1);
    return rebuild;
}

// Whether this user may drop and re-create them: the owner of COLETAPRECO (or a member of the
// owning role), allowed to reference every table its foreign keys name.
bool mayRebuild(QSqlDatabase &db)
{
    const QStringList answer =
        column(db,
               QStringLiteral("SELECT pg_has_role(t.relowner, 'USAGE') AND NOT EXISTS (SELECT 1 FROM "
                              "pg_constraint f WHERE f.conrelid = t.oid AND f.contype = 'f' AND NOT "
                              "has_table_privilege(f.confrelid, 'REFERENCES')) FROM pg_class t "
                              "WHERE t.oid = 'coletapreco'::regclass"),
               0);
    return answer.value(0) == QLatin1String("true");
}

// ---- the rows, in COPY's binary format ----
// Binary, not text: measured at 1M rows, the server takes the rows about 15 % faster when it
// need not parse the numbers and dates, and the client's share stays small.

void putInt16(std::string &out, int value)
{
    out += static_cast<char>((value >> 8) & 0xff);
    out += static_cast<char>(value & 0xff);
}

void putInt32(std::string &out, qint64 value)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        out += static_cast<char>((value >> shift) & 0xff);
}

void putText(std::string &out, const QString &value)
{
    const QByteArray bytes = value.toUtf8();
    putInt32(out, bytes.size());
    out.append(bytes.constData(), static_cast<std::size_t>(bytes.size()));
}

// A non-negative amount of hundredths (below 10^10) as a NUMERIC field: its base-10000 digits
// from the most significant, trailing zero digits left out, display scale 2. The column's own
// scale is applied by the server, as for a text value.
void putNumeric(std::string &out, qint64 cents)
{
    int digits[4];
    int count = 0;
    const qint64 whole = cents / 100;
    if (whole >= 10000 * 10000)
        digits[count++] = static_cast<int>(whole / (10000 * 10000));
    if (whole >= 10000)
        digits[count++] = static_cast<int>(whole / 10000 % 10000);
    if (whole > 0)
        digits[count++] = static_cast<int>(whole % 10000);
    const int weight = whole > 0 ? count - 1 : -1;
    digits[count++] = static_cast<int>(cents % 100) * 100;
    while (count > 0 && digits[count - 1] == 0)
        --count;
    putInt32(out, 8 + 2 * count);
    putInt16(out, count);
    putInt16(out, count > 0 ? weight : 0);
    putInt16(out, 0); // positive
    putInt16(out, 2);
    for (int k = 0; k < count; ++k)
        putInt16(out, digits[k]);
}

class RowWriter
{
public:
    explicit RowWriter(const GeneratedPrices &prices) : mPrices(prices)
    {
        for (const QString &product : prices.products)
            putText(mProducts.emplace_back(), product);
        for (const QString &supplier : prices.suppliers)
            putText(mSuppliers.emplace_back(), supplier);
        putNumeric(mTail, 1800); // PCICMS 18.0
        putNumeric(mTail, 0);    // PCREDUCAO 0.0
        putNumeric(mTail, 500);  // PCIPI 5.0
        putNumeric(mTail, 250);  // PCDESCONTO 2.5
        putText(mTail, QStringLiteral("C"));
        putInt32(mTail, 4); // DTULTATU, in days since 2000-01-01
        putInt32(mTail, QDate(2000, 1, 1).daysTo(QDate(2029, 12, 15)));
        putText(mTail, prices.term);
    }

    static std::string header()
    {
        std::string out("PGCOPY\n\377\r\n\0", 11);
        putInt32(out, 0); // flags
        putInt32(out, 0); // no header extension
        return out;
    }
    static std::string trailer()
    {
        std::string out;
        putInt16(out, -1);
        return out;
    }

    void append(std::string &out, qint64 i) const
    {
        putInt16(out, 13); // fields, as kGeneratedColumns
        putInt32(out, 4);
        putInt32(out, mPrices.firstKey + i);
        putInt32(out, 4);
        putInt32(out, 900);
        out += mProducts[static_cast<std::size_t>(mPrices.productAt(i))];
        out += mSuppliers[static_cast<std::size_t>(mPrices.supplierAt(i))];
        putNumeric(out, GeneratedPrices::unitCents(i));
        putNumeric(out, GeneratedPrices::economicCents(i));
        out += mTail;
    }

private:
    const GeneratedPrices &mPrices;
    std::vector<std::string> mProducts, mSuppliers; // as fields
    std::string mTail;                              // the fields after the prices, the same in every row
};

QString pgMessage(PGconn *connection)
{
    return QString::fromUtf8(PQerrorMessage(connection)).trimmed();
}

void copyRows(PGconn *connection, const GeneratedPrices &prices, qint64 rows)
{
    const std::string sql =
        std::string("COPY COLETAPRECO (") + kGeneratedColumns + ") FROM STDIN WITH (FORMAT binary)";
    PGresult *start = PQexec(connection, sql.c_str());
    const bool copying = PQresultStatus(start) == PGRES_COPY_IN;
    PQclear(start);
    if (!copying)
        throw HostError(QStringLiteral("COPY COLETAPRECO: ") + pgMessage(connection));

    const RowWriter writer(prices);
    std::string buffer = RowWriter::header();
    constexpr std::size_t chunk = 256 * 1024;
    buffer.reserve(chunk + 1024);
    bool sent = true;
    auto flush = [&] {
        sent = sent && PQputCopyData(connection, buffer.data(), static_cast<int>(buffer.size())) == 1;
        buffer.clear();
    };
    for (qint64 i = 0; i < rows && sent; ++i) {
        writer.append(buffer, i);
        if (buffer.size() >= chunk)
            flush();
    }
    buffer += RowWriter::trailer();
    flush();
    // A failed send still ends the copy, so the server's reason is read back below.
    PQputCopyEnd(connection, sent ? nullptr : "the rows could not be sent");
    QString failure;
    while (PGresult *result = PQgetResult(connection)) {
        if (PQresultStatus(result) != PGRES_COMMAND_OK && failure.isEmpty())
            failure = QString::fromUtf8(PQresultErrorMessage(result)).trimmed();
        PQclear(result);
    }
    if (!failure.isEmpty() || !sent)
        throw HostError(QStringLiteral("COPY COLETAPRECO: ") +
                        (failure.isEmpty() ? pgMessage(connection) : failure));
}

} // namespace

bool copyPrices(QSqlDatabase &db, const GeneratedPrices &prices, qint64 rows)
{
    auto *driver = dynamic_cast<PgDriver *>(db.driver());
    if (!driver || !driver->connection())
        throw HostError(QStringLiteral("COPY pede uma conexão PostgreSQL aberta (driver QPSQL)."));
    // NRCOLEPRECO goes out as a 4-byte integer: a larger key would wrap, not fail as an INSERT would.
    if (prices.firstKey < 1 || prices.firstKey + rows - 1 > std::numeric_limits<qint32>::max())
        throw HostError(
            QStringLiteral("As chaves NRCOLEPRECO de %1 a %2 não cabem em INTEGER; gere menos linhas.")
                .arg(prices.firstKey)
                .arg(prices.firstKey + rows - 1));
    const bool rebuild = mayRebuild(db);
    const Rebuild objects = rebuild ? tableRebuild(db) : Rebuild();
    for (const QString &sql : objects.drops)
        run(db, sql);
    driver->freeConnection();
    copyRows(driver->connection(), prices, rows);
    // The index builds sort the whole table: with the default work memory (64 MB, shared by the
    // parallel workers) the sorts spill to disk at 1M rows.
    if (rebuild)
        run(db, QStringLiteral("SET LOCAL maintenance_work_mem = '256MB'"));
    for (const QString &sql : objects.creates)
        run(db, sql);
    return rebuild;
}

} // namespace xpl::bench
