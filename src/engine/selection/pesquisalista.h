#pragma once

#include "host/base/dialogservice.h"
#include "platform/contract/keylist.h"
#include "platform/dataset/dataset.h"

#include <QString>
#include <QStringList>

namespace xpl {

// The lookup request for the rows of a data set: every field with a display label becomes a
// column (a data set without any label shows every field under its name; the key field is
// always shown); the caption is "title|text shown when there are no rows". The data set is
// walked from its first record and left on it. HostError when the source has no data set or
// the data set has no key field of that name.
LookupRequest buildLookupRequest(DataSet &dataSet, const QString &keyField, const QString &caption,
                                 const QStringList &preselectedKeys);

// The host's modal multi-pick lookup over the data source's data set. The keys in the current
// selection start marked; on OK the selection becomes the key list of the rows marked (empty
// text when none), on cancel it stays as it was. uniqueOption is the host's single-pick option;
// the screens call it with false and this lookup always allows several picks.
void PesquisaLista(DataSource &source, const QString &keyField, const QString &caption, bool uniqueOption,
                   QString &selection);

} // namespace xpl
