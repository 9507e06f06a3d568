#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace xpl {

// A selection of keys as the client sends it: either everything, or a list of keys.
struct KeySelection
{
    bool all = false;
    QStringList keys; // when not all; may be empty (nothing selected)
};

// Parses a key list written as 'K1','K2' (each key single-quoted, a quote inside a key
// doubled, commas between, blanks around them allowed). "T" is the everything marker; an empty
// text is an empty list. nullopt with *error set when the text is not in that form.
std::optional<KeySelection> parseKeySelection(const QString &text, QString *error);

} // namespace xpl
