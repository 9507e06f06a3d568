#pragma once

#include <QString>

namespace xpl::zipdetail {

// Why an entry name cannot be written under a base folder (empty when it can): absolute names,
// drive letters, backslashes, ".." components, control characters.
QString unsafeEntryNameReason(const QString &name);

// The entry's path relative to the base folder, "." and empty components dropped, no trailing '/'.
QString relativeEntryPath(const QString &name);

} // namespace xpl::zipdetail
