/*
 * Offers the whole exchange table and two fixed selections of it, one for the direct export and
 * one for the regional package. The selections are built at compile time by copying entries of the
 * generated table, so type and length have a single source. The spans handed out refer to constant
 * arrays and stay valid for the whole run.
 */
#include "platform/contract/exchangefields.h"

#include "platform/contract/u400fieldtable.h"

#include <array>

namespace xpl {

namespace {

constexpr const ExchangeField &u400Field(std::string_view name)
{
    for (const ExchangeField &field : generated::u400FieldTable) {
        if (field.name == name)
            return field;
    }
    // Reached only for a name the CSV does not list: not a constant expression, so the
    // build stops at the table below.
    throw "field not in db/u400_fields.csv";
}

// The size is written by hand: a name too many stops the build, but one too few leaves a nameless
// text entry at the end, so change the count together with the list. The same holds for
// regionalFields.
constexpr std::array<ExchangeField, 22> directFields{
    u400Field("CODIGENE"), u400Field("CODIMARC"), u400Field("COD2MARC"), u400Field("PESSOAFJ"),
    u400Field("CGCFORNE"), u400Field("REGIONAL"), u400Field("IVALIDAD"), u400Field("VALIDADE"),
    u400Field("PRECUNIT"), u400Field("PRECECON"), u400Field("PERCICMS"), u400Field("PERCREDU"),
    u400Field("PERCIPI"),  u400Field("PERCDESC"), u400Field("TIPOFRET"), u400Field("DTULTATU"),
    u400Field("CNDPGTO1"), u400Field("CNDPGTO2"), u400Field("CNDPGTO3"), u400Field("CNDPGTO4"),
    u400Field("CNDPGTO5"), u400Field("CNDPGTO6"),
};

constexpr std::array<ExchangeField, 10> regionalFields{
    u400Field("CODICOMP"), u400Field("CODIGENE"), u400Field("CODIMARC"), u400Field("VALRCOTA"),
    u400Field("VALRPRES"), u400Field("DATAVALI"), u400Field("DATAVALF"), u400Field("PESSOAFJ"),
    u400Field("CGCFORNE"), u400Field("DESCLIST"),
};

} // namespace

std::span<const ExchangeField> u400Fields()
{
    return generated::u400FieldTable;
}

std::span<const ExchangeField> directExportFields()
{
    return directFields;
}

std::span<const ExchangeField> regionalPackageFields()
{
    return regionalFields;
}

FieldDef packetFieldOf(const ExchangeField &field)
{
    FieldDef def;
    def.name = field.qName();
    switch (field.type) {
    case 'N':
    case 'F':
        def.type = FieldType::Float;
        break;
    case 'D':
        def.type = FieldType::Date;
        break;
    case 'L':
        def.type = FieldType::Boolean;
        break;
    default:
        def.type = FieldType::String;
        // Only text gets a size, and a type letter without a case above is treated as text. The
        // decimals of a number are not passed on to the packet field.
        def.size = field.length;
        break;
    }
    return def;
}

} // namespace xpl
