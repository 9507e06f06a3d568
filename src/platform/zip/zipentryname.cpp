/*
 * Decides whether a ZIP entry name can be placed under a base folder, and reduces names to their
 * relative path. The checks stop at the first reason that applies.
 */
#include "platform/zip/zipentryname.h"

#include <QStringList>

namespace xpl::zipdetail {

QString unsafeEntryNameReason(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("nome vazio");
    for (const QChar c : name) {
        if (c.unicode() < 0x20 || c.unicode() == 0x7f)
            return QStringLiteral("nome com caracteres de controle");
    }
    if (name.contains(QLatin1Char('\\')))
        return QStringLiteral("nome com barra invertida");
    if (name.startsWith(QLatin1Char('/')))
        return QStringLiteral("caminho absoluto");
    // No slash is needed: "C:x" is refused like "C:/x".
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':') && name.at(0).isLetter())
        return QStringLiteral("caminho com letra de unidade");
    const QStringList parts = name.split(QLatin1Char('/'));
    // Whole components are compared, so "a..b" passes while "a/../b" does not.
    for (const QString &part : parts) {
        if (part == QLatin1String(".."))
            return QStringLiteral("caminho com \"..\"");
    }
    // Catches names such as "." or "./", which leave no component to write.
    if (relativeEntryPath(name).isEmpty())
        return QStringLiteral("nome sem arquivo nem pasta");
    return {};
}

QString relativeEntryPath(const QString &name)
{
    QStringList kept;
    for (const QString &part : name.split(QLatin1Char('/'))) {
        if (!part.isEmpty() && part != QLatin1String("."))
            kept.append(part);
    }
    return kept.join(QLatin1Char('/'));
}

} // namespace xpl::zipdetail
