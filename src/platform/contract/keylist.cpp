/*
 * Writes keys as a quoted, comma-separated list and reads such a list back in one pass from left
 * to right. The reader stops at the first error and returns no partial selection. parseKeyList is
 * the lenient form, which drops the error text.
 */
#include "platform/contract/keylist.h"

namespace xpl {

QString formatKeyList(const QStringList &keys)
{
    QString text;
    for (const QString &key : keys) {
        // text is empty only before the first key, since even an empty key adds its two quotes: an
        // empty key and A give '','A'.
        if (!text.isEmpty())
            text += QLatin1Char(',');
        QString quoted = key;
        quoted.replace(QLatin1Char('\''), QStringLiteral("''"));
        text += QLatin1Char('\'') + quoted + QLatin1Char('\'');
    }
    return text;
}

std::optional<KeySelection> parseKeySelection(const QString &text, QString *error)
{
    KeySelection selection;
    const QString trimmed = text.trimmed();
    // The marker is bare and case-sensitive; a key named T arrives as 'T' with its quotes and is
    // read as a key.
    if (trimmed == QLatin1String("T")) {
        selection.all = true;
        return selection;
    }
    const qsizetype size = trimmed.size();
    qsizetype i = 0;
    const auto skipBlanks = [&] {
        while (i < size && trimmed[i].isSpace())
            ++i;
    };
    // The position counts from 1 within the trimmed text, so blanks before the list are not
    // included.
    const auto fail = [&](const QString &why) {
        if (error)
            *error = QStringLiteral("%1 (posição %2)").arg(why).arg(i + 1);
        return std::nullopt;
    };
    while (i < size) {
        if (trimmed[i] != QLatin1Char('\''))
            return fail(QStringLiteral("esperado um código entre apóstrofos"));
        ++i;
        QString key;
        bool closed = false;
        while (i < size) {
            if (trimmed[i] == QLatin1Char('\'')) {
                // A doubled quote must be tested before a closing one. In 'D''Avila' the quote
                // after D has a partner, so one quote is added and i moves by two; the last quote
                // has none and closes the key.
                if (i + 1 < size && trimmed[i + 1] == QLatin1Char('\'')) {
                    key += QLatin1Char('\'');
                    i += 2;
                    continue;
                }
                ++i;
                closed = true;
                break;
            }
            key += trimmed[i++];
        }
        if (!closed)
            return fail(QStringLiteral("apóstrofo de fechamento ausente"));
        selection.keys.append(key);
        skipBlanks();
        if (i == size)
            break;
        if (trimmed[i] != QLatin1Char(','))
            return fail(QStringLiteral("esperada uma vírgula entre os códigos"));
        ++i;
        skipBlanks();
        // The outer loop would end here and accept a trailing comma, so it is reported now.
        if (i == size)
            return fail(QStringLiteral("código ausente após a vírgula"));
    }
    return selection;
}

QStringList parseKeyList(const QString &text)
{
    const std::optional<KeySelection> selection = parseKeySelection(text, nullptr);
    return selection && !selection->all ? selection->keys : QStringList();
}

} // namespace xpl
