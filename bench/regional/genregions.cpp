// Adds regions with their branches and one price list per region to a company database, for the
// regional-export benchmark:
//   xplbench_genregions --sqlite <file> [--regions 20] [--branches 5] [--rows 10000]
//                       [--products 10000] [--suppliers 200]
// Region i (1-based) is "Rnn", its branches "5nnb" (b = 1..branches) buy through the central
// branch 0001, and its list 2000+i, valid through 2030 and bought by the first buyer for 0001,
// holds the region's collected prices. A 2030 regional export of the regions "R01".. thus selects
// exactly these rows. Products and suppliers are generated too (codes "G...", brand codes and tax
// numbers from a fixed pseudo-random sequence), so a list's rows differ as a real list's do and
// its package does not shrink to almost nothing; --products 0 uses the demo's own products and
// suppliers instead. Prints the region codes, comma-separated, on the last line.
#include "platform/core/hosterror.h"
#include "platform/sql/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

using namespace xpl;

namespace {
// Gives the first column of the first row as text. A failed query and an empty result both throw,
// but MIN over an empty table still yields one row, whose NULL comes back as an empty string
// without an exception.
QString firstValue(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        throw HostError(QStringLiteral("Consulta sem resultado: %1").arg(sql));
    return query.value(0).toString();
}

// Keeps the order the query returns. No rows give an empty list, not an error, so main tests for
// that itself.
QStringList column(QSqlDatabase &db, const QString &sql)
{
    QStringList values;
    QSqlQuery query(db);
    if (!query.exec(sql))
        throw HostError(QStringLiteral("Consulta falhou: %1: %2").arg(sql, query.lastError().text()));
    while (query.next())
        values << query.value(0).toString();
    return values;
}

// A fixed pseudo-random sequence (64-bit LCG), the same on every run.
class Sequence
{
public:
    // The multiplication wraps modulo 2^64, which unsigned arithmetic defines. The shift by 33
    // returns the top 31 bits, 0 to 2147483647, because the low bits of such a generator repeat
    // after short periods.
    quint32 next()
    {
        mState = mState * 6364136223846793005ULL + 1442695040888963407ULL;
        return static_cast<quint32>(mState >> 33);
    }
    // A text of count decimal digits.
    QString digits(int count)
    {
        // Takes one number from the sequence per digit, so a call with 8 moves the state on by 8
        // steps. Leading zeros are possible, which is why the result is text and not a number.
        QString text;
        for (int i = 0; i < count; ++i)
            text += QLatin1Char(static_cast<char>('0' + next() % 10));
        return text;
    }

private:
    // The seed. Changing it, or the number or order of draws in main, changes all generated values
    // that follow.
    quint64 mState = 0x2030;
};

// Runs a prepared insert with the values bound so far. After it runs, addBindValue starts again at
// the first placeholder, so the loops in main can reuse one query for each row. The text in what,
// the table's name, opens the error message.
void exec(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw HostError(what + QStringLiteral(": ") + query.lastError().text());
}

// An absent option gives the fallback, which is not checked against the limits. Both limits are
// allowed values: with 1 to 99, "99" passes, while "100", "0" and "12x" throw.
int intOption(const QCommandLineParser &parser, const char *name, int fallback, int lowest, int highest)
{
    const QString text = parser.value(QLatin1String(name));
    if (text.isEmpty())
        return fallback;
    bool ok = false;
    const int value = text.toInt(&ok);
    if (!ok || value < lowest || value > highest)
        throw HostError(QStringLiteral("Valor inválido para --%1: %2 (de %3 a %4)")
                            .arg(QLatin1String(name), text)
                            .arg(lowest)
                            .arg(highest));
    return value;
}
} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("sqlite"), QStringLiteral("SQLite file"), QStringLiteral("file")},
         {QStringLiteral("regions"), QStringLiteral("regions to add"), QStringLiteral("n")},
         {QStringLiteral("branches"), QStringLiteral("branches per region"), QStringLiteral("n")},
         {QStringLiteral("rows"), QStringLiteral("collected prices per region"), QStringLiteral("n")},
         {QStringLiteral("products"), QStringLiteral("products to generate (0: the demo's)"),
          QStringLiteral("n")},
         {QStringLiteral("suppliers"), QStringLiteral("suppliers to generate"), QStringLiteral("n")}});
    // Ends the process itself on an unknown option or a missing value, so the code below sees only
    // well-formed options.
    parser.process(app);
    try {
        // Two digits of region and one of branch keep the codes at their column widths.
        const int regions = intOption(parser, "regions", 20, 1, 99);
        const int branches = intOption(parser, "branches", 5, 1, 9);
        const int rows = intOption(parser, "rows", 10000, 0, 10000000);
        // The highest value is the largest number that fits the seven digits of a "G" code.
        const int productCount = intOption(parser, "products", 10000, 0, 9999999);
        const int supplierCount = intOption(parser, "suppliers", 200, 1, 999999);
        DatabaseSettings settings;
        settings.database = parser.value(QStringLiteral("sqlite"));
        QSqlDatabase db = openDatabase(settings, QStringLiteral("gen"));

        const QString buyer = firstValue(db, QStringLiteral("SELECT MIN(CDOPERADOR) FROM COMPRADOR"));
        // The price query skips rows with a payment term that has no DOS code, so the generated
        // prices need a term that has one.
        const QString mappedTerm = firstValue(
            db, QStringLiteral("SELECT MIN(CDFORMAPGTO) FROM FORMAPGTO WHERE CDFORMAPGTODOS IS NOT NULL"));
        Sequence sequence;
        // All inserts share one transaction. SQLite would otherwise commit each row separately,
        // which is far slower, and an exception before the commit would leave part of the data
        // behind.
        db.transaction();
        QStringList products, suppliers;
        if (productCount == 0) {
            // Sorted, because the price loop picks by position: the same database then gives the
            // same products and suppliers for the same rows.
            products = column(db, QStringLiteral("SELECT CDPRODUTO FROM PRODUTO ORDER BY 1"));
            suppliers = column(db, QStringLiteral("SELECT CDFORNECED FROM FORNECEDOR ORDER BY 1"));
        } else {
            QSqlQuery product(db), supplier(db);
            product.prepare(
                QStringLiteral("INSERT INTO PRODUTO (CDPRODUTO, NMPRODUTO, CDMARCA) VALUES (?, ?, ?)"));
            for (int i = 1; i <= productCount; ++i) {
                // Pads to seven digits: 42 becomes "G0000042".
                const QString code = QStringLiteral("G%1").arg(i, 7, 10, QLatin1Char('0'));
                product.addBindValue(code);
                product.addBindValue(QStringLiteral("Produto de medição %1").arg(code));
                product.addBindValue(sequence.digits(8));
                exec(product, QStringLiteral("PRODUTO"));
                products << code;
            }
            supplier.prepare(QStringLiteral(
                "INSERT INTO FORNECEDOR (CDFORNECED, NMRAZSOCFORN, IDPESSOA, NRCGCCPF) VALUES (?, ?, ?, ?)"));
            for (int i = 1; i <= supplierCount; ++i) {
                const QString code = QStringLiteral("G%1").arg(i, 7, 10, QLatin1Char('0'));
                // Suppliers 10, 20, 30 and so on are of type F with an 11-digit number, the others
                // of type J with 14 digits. With 200 suppliers, 20 are of type F.
                const bool person = i % 10 == 0;
                supplier.addBindValue(code);
                supplier.addBindValue(QStringLiteral("Fornecedor de medição %1").arg(code));
                supplier.addBindValue(person ? QStringLiteral("F") : QStringLiteral("J"));
                supplier.addBindValue(sequence.digits(person ? 11 : 14));
                exec(supplier, QStringLiteral("FORNECEDOR"));
                suppliers << code;
            }
        }
        // Both sizes are divisors in the price loop, so an empty list must stop here. Only the
        // branch that reads existing rows can leave one empty.
        if (products.isEmpty() || suppliers.isEmpty())
            throw HostError(QStringLiteral("O banco não tem produtos ou fornecedores."));
        // Continues after the highest price number present, or at 1 in an empty table. It is read
        // once and then counted on across the regions: after 500, with 10000 rows each, R01 gets
        // 501 to 10500 and R02 starts at 10501.
        qint64 key =
            firstValue(db, QStringLiteral("SELECT COALESCE(MAX(NRCOLEPRECO), 0) + 1 FROM COLETAPRECO"))
                .toLongLong();

        QSqlQuery region(db), branch(db), list(db), listRegion(db), price(db);
        region.prepare(QStringLiteral("INSERT INTO REGIAO (CDREGIAO, NMREGIAO) VALUES (?, ?)"));
        branch.prepare(QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDREGIAO, CDFILCENTCMP) "
                                      "VALUES (?, ?, ?, '0001')"));
        list.prepare(
            QStringLiteral("INSERT INTO PRELISTA (NRSEQPRELIST, DSPREVLIST, DTINIVALLIST, DTFINVALLIST, "
                           "DTCOMPPREV, CDOPERADOR, CDFILIAL) VALUES (?, ?, '2030-01-01', '2030-12-31', "
                           "'2029-12-20 10:00:00', ?, '0001')"));
        listRegion.prepare(
            QStringLiteral("INSERT INTO PRELISTAREGIAO (NRSEQPRELIST, CDREGIAO) VALUES (?, ?)"));
        // The seven placeholders are bound by position, 0 to 6, in the price loop. The
        // percentages, freight type and update date are the same in each row.
        price.prepare(
            QStringLiteral("INSERT INTO COLETAPRECO (NRCOLEPRECO, NRSEQPRELIST, CDPRODUTO, CDFORNECED, "
                           "VRPRECUNIT, VRPRECECON, PCICMS, PCREDUCAO, PCIPI, PCDESCONTO, IDTIPOFRETE, "
                           "DTULTATU, CDFORMAPGTO1) "
                           "VALUES (?, ?, ?, ?, ?, ?, 18.0, 0.0, 5.0, 2.5, 'C', '2029-12-15', ?)"));
        QStringList codes;
        for (int r = 1; r <= regions; ++r) {
            const QString code = QStringLiteral("R%1").arg(r, 2, 10, QLatin1Char('0'));
            codes << code;
            region.addBindValue(code);
            region.addBindValue(QString::fromUtf8("Região de medição %1").arg(r));
            exec(region, QStringLiteral("REGIAO"));
            for (int b = 1; b <= branches; ++b) {
                // Region 7, branch 3 gives "5073", four characters like the central branch's code.
                branch.addBindValue(QStringLiteral("5%1%2").arg(r, 2, 10, QLatin1Char('0')).arg(b));
                branch.addBindValue(QStringLiteral("Loja %1 da região %2").arg(b).arg(code));
                branch.addBindValue(code);
                exec(branch, QStringLiteral("FILIAL"));
            }
            const int listNumber = 2000 + r;
            list.addBindValue(listNumber);
            list.addBindValue(QString::fromUtf8("Lista de medição da região %1").arg(code));
            list.addBindValue(buyer);
            exec(list, QStringLiteral("PRELISTA"));
            // Sets no validity dates for the region. Where they are NULL, the price query falls
            // back on the list's own dates, which cover 2030.
            listRegion.addBindValue(listNumber);
            listRegion.addBindValue(code);
            exec(listRegion, QStringLiteral("PRELISTAREGIAO"));
            for (int i = 0; i < rows; ++i, ++key) {
                price.bindValue(0, key);
                price.bindValue(1, listNumber);
                // Each product once per list while there are enough; prices in cents up to 999.99.
                const double unit = 1.0 + static_cast<double>(sequence.next() % 99900) / 100.0;
                // Starts over when the products run out: 25000 rows over 10000 products use each
                // one two or three times. Each list begins again at the first product.
                price.bindValue(2, products[i % products.size()]);
                price.bindValue(3, suppliers[static_cast<qsizetype>(sequence.next() % suppliers.size())]);
                price.bindValue(4, unit);
                // Can have four decimals where the unit price has two: 124.45 gives 118.2275.
                price.bindValue(5, unit * 0.95);
                price.bindValue(6, mappedTerm);
                exec(price, QStringLiteral("COLETAPRECO"));
            }
        }
        if (!db.commit())
            throw HostError(QStringLiteral("Não foi possível gravar: ") + db.lastError().text());
        // Printed only after the commit succeeded, so a caller that reads the codes finds their
        // rows stored.
        std::printf("%d regions x %d branches, %d rows per region\n%s\n", regions, branches, rows,
                    codes.join(QLatin1Char(',')).toUtf8().constData());
    } catch (const HostError &error) {
        // Errors go to stderr, which keeps them out of the output that carries the region codes.
        std::fprintf(stderr, "%s\n", error.text().toUtf8().constData());
        return 1;
    }
    return 0;
}
