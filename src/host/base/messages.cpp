/*
 * Keeps a message table as raw lines and searches it from the top on each request, without an
 * index. The lookups share one search, in which a null string means "no entry" and an empty one
 * means "entry without text". ShowMsg fetches its text through Msg, so a missing key throws before
 * a dialog opens.
 */
#include "host/base/messages.h"

#include "platform/core/hosterror.h"

namespace xpl {

TMessages::TMessages(QStringList lines) : mLines(std::move(lines)) {}

void TMessages::setLines(QStringList lines)
{
    mLines = std::move(lines);
}

namespace {
// The text of the entry whose key matches, or a null QString when none does.
QString lookup(const QStringList &lines, const QString &key)
{
    // The first match wins; a later duplicate of a key is not reached.
    for (const QString &line : lines) {
        const qsizetype bar = line.indexOf(QLatin1Char('|'));
        // A line without a bar is all key.
        const QStringView entryKey = bar < 0 ? QStringView(line) : QStringView(line).left(bar);
        if (entryKey.compare(key, Qt::CaseInsensitive) == 0)
            return bar < 0 ? QString(QLatin1String("")) : line.mid(bar + 1);
    }
    return {};
}
} // namespace

bool TMessages::contains(const QString &key) const
{
    return !lookup(mLines, key).isNull();
}

QString TMessages::Msg(const QString &key) const
{
    QString text = lookup(mLines, key);
    if (text.isNull())
        throw HostError(QStringLiteral("Mensagem '%1' não encontrada na tabela de mensagens.").arg(key));
    return text;
}

int TMessages::ShowMsg(const QString &key, MessageType type, MessageButtons buttons, int helpContext) const
{
    return DialogService::instance().message(Msg(key), type, buttons, helpContext);
}

} // namespace xpl
