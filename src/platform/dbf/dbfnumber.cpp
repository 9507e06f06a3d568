#include "dbfnumber.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace xpl {

bool formatDbfNumber(double value, int length, int decimals, char *out)
{
    if (!std::isfinite(value) || length <= 0 || decimals < 0)
        return false;
    // Shortest form that reads back as the same double: "-d.ddde+XX".
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    if (res.ec != std::errc())
        return false;
    const char *p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    char mantissa[32];
    int digitCount = 0;
    while (p < res.ptr && *p != 'e') {
        if (*p != '.')
            mantissa[digitCount++] = *p;
        ++p;
    }
    int exponent = 0;
    const char *e = p + 1; // past the 'e'; from_chars takes a '-' but no '+'
    if (e < res.ptr && *e == '+')
        ++e;
    std::from_chars(e, res.ptr, exponent);

    // Digits of |value| * 10^decimals up to the units, then round on the first dropped digit.
    const int kept = exponent + decimals + 1;
    if (kept > length) // already wider than the field, before any carry
        return false;
    char digits[260]; // a field is at most 255 bytes wide
    int count = 0;
    for (int i = 0; i < kept; ++i)
        digits[count++] = i < digitCount ? mantissa[i] : '0';
    if (kept >= 0 && kept < digitCount && mantissa[kept] >= '5') {
        int i = count - 1;
        while (i >= 0 && digits[i] == '9')
            digits[i--] = '0';
        if (i >= 0) {
            ++digits[i];
        } else {
            std::memmove(digits + 1, digits, static_cast<size_t>(count));
            digits[0] = '1';
            ++count;
        }
    }
    // At least one integer digit ("0.50", never ".50").
    while (count < decimals + 1) {
        std::memmove(digits + 1, digits, static_cast<size_t>(count));
        digits[0] = '0';
        ++count;
    }
    bool zero = true;
    for (int i = 0; i < count; ++i)
        zero = zero && digits[i] == '0';
    const bool minus = negative && !zero; // no "-0.00"
    const int width = (minus ? 1 : 0) + count + (decimals > 0 ? 1 : 0);
    if (width > length)
        return false;

    char *w = out;
    for (int i = width; i < length; ++i)
        *w++ = ' ';
    if (minus)
        *w++ = '-';
    const int integerDigits = count - decimals;
    std::memcpy(w, digits, static_cast<size_t>(integerDigits));
    w += integerDigits;
    if (decimals > 0) {
        *w++ = '.';
        std::memcpy(w, digits + integerDigits, static_cast<size_t>(decimals));
    }
    return true;
}

} // namespace xpl
