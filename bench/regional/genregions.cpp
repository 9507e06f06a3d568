// Adds regions with their branches and one price list per region to a company database, for the
// regional-export benchmark:
//   xplbench_genregions --sqlite <file> [--regions 20] [--branches 5] [--rows 10000]
// Region i (1-based) is "Rnn", its branches "5nnb" (b = 1..branches) buy through the central
// branch 0001, and its list 2000+i, valid through 2030 and bought by the first buyer for 0001,
// holds the region's collected prices. A 2030 regional export of the regions "R01".. thus selects
// exactly these rows. Prints the region codes, comma-separated, on the last line.
#include "core/hosterror.h"
#include "sql/database.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QSqlError>
#include <QSqlQuery>
#include <cstdio>

using namespace xpl;

namespace {
QString firstValue(QSqlDatabase &db, const QString &sql)
{
    QSqlQuery query(db);
    if (!query.exec(sql) || !query.next())
        throw HostError(QStringLiteral("Consulta sem resultado: %1").arg(sql));
    return query.value(0).toString();
}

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

void exec(QSqlQuery &query, const QString &what)
{
    if (!query.exec())
        throw HostError(what + QStringLiteral(": ") + query.lastError().text());
}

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
         {QStringLiteral("rows"), QStringLiteral("collected prices per region"), QStringLiteral("n")}});
    parser.process(app);
    try {
        // Two digits of region and one of branch keep the codes at their column widths.
        const int regions = intOption(parser, "regions", 20, 1, 99);
        const int branches = intOption(parser, "branches", 5, 1, 9);
        const int rows = intOption(parser, "rows", 10000, 0, 10000000);
        DatabaseSettings settings;
        settings.database = parser.value(QStringLiteral("sqlite"));
        QSqlDatabase db = openDatabase(settings, QStringLiteral("gen"));

        const QString buyer = firstValue(db, QStringLiteral("SELECT MIN(CDOPERADOR) FROM COMPRADOR"));
        const QStringList products = column(db, QStringLiteral("SELECT CDPRODUTO FROM PRODUTO ORDER BY 1"));
        const QStringList suppliers =
            column(db, QStringLiteral("SELECT CDFORNECED FROM FORNECEDOR ORDER BY 1"));
        const QString mappedTerm = firstValue(
            db, QStringLiteral("SELECT MIN(CDFORMAPGTO) FROM FORMAPGTO WHERE CDFORMAPGTODOS IS NOT NULL"));
        if (products.isEmpty() || suppliers.isEmpty())
            throw HostError(QStringLiteral("O banco não tem produtos ou fornecedores."));
        qint64 key =
            firstValue(db, QStringLiteral("SELECT COALESCE(MAX(NRCOLEPRECO), 0) + 1 FROM COLETAPRECO"))
                .toLongLong();

        db.transaction();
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
            listRegion.addBindValue(listNumber);
            listRegion.addBindValue(code);
            exec(listRegion, QStringLiteral("PRELISTAREGIAO"));
            for (int i = 0; i < rows; ++i, ++key) {
                price.bindValue(0, key);
                price.bindValue(1, listNumber);
                price.bindValue(2, products[i % products.size()]);
                price.bindValue(3, suppliers[(i / products.size() + r) % suppliers.size()]);
                price.bindValue(4, 1.0 + static_cast<double>((i + r) % 100000) / 100.0);
                price.bindValue(5, 0.9 + static_cast<double>((i + r) % 100000) / 100.0);
                price.bindValue(6, mappedTerm);
                exec(price, QStringLiteral("COLETAPRECO"));
            }
        }
        if (!db.commit())
            throw HostError(QStringLiteral("Não foi possível gravar: ") + db.lastError().text());
        std::printf("%d regions x %d branches, %d rows per region\n%s\n", regions, branches, rows,
                    codes.join(QLatin1Char(',')).toUtf8().constData());
    } catch (const HostError &error) {
        std::fprintf(stderr, "%s\n", error.text().toUtf8().constData());
        return 1;
    }
    return 0;
}
