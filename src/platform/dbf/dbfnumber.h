#pragma once

#include <QChar>
#include <string_view>

namespace xpl {

// Writes value right-aligned into out[0..length) as a dBase numeric field: exactly `decimals`
// digits after a '.', whatever the machine's locale, rounded half away from zero. The rounding
// works on the shortest decimal form of the double, so 2.675 rounds to 2.68 as a person expects.
// Returns false, leaving out untouched, when the value does not fit the field or is not finite.
bool formatDbfNumber(double value, int length, int decimals, char *out);

// What formatDbfPlainDecimal did with a text.
enum class DbfDecimalText
{
    Written,  // out holds the field
    TooWide,  // a number, but it does not fit the field
    NotPlain, // not of the plain form: the caller parses it the general way
};

// The fast path for number texts of the plain form [+-]digits[separator digits] with at most 15
// significant digits: rounds the decimal text itself, without a double. For such texts the result
// is the one formatDbfNumber gives for the parsed value, as 15 digits survive a double exactly.
DbfDecimalText formatDbfPlainDecimal(const QChar *text, qsizetype size, QChar separator, int length,
                                     int decimals, char *out);
// The same rule over single-byte text, e.g. a data packet's canonical number ('.' as separator).
DbfDecimalText formatDbfPlainDecimal(std::string_view text, char separator, int length, int decimals,
                                     char *out);

} // namespace xpl
