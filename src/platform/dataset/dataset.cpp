/*
 * Derives the default emptiness test from active state and record count.
 */
#include "platform/dataset/dataset.h"

namespace xpl {

DataSet::~DataSet() = default;

bool DataSet::isEmpty() const
{
    return !isActive() || recordCount() == 0;
}

} // namespace xpl
