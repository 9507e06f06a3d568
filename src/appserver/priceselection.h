#pragma once

#include "platform/contract/keylist.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QVariant>

namespace xpl {

// The filters of a price-list call — the validity period and the regions, buyers and price lists
// picked — read from the call's selection texts. GetListaPreco, the regional package and
// GetPesqLista all use them, so the lookup offers the lists that the export takes. They become
// SQL conditions on PRELISTAREGIAO R and PRELISTA P whose values are bound in the same order,
// never pasted.
struct PriceSelection
{
    QDate initialDate; // invalid: the period is open on that side
    QDate finalDate;
    KeySelection regions; // all: every region
    KeySelection buyers;
    bool allLists = true;
    QList<qint64> lists;

    // Reads the selections; a malformed one is a HostError starting with messagePrefix. Without
    // regionsText every region is taken (the caller filters its one region itself).
    static PriceSelection read(const QString &messagePrefix, const QString *regionsText,
                               const QString &buyersText, const QString &listsText, const QDate &initialDate,
                               const QDate &finalDate);

    // An empty region or buyer list selects no price at all.
    bool selectsNothing() const;
    // The conditions, each starting with " AND ".
    QString conditions() const;
    // The values of conditions(), in order.
    QList<QVariant> values() const;

    // Binds values() on a prepared query, after the values the caller bound before.
    template <class Query> void bind(Query &query) const
    {
        for (const QVariant &value : values())
            query.addBindValue(value);
    }
};

} // namespace xpl
