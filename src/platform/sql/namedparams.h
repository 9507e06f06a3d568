#pragma once

#include <QString>
#include <QStringList>

namespace xpl {

// A query text with its named parameters (":P_NAME") turned into positional '?' markers, so a
// parameter written twice is bound at both places on every driver.
struct PositionalSql
{
    QString text;      // the text with '?' markers; comments removed
    QStringList names; // the parameter name of each marker, in order, upper case, without ':'
};

// Finds ":NAME" (NAME = letter or '_' then letters, digits, '_') outside quoted text, quoted
// identifiers and comments; "::" (a PostgreSQL cast) is not a parameter.
PositionalSql toPositional(const QString &sql);

} // namespace xpl
