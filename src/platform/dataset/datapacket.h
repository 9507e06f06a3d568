#pragma once

#include "platform/dataset/fielddef.h"

#include <QDate>
#include <QTime>
#include <cstddef>
#include <string_view>

// The data packet: how the application server hands a data set to the client, and how a data
// set is saved to a file. One UTF-8 XML document:
//
//   <?xml version="1.0" encoding="UTF-8"?>
//   <datapacket version="1">
//     <fields>
//       <field name="IDSISDOS" type="string" width="1"/>
//       <field name="PRECUNIT" type="float"/>
//       <field name="DTINIVALLIST" type="datetime"/>
//     </fields>
//     <rows>
//       <r IDSISDOS="3" PRECUNIT="12.5" DTINIVALLIST="2026-12-01T00:00:00"/>
//     </rows>
//   </datapacket>
//
// Fields: name (unique, compared without regard to case; an XML name: letters, digits, '_', '-',
// '.', not starting with a digit, '-' or '.'), type (string, integer, float, date, datetime,
// boolean) and, for strings, width = maximum characters (informational, not enforced when
// loading). Other attributes of <field> are ignored, so later versions can add some.
//
// Rows: one <r> element per record; each value is the attribute named after its field (case
// as in <fields>); an absent attribute is a null value. Values are in one canonical form that
// does not depend on any locale:
//   integer   optional '-', decimal digits, fits 64 bits
//   float     the shortest text that reads back as the same double, '.' as decimal separator,
//             possibly with an exponent ("12.5", "-0.001", "1e+20"); never inf or nan
//   date      yyyy-MM-dd
//   datetime  yyyy-MM-ddTHH:mm:ss (wall-clock time as stored, no zone, no fractions)
//   boolean   true | false
//   string    any text
// Text is escaped the standard XML way: &amp; &lt; &gt; &quot; &apos; and numeric character
// references (&#10; &#x41;). The writer escapes tab, newline and carriage return as references
// because XML turns literal ones inside attribute values into spaces; the reader applies that
// same rule to literal ones. Control characters are written as references too, so any text
// survives the trip; this reader accepts every code point except surrogates.
//
// Comments and processing instructions may appear between elements; DOCTYPE and CDATA may not.
// <rows> may be absent (no records) and rows may be written as <r .../> or <r ...></r>.

namespace xpl::packet {

// Parsers of the canonical value forms; false when the text is not in that form.
bool parseInteger(std::string_view text, qint64 &value);
bool parseFloat(std::string_view text, double &value); // finite values only
bool isFloat(std::string_view text);                   // parseFloat would succeed
bool parseDate(std::string_view text, QDate &date);
bool parseDate(std::string_view text, int &year, int &month, int &day); // the same, without a QDate
bool parseDateTime(std::string_view text, QDate &date, QTime &time);
bool parseBoolean(std::string_view text, bool &value);
// True when the UTF-8 text can name a field: letters (any non-ASCII character counts as one),
// digits, '_', '-', '.', starting with a letter or '_'.
bool isFieldName(std::string_view utf8);
// True when text is a valid canonical value for the type (strings: always).
bool isCanonical(FieldType type, std::string_view text);

// Writers of the canonical forms into out; they return the number of chars written.
constexpr std::size_t kMaxCanonicalSize = 32; // room every formatter below needs
std::size_t formatInteger(qint64 value, char *out);
std::size_t formatFloat(double value, char *out); // value must be finite
// Dates must have a year from 1 to 9999.
std::size_t formatDate(QDate date, char *out);
std::size_t formatDateTime(QDate date, QTime time, char *out);

} // namespace xpl::packet
