/*
 * Translates field types to packet names and back by searching one shared table.
 */
#include "platform/dataset/fielddef.h"

namespace xpl {

namespace {
struct TypeName
{
    FieldType type;
    const char *name;
};
// A new FieldType needs an entry here; without one fieldTypeName() returns an empty string.
constexpr TypeName kTypeNames[] = {
    {FieldType::String, "string"}, {FieldType::Integer, "integer"},   {FieldType::Float, "float"},
    {FieldType::Date, "date"},     {FieldType::DateTime, "datetime"}, {FieldType::Boolean, "boolean"},
};
} // namespace

QString fieldTypeName(FieldType type)
{
    for (const TypeName &entry : kTypeNames) {
        if (entry.type == type)
            return QLatin1String(entry.name);
    }
    return QString();
}

std::optional<FieldType> fieldTypeFromName(QStringView name)
{
    for (const TypeName &entry : kTypeNames) {
        // The match is exact, including case: "Integer" gives nullopt.
        if (name == QLatin1String(entry.name))
            return entry.type;
    }
    return std::nullopt;
}

} // namespace xpl
