#pragma once

// The prices xplbench_genrows puts into price list 900, row by row. Every way of loading them
// (bound INSERTs, PostgreSQL's COPY) takes row i from here, so the tables come out the same.
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

namespace xpl::bench {

struct GeneratedPrices
{
    qint64 firstKey = 1; // NRCOLEPRECO of row 0
    QStringList products;
    QStringList suppliers;
    QString term; // CDFORMAPGTO1 of every row

    // Products cycle fastest; the supplier moves on after each full round of products.
    int productAt(qint64 i) const { return static_cast<int>(i % products.size()); }
    int supplierAt(qint64 i) const { return static_cast<int>((i / products.size()) % suppliers.size()); }
    const QString &product(qint64 i) const { return products[productAt(i)]; }
    const QString &supplier(qint64 i) const { return suppliers[supplierAt(i)]; }
    // VRPRECUNIT and VRPRECECON in hundredths: 1.00 and 0.90 plus (i mod 100000) cents.
    static qint64 unitCents(qint64 i) { return 100 + i % 100000; }
    static qint64 economicCents(qint64 i) { return 90 + i % 100000; }
};

// The columns every generated row fills, in the order the loaders send them. The others keep
// their default (NULL).
inline constexpr const char *kGeneratedColumns =
    "NRCOLEPRECO, NRSEQPRELIST, CDPRODUTO, CDFORNECED, VRPRECUNIT, VRPRECECON, PCICMS, PCREDUCAO, "
    "PCIPI, PCDESCONTO, IDTIPOFRETE, DTULTATU, CDFORMAPGTO1";

// Loads rows [0, rows) into COLETAPRECO with PostgreSQL's COPY, inside the transaction open on
// db (a QPSQL connection). When this user owns COLETAPRECO and may reference the tables its
// foreign keys name, the table's keys, foreign keys and indexes are dropped for the load and
// re-created from their own definitions afterwards in the same transaction: each is then checked
// or built once over the whole table instead of row by row. Otherwise every row is checked as it
// arrives. Returns whether the keys and indexes were re-created. Throws HostError.
bool copyPrices(QSqlDatabase &db, const GeneratedPrices &prices, qint64 rows);

} // namespace xpl::bench
