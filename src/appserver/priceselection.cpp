/*
 * Turns the selection texts of a call into checked keys, then into SQL conditions and the values
 * for their placeholders. read() does the checking and throws HostError; conditions() and values()
 * then walk the same filters in the same order, because placeholders are matched by position
 * alone. Callers test selectsNothing() before building a query: an empty region or buyer list
 * would otherwise give "IN ()", a syntax error in PostgreSQL.
 */
#include "appserver/priceselection.h"

#include "platform/core/hosterror.h"

namespace xpl {

namespace {

// Far below SQLite's and PostgreSQL's limits on bound parameters in one statement.
constexpr qsizetype maxSelectedKeys = 10000;

// A count of 3 gives " IN (?,?,?)". Only the number of keys reaches the SQL text, not the keys
// themselves.
QString placeholders(qsizetype count)
{
    QString text = QStringLiteral(" IN (");
    for (qsizetype i = 0; i < count; ++i)
        text += i == 0 ? QStringLiteral("?") : QStringLiteral(",?");
    return text + QLatin1Char(')');
}

KeySelection selection(const QString &prefix, const QString &what, const QString &list)
{
    QString error;
    // The message below fills its three places in one arg() call, so a "%3" inside the caller's
    // list is not replaced in turn.
    const std::optional<KeySelection> parsed = parseKeySelection(list, &error);
    if (!parsed)
        throw HostError(prefix +
                        QStringLiteral("a lista de %1 \"%2\" é inválida: %3.\n"
                                       "Use códigos entre apóstrofos separados por vírgula, ou T para todos.")
                            .arg(what, list.left(60), error));
    // The limit holds for each list by itself: three full lists and two dates still make 30002
    // bound values.
    if (parsed->keys.size() > maxSelectedKeys)
        throw HostError(prefix + QStringLiteral("foram selecionados %1 %2; o limite é %3.")
                                     .arg(parsed->keys.size())
                                     .arg(what)
                                     .arg(maxSelectedKeys));
    return *parsed;
}

// Price-list numbers are integers in the database; a key that is not one is refused.
QList<qint64> listNumbers(const QString &prefix, const QStringList &keys)
{
    QList<qint64> numbers;
    for (const QString &key : keys) {
        bool ok = false;
        // Surrounding spaces are accepted, so " 12 " gives 12; "12A", an empty key or a number
        // beyond 64 bits clears ok.
        const qint64 number = key.trimmed().toLongLong(&ok);
        if (!ok)
            throw HostError(prefix +
                            QStringLiteral("\"%1\" não é um número de lista de preços.").arg(key.left(40)));
        numbers.append(number);
    }
    return numbers;
}

} // namespace

PriceSelection PriceSelection::read(const QString &messagePrefix, const QString *regionsText,
                                    const QString &buyersText, const QString &listsText,
                                    const QDate &initialDate, const QDate &finalDate)
{
    PriceSelection s;
    s.initialDate = initialDate;
    s.finalDate = finalDate;
    // A null pointer and an empty text differ: null takes every region, while an empty text still
    // goes through the parser.
    if (regionsText)
        s.regions = selection(messagePrefix, QStringLiteral("regiões"), *regionsText);
    else
        s.regions.all = true;
    s.buyers = selection(messagePrefix, QStringLiteral("compradores"), buyersText);
    const KeySelection lists = selection(messagePrefix, QStringLiteral("listas de preços"), listsText);
    // No price list picked means every list.
    s.allLists = lists.all || lists.keys.isEmpty();
    // Reached only with at least one key, so conditions() cannot write an empty "IN ()" for price
    // lists.
    if (!s.allLists)
        s.lists = listNumbers(messagePrefix, lists.keys);
    return s;
}

bool PriceSelection::selectsNothing() const
{
    // Price lists are not tested, since read() has already turned an empty choice into allLists.
    return (!regions.all && regions.keys.isEmpty()) || (!buyers.all && buyers.keys.isEmpty());
}

QString PriceSelection::conditions() const
{
    // The two dates test for overlap, not containment: a list valid from the 10th to the 20th
    // matches a period from the 15th to the 30th, as it starts by the 30th and ends no earlier
    // than the 15th.
    QString sql;
    // A region's own validity replaces the list's period when it is set.
    if (finalDate.isValid())
        sql += QStringLiteral(" AND COALESCE(R.DTINIVALREG, P.DTINIVALLIST) <= ?");
    if (initialDate.isValid())
        sql += QStringLiteral(" AND COALESCE(R.DTFINVALREG, P.DTFINVALLIST) >= ?");
    // Under a LEFT JOIN this also drops lists without a region, whose R.CDREGIAO is null.
    if (!regions.all)
        sql += QStringLiteral(" AND R.CDREGIAO") + placeholders(regions.keys.size());
    if (!buyers.all)
        sql += QStringLiteral(" AND P.CDOPERADOR") + placeholders(buyers.keys.size());
    if (!allLists)
        sql += QStringLiteral(" AND P.NRSEQPRELIST") + placeholders(lists.size());
    return sql;
}

QList<QVariant> PriceSelection::values() const
{
    QList<QVariant> result;
    // The final date goes first, as in conditions(); changing the order in one method alone would
    // bind values to the wrong placeholders.
    if (finalDate.isValid())
        result << finalDate.toString(Qt::ISODate);
    if (initialDate.isValid())
        result << initialDate.toString(Qt::ISODate);
    if (!regions.all)
        for (const QString &key : regions.keys)
            result << key;
    if (!buyers.all)
        for (const QString &key : buyers.keys)
            result << key;
    // No test of allLists is needed as long as lists stays empty whenever it is set, which read()
    // ensures.
    for (qint64 list : lists)
        result << list;
    return result;
}

} // namespace xpl
