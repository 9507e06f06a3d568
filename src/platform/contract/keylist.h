#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace xpl {

// Key lists, as the client's selection strings hold them and the application server reads
// them: every key in single quotes, a quote inside a key doubled, the keys joined by commas,
// e.g. 'SUD','SUL' or 'D''Avila'. Blanks around the commas are allowed when reading; the
// client writes none. No key at all is the empty text; "T" alone is the all marker. A key list
// travels as bound data and is never pasted into SQL.

// A selection of keys as the client sends it: either everything, or a list of keys.
struct KeySelection
{
    bool all = false;
    QStringList keys; // when not all; may be empty (nothing selected)
};

// The key list of the keys, in their order; empty text for no keys.
QString formatKeyList(const QStringList &keys);

// Reads a key list; "T" (blanks around it allowed) selects everything, an empty text is an
// empty list. nullopt with *error set (what is wrong and at which position) when the text is
// not in that form.
std::optional<KeySelection> parseKeySelection(const QString &text, QString *error);

// The keys of a key list. The all marker, an empty text and a text not in the key-list form
// all give no keys (a lookup then starts unmarked).
QStringList parseKeyList(const QString &text);

} // namespace xpl
