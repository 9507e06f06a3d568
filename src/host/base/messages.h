#pragma once

#include "host/base/dialogservice.h"

#include <QString>
#include <QStringList>

namespace xpl {

// A message table: each entry is one line "key|text". Asking for a key yields everything after
// the first vertical bar, further bars included. Keys are matched without regard to letter case.
class TMessages
{
public:
    TMessages() = default;
    explicit TMessages(QStringList lines);

    void setLines(QStringList lines);
    const QStringList &lines() const { return mLines; }
    int count() const { return static_cast<int>(mLines.size()); }

    bool contains(const QString &key) const;
    // The text stored under the key; HostError when no entry has that key.
    QString Msg(const QString &key) const;
    // Shows the key's text through the dialog service and returns the modal result (6 is Yes).
    int ShowMsg(const QString &key, MessageType type, MessageButtons buttons, int helpContext) const;

private:
    QStringList mLines;
};

} // namespace xpl
