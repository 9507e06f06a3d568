// Puts N collected prices into one price list of a company database, for benchmarks:
//   xplbench_genrows --sqlite <file> --rows N          (or --settings <ini> for [Database])
// The list (NRSEQPRELIST 900) is valid through 2030 for one region, bought by the first buyer
// for the central branch 0001, so a 2030 export selects exactly these rows. SQLite gets them by
// bound multi-row INSERTs; PostgreSQL by COPY (see generatedprices.h), or by the same INSERTs
// with --insert (the reference the COPY is measured against). Everything happens in one
// transaction: a failure leaves the database as it was.
#include "generatedprices.h"

#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/sql/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <algorithm>
#include <cstdio>

using namespace xpl;
using xpl::bench::GeneratedPrices;

namespace {
// Returns the first column of the first row and throws when the query fails or has no row. An
// aggregate such as MIN gives one row even over an empty table, so its NULL comes back as an empty
// string rather than an exception.
QString firstValue(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        throw HostError(QStringLiteral("Consulta sem resultado: %1").arg(sql));
    return query.value(0).toString();
}

// Runs the statement already prepared on query with its bound values; what only labels the error.
void exec(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw HostError(what + QStringLiteral(": ") + query.lastError().text());
}

// Runs sql directly, replacing whatever statement or result the query object held before.
void exec(QSqlQuery &query, const QString &sql, const QString &what)
{
    if (!query.exec(sql))
        throw HostError(what + QStringLiteral(": ") + query.lastError().text());
}

// Rows [0, rows) by bound multi-row INSERTs: many rows per statement, one round trip per batch
// instead of per row, which is what a client-server database pays for.
void insertPrices(QSqlDatabase &db, const GeneratedPrices &prices, qint64 rows)
{
    // Six placeholders per row make 3000 parameters in a full batch. A larger batch must stay
    // within the database's limit on parameters per statement.
    constexpr qint64 batchRows = 500;
    const QString head = QStringLiteral("INSERT INTO COLETAPRECO (") +
                         QLatin1String(bench::kGeneratedColumns) + QStringLiteral(") VALUES ");
    // Thirteen values in the order of kGeneratedColumns. The constants repeat those RowWriter
    // packs for COPY, so a change to one has to be made in the other or the two loads stop
    // producing the same table.
    const QString tuple = QStringLiteral("(?, 900, ?, ?, ?, ?, 18.0, 0.0, 5.0, 2.5, 'C', '2029-12-15', ?)");
    auto batchSql = [&](qint64 count) {
        QStringList tuples;
        for (qint64 k = 0; k < count; ++k)
            tuples << tuple;
        return head + tuples.join(QLatin1Char(','));
    };
    QSqlQuery insert(db);
    // Row count of the statement now prepared; 0 means none yet. The text depends only on the
    // count, so 1200 rows (500, 500, 200) need two prepares for three executions.
    qint64 prepared = 0;
    for (qint64 start = 0; start < rows; start += batchRows) {
        const qint64 count = std::min(batchRows, rows - start);
        if (count != prepared) {
            insert.prepare(batchSql(count));
            prepared = count;
        }
        // Binding is by position: key, product, supplier, the two prices and the term, in the
        // order of the tuple's question marks. The positions start over after each execution.
        for (qint64 i = start; i < start + count; ++i) {
            insert.addBindValue(prices.firstKey + i);
            insert.addBindValue(prices.product(i));
            insert.addBindValue(prices.supplier(i));
            // As doubles (SQLite stores them as REAL), the same amounts as unitCents/economicCents.
            insert.addBindValue(1.0 + static_cast<double>(i % 100000) / 100.0);
            // For row 250 this is 0.9 + 2.50 = 3.40, where economicCents gives 340.
            insert.addBindValue(0.9 + static_cast<double>(i % 100000) / 100.0);
            insert.addBindValue(prices.term);
        }
        exec(insert, QStringLiteral("COLETAPRECO"));
    }
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("sqlite"), QStringLiteral("SQLite file"), QStringLiteral("file")},
                       {QStringLiteral("settings"), QStringLiteral("settings file"), QStringLiteral("ini")},
                       {QStringLiteral("rows"), QStringLiteral("rows to add"), QStringLiteral("n")},
                       {QStringLiteral("insert"), QStringLiteral("PostgreSQL too by INSERTs, not COPY")}});
    parser.process(app);
    try {
        DatabaseSettings settings;
        // When both options are given, the settings file wins and --sqlite is ignored.
        if (parser.isSet(QStringLiteral("settings")))
            settings = SettingsFile::load(parser.value(QStringLiteral("settings"))).database();
        else
            settings.database = parser.value(QStringLiteral("sqlite"));
        // A missing or unreadable number becomes 0, which creates the list without any prices.
        const qint64 rows = parser.value(QStringLiteral("rows")).toLongLong();
        QSqlDatabase db = openDatabase(settings, QStringLiteral("gen"));

        // MIN makes the choice repeatable: the same database gives the same region and buyer on
        // every run.
        const QString region = firstValue(db, QStringLiteral("SELECT MIN(CDREGIAO) FROM REGIAO"));
        const QString buyer = firstValue(db, QStringLiteral("SELECT MIN(CDOPERADOR) FROM COMPRADOR"));
        GeneratedPrices prices;
        {
            // The ORDER BY matters, since row i picks its product and supplier by position in
            // these lists.
            QSqlQuery q(db);
            exec(q, QStringLiteral("SELECT CDPRODUTO FROM PRODUTO ORDER BY CDPRODUTO"),
                 QStringLiteral("PRODUTO"));
            while (q.next())
                prices.products << q.value(0).toString();
            exec(q, QStringLiteral("SELECT CDFORNECED FROM FORNECEDOR ORDER BY CDFORNECED"),
                 QStringLiteral("FORNECEDOR"));
            while (q.next())
                prices.suppliers << q.value(0).toString();
        }
        // Either list being empty would make productAt or supplierAt divide by zero.
        if (prices.products.isEmpty() || prices.suppliers.isEmpty())
            throw HostError(
                QStringLiteral("O banco não tem produtos ou fornecedores; crie-o com xplmakedb."));
        // Only a term with a DOS code will do: the export rejects rows whose term has none.
        prices.term = firstValue(
            db, QStringLiteral("SELECT MIN(CDFORMAPGTO) FROM FORMAPGTO WHERE CDFORMAPGTODOS IS NOT NULL"));

        // Nothing is written before this point. copyPrices also depends on the open transaction,
        // as its SET LOCAL lasts only until the transaction ends.
        if (!db.transaction())
            throw HostError(QStringLiteral("BEGIN: ") + db.lastError().text());
        QSqlQuery q(db);
        // Clears the list left by an earlier run, so the tool can be repeated. Prices and regions
        // go before the list they refer to, and the inserts below run the other way round, list
        // first.
        exec(q, QStringLiteral("DELETE FROM COLETAPRECO WHERE NRSEQPRELIST = 900"),
             QStringLiteral("COLETAPRECO"));
        exec(q, QStringLiteral("DELETE FROM PRELISTAREGIAO WHERE NRSEQPRELIST = 900"),
             QStringLiteral("PRELISTAREGIAO"));
        exec(q, QStringLiteral("DELETE FROM PRELISTA WHERE NRSEQPRELIST = 900"), QStringLiteral("PRELISTA"));
        q.prepare(
            QStringLiteral("INSERT INTO PRELISTA (NRSEQPRELIST, DSPREVLIST, DTINIVALLIST, DTFINVALLIST, "
                           "DTCOMPPREV, CDOPERADOR, CDFILIAL) VALUES (900, ?, '2030-01-01', '2030-12-31', "
                           "'2029-12-20 10:00:00', ?, '0001')"));
        q.addBindValue(QString::fromUtf8("Lista de carga para medição de desempenho"));
        q.addBindValue(buyer);
        exec(q, QStringLiteral("PRELISTA"));
        q.prepare(QStringLiteral("INSERT INTO PRELISTAREGIAO (NRSEQPRELIST, CDREGIAO) VALUES (900, ?)"));
        q.addBindValue(region);
        exec(q, QStringLiteral("PRELISTAREGIAO"));

        // Read after the DELETE, so a repeated run reuses the keys it has just freed instead of
        // climbing towards the 32-bit limit copyPrices enforces. If the highest key left is 1200,
        // the new rows start at 1201; an empty table starts at 1.
        prices.firstKey =
            firstValue(db, QStringLiteral("SELECT COALESCE(MAX(NRCOLEPRECO), 0) + 1 FROM COLETAPRECO"))
                .toLongLong();
        // --insert makes a difference only on PostgreSQL; other drivers take the INSERT path
        // anyway.
        const bool copy =
            db.driverName() == QLatin1String("QPSQL") && !parser.isSet(QStringLiteral("insert"));
        // The wording records which load ran, because a COPY that kept its keys and indexes is not
        // comparable with one that rebuilt them.
        const char *how = "INSERT";
        if (copy)
            how = bench::copyPrices(db, prices, rows) ? "COPY, keys and indexes rebuilt" : "COPY";
        else
            insertPrices(db, prices, rows);
        // Constraints deferred to the end of the transaction can still fail here, so the success
        // line is printed only afterwards.
        if (!db.commit())
            throw HostError(QStringLiteral("COMMIT: ") + db.lastError().text());
        std::printf("%lld rows in price list 900 for region %s (%s)\n", static_cast<long long>(rows),
                    region.toUtf8().constData(), how);
    } catch (const HostError &error) {
        std::fprintf(stderr, "%s\n", error.text().toUtf8().constData());
        return 1;
    }
    return 0;
}
