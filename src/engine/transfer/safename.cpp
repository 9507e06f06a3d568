/*
 * Refuses texts that cannot stand as a single folder name below a parent folder.
 * unsafeFolderNameReason returns the first objection as a phrase, empty when there is none, and
 * requireSafeFolderName builds that phrase into the message with which it aborts.
 */
#include "engine/transfer/safename.h"

#include "host/base/abort.h"

namespace xpl {

QString unsafeFolderNameReason(const QString &name)
{
    if (name.isEmpty())
        return QStringLiteral("o texto está vazio");
    if (name == QLatin1String("."))
        return QStringLiteral("o texto é \".\"");
    if (name.contains(QLatin1Char('/')) || name.contains(QLatin1Char('\\')))
        return QStringLiteral("o texto contém um separador de pastas");
    // Refused anywhere in the text, so "a..b" fails too; "../a" has already been reported for its
    // separator.
    if (name.contains(QLatin1String("..")))
        return QStringLiteral("o texto contém \"..\"");
    for (const QChar c : name) {
        if (c.category() == QChar::Other_Control)
            return QStringLiteral("o texto contém um caractere de controle");
    }
    return {};
}

void requireSafeFolderName(const QString &name, const QString &what)
{
    const QString reason = unsafeFolderNameReason(name);
    if (reason.isEmpty())
        return;
    // Only printable characters go into the message; control characters are shown as '?'.
    QString shown = name.left(40);
    for (QChar &c : shown) {
        if (c.category() == QChar::Other_Control)
            c = QLatin1Char('?');
    }
    // The final true makes MensErro abort by exception, so a caller that gets control back holds
    // an accepted name.
    MensErro(QStringLiteral("Não foi possível usar %1 \"%2\" como nome de pasta: %3.\n"
                            "Verifique os dados do servidor de aplicação e do cadastro de filiais.")
                 .arg(what, shown, reason),
             true);
}

} // namespace xpl
