/*
 * Two small text helpers: a blank test and a tail cut.
 */
#include "host/base/strings.h"

namespace xpl {

bool EmptyString(const QString &text)
{
    for (const QChar c : text) {
        if (!c.isSpace())
            return false;
    }
    return true;
}

QString Right(const QString &text, int count)
{
    // QString::right() returns the whole text for a negative count.
    return count <= 0 ? QString() : text.right(count);
}

} // namespace xpl
