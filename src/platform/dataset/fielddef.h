#pragma once

#include <QString>
#include <optional>

namespace xpl {

// The value types a data set field can hold; the same set travels in data packets.
enum class FieldType
{
    String,
    Integer,
    Float,
    Date,
    DateTime,
    Boolean
};

// One field of a data set: its structure (name, type, width) and how a form shows it.
struct FieldDef
{
    QString name;
    FieldType type = FieldType::String;
    int size = 0; // strings: maximum characters (0: unlimited); other types: unused
    QString displayLabel;
    int displayWidth = 0;
    bool required = false;

    bool operator==(const FieldDef &) const = default;
};

// The packet name of a type: "string", "integer", "float", "date", "datetime", "boolean".
QString fieldTypeName(FieldType type);

// The type a packet name stands for; nullopt for an unknown name.
std::optional<FieldType> fieldTypeFromName(QStringView name);

} // namespace xpl
