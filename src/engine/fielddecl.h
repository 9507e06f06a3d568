#pragma once

#include "platform/dataset/fielddef.h"

#include <QStringList>
#include <initializer_list>

// Short forms for the engine's declared query texts and fields.
namespace xpl::decl {

// The lines of a query text.
inline QStringList lines(std::initializer_list<const char *> texts)
{
    QStringList result;
    for (const char *text : texts)
        result << QString::fromUtf8(text);
    return result;
}

// A text field of that size, with the label and width a lookup shows.
inline FieldDef text(const char *name, int size, const char *label = "", int width = 0)
{
    FieldDef field;
    field.name = QString::fromUtf8(name);
    field.type = FieldType::String;
    field.size = size;
    field.displayLabel = QString::fromUtf8(label);
    field.displayWidth = width;
    return field;
}

inline FieldDef dateTime(const char *name, const char *label, int width = 0)
{
    FieldDef field = text(name, 0, label, width);
    field.type = FieldType::DateTime;
    return field;
}

} // namespace xpl::decl
