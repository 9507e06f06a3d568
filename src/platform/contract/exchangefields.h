#pragma once

#include "platform/dataset/fielddef.h"

#include <QString>
#include <span>
#include <string_view>

namespace xpl {

// A field of the exchange table U400.dbf that the branches' DOS systems read, as
// db/u400_fields.csv lists it (the list the template table is made from).
struct ExchangeField
{
    std::string_view name;
    char type = 'C'; // dBase type: 'C' text, 'N' number, 'D' date
    int length = 0;
    int decimals = 0;

    QString qName() const { return QString::fromLatin1(name.data(), qsizetype(name.size())); }
    bool isNumber() const { return type == 'N' || type == 'F'; }
};

// Every field of U400.dbf, in the table's order.
std::span<const ExchangeField> u400Fields();

// The fields of GetListaPreco's reply that the direct export copies into the same-named fields
// of U400.dbf, in the order it writes them (the reply carries them first, in this order).
std::span<const ExchangeField> directExportFields();

// The fields of the regional package's ListaPreco.xml, in the packet's order. The server
// writes them under these names; the client copies each into the same-named field of
// U400.dbf, numbers as numbers and the rest as text.
std::span<const ExchangeField> regionalPackageFields();

// The data-packet field that carries an exchange field: text of the field's length, a float
// for a number, a date for a date.
FieldDef packetFieldOf(const ExchangeField &field);

} // namespace xpl
