/*
 * Rewrites a query in one pass from left to right: each named parameter becomes a question mark
 * and its name joins a list, while quoted text is copied unchanged and comments are left out. A
 * name written twice gives two markers and two list entries, so entry n of the list belongs to
 * marker n.
 */
#include "platform/sql/namedparams.h"

namespace xpl {

namespace {
bool isNameStart(QChar ch)
{
    return ch.isLetter() || ch == QLatin1Char('_');
}
bool isNameChar(QChar ch)
{
    return ch.isLetterOrNumber() || ch == QLatin1Char('_');
}
} // namespace

PositionalSql toPositional(const QString &sql)
{
    PositionalSql result;
    result.text.reserve(sql.size());
    const qsizetype size = sql.size();
    // A position past the end gives a null QChar, which matches none of the characters looked for,
    // so the lookaheads need no check of their own.
    auto at = [&](qsizetype i) { return i < size ? sql.at(i) : QChar(); };

    qsizetype i = 0;
    while (i < size) {
        const QChar ch = sql.at(i);
        if (ch == QLatin1Char('-') && at(i + 1) == QLatin1Char('-')) {
            // Dropped: a marker or a quote inside a comment must not count.
            while (i < size && sql.at(i) != QLatin1Char('\n'))
                ++i;
            continue;
        }
        if (ch == QLatin1Char('/') && at(i + 1) == QLatin1Char('*')) {
            const qsizetype close = sql.indexOf(QLatin1String("*/"), i + 2);
            i = close < 0 ? size : close + 2;
            result.text += QLatin1Char(' ');
            continue;
        }
        if (ch == QLatin1Char('\'') || ch == QLatin1Char('"')) {
            result.text += ch;
            ++i;
            while (i < size) {
                const QChar inner = sql.at(i);
                result.text += inner;
                ++i;
                if (inner == ch) {
                    if (at(i) == ch) { // doubled quote: still inside
                        result.text += ch;
                        ++i;
                        continue;
                    }
                    break;
                }
            }
            continue;
        }
        if (ch == QLatin1Char(':')) {
            if (at(i + 1) == QLatin1Char(':')) {
                result.text += QLatin1String("::");
                i += 2;
                continue;
            }
            // In a[lo:hi] the colon follows a name character and is copied; x = :p_id becomes x =
            // ? with P_ID listed.
            const bool afterName = i > 0 && isNameChar(sql.at(i - 1));
            if (!afterName && isNameStart(at(i + 1))) {
                qsizetype end = i + 1;
                while (end < size && isNameChar(sql.at(end)))
                    ++end;
                result.names.append(sql.mid(i + 1, end - i - 1).toUpper());
                result.text += QLatin1Char('?');
                i = end;
                continue;
            }
        }
        result.text += ch;
        ++i;
    }
    return result;
}

} // namespace xpl
