/*
 * Re-raises a stored export failure, and lays out a rejected row as its identification, its
 * indented reason and a spacer line.
 */
#include "engine/exportresult.h"

namespace xpl {

void ExportResult::rethrowFailure() const
{
    if (failure)
        std::rethrow_exception(failure);
}

QStringList errorListLines(const RejectedRow &row, const QString &collectionLabel)
{
    const QString separator = QStringLiteral("  /  ");
    return {collectionLabel + row.collection + separator + row.product + separator + row.supplier,
            QStringLiteral("      ") + row.reason, QStringLiteral(" ")};
}

} // namespace xpl
