/*
 * Writes numbers as fixed-width dBase fields using integer arithmetic only, so that binary
 * fractions don't disturb the rounding. Both entry paths reduce their input to a sign, a decimal
 * mantissa and a power of ten: formatDbfNumber from the shortest text of a double, plainDecimal
 * from the characters themselves. formatScaled then rounds, checks the width and fills the field.
 * The output is written only after the last check, so a refused number leaves it untouched.
 */
#include "platform/dbf/dbfnumber.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <type_traits>

namespace xpl {

namespace {

constexpr std::uint64_t kPow10[20] = {1ULL,
                                      10ULL,
                                      100ULL,
                                      1000ULL,
                                      10000ULL,
                                      100000ULL,
                                      1000000ULL,
                                      10000000ULL,
                                      100000000ULL,
                                      1000000000ULL,
                                      10000000000ULL,
                                      100000000000ULL,
                                      1000000000000ULL,
                                      10000000000000ULL,
                                      100000000000000ULL,
                                      1000000000000000ULL,
                                      10000000000000000ULL,
                                      100000000000000000ULL,
                                      1000000000000000000ULL,
                                      10000000000000000000ULL};

// The two digits of a pair n stand at 2 * n and 2 * n + 1.
constexpr char kDigitPairs[] =
    "00010203040506070809101112131415161718192021222324252627282930313233343536373839"
    "40414243444546474849505152535455565758596061626364656667686970717273747576777879"
    "8081828384858687888990919293949596979899";

// Writes [-]mantissa * 10^exponent, rounded half away from zero to `decimals`, right-aligned.
// The scaled integer must stay below 10^19; a value that large is wider than any numeric field.
bool formatScaled(bool negative, std::uint64_t mantissa, int exponent, int length, int decimals, char *out)
{
    std::uint64_t n = 0;
    if (mantissa != 0) {
        // n counts units of the last decimal. 2.675 arrives as 2675 * 10^-3, so with 2 decimals
        // shift is -1 and one digit has to be rounded off.
        const int shift = exponent + decimals;
        if (shift >= 0) {
            // Since mantissa is below 10^(19 - shift), the product stays below 10^19 and fits in
            // 64 bits. The shift test comes first to keep the index in range.
            if (shift > 19 || mantissa >= kPow10[19 - shift])
                return false;
            n = mantissa * kPow10[shift];
        } else if (-shift <= 19) {
            const std::uint64_t p = kPow10[-shift];
            n = mantissa / p;
            const std::uint64_t rest = mantissa % p;
            // Compares with p - rest because 2 * rest could overflow when p is 10^19. For 2675 /
            // 10, rest is 5 and 5 >= 5, so 267 becomes 268.
            if (rest >= p - rest) // at least half: away from zero
                ++n;
        } // else far below the last decimal: 0
    }
    // Decided after rounding: -0.001 with 2 decimals has n = 0 and loses its sign.
    const bool minus = negative && n != 0; // no "-0.00"
    char digits[24];                       // reversed
    int count = 0;
    while (n >= 100) { // two digits per division: the divisions are the slow part
        const std::uint64_t q = n / 100;
        const auto pair = static_cast<unsigned>(n - q * 100);
        digits[count++] = kDigitPairs[2 * pair + 1];
        digits[count++] = kDigitPairs[2 * pair];
        n = q;
    }
    // One or two digits are left here; for n = 0 this writes the single '0'.
    digits[count++] = static_cast<char>('0' + n % 10);
    if (n >= 10)
        digits[count++] = static_cast<char>('0' + n / 10);
    while (count < decimals + 1) // at least one integer digit: "0.50"
        digits[count++] = '0';
    // Sign, digits and point together: -2.68 needs 1 + 3 + 1 = 5. This has to be tested before the
    // first write to out.
    const int width = (minus ? 1 : 0) + count + (decimals > 0 ? 1 : 0);
    if (width > length)
        return false;
    // The digits are stored last one first, so filling from the right end takes them in order:
    // decimals, point, integer part, sign, then blanks.
    char *p = out + length;
    int i = 0;
    for (; i < decimals; ++i)
        *--p = digits[i];
    if (decimals > 0)
        *--p = '.';
    for (; i < count; ++i)
        *--p = digits[i];
    if (minus)
        *--p = '-';
    while (p > out)
        *--p = ' ';
    return true;
}

} // namespace

bool formatDbfNumber(double value, int length, int decimals, char *out)
{
    if (!std::isfinite(value) || length <= 0 || decimals < 0)
        return false;
    // Shortest form that reads back as the same double: "-d.ddde+XX", at most 17 digits.
    char sci[40];
    const auto res = std::to_chars(sci, sci + sizeof sci, value, std::chars_format::scientific);
    if (res.ec != std::errc())
        return false;
    const char *p = sci;
    const bool negative = *p == '-';
    if (negative)
        ++p;
    std::uint64_t mantissa = 0;
    int digits = 0;
    // Gathers the digits without the point. There are at most 17, so mantissa can't overflow.
    while (p < res.ptr && *p != 'e') {
        if (*p != '.') {
            mantissa = mantissa * 10 + static_cast<std::uint64_t>(*p - '0');
            ++digits;
        }
        ++p;
    }
    int exponent = 0;
    const char *e = p + 1; // past the 'e'; from_chars takes a '-' but no '+'
    if (e < res.ptr && *e == '+')
        ++e;
    // Starts from 0 and reads the digits after the 'e', with the '-' when there is one.
    std::from_chars(e, res.ptr, exponent);
    // The exponent applies to a point after the first digit, while mantissa is a whole number.
    // "2.675e+00" has 4 digits, so the exponent becomes 0 - 3 = -3.
    return formatScaled(negative, mantissa, exponent - (digits - 1), length, decimals, out);
}

namespace {

// The plain-decimal rule over UTF-16 or single-byte text, so both callers share one reading.
template <typename Char>
DbfDecimalText plainDecimal(const Char *text, qsizetype size, char16_t separator, int length, int decimals,
                            char *out)
{
    if (length <= 0 || decimals < 0)
        return DbfDecimalText::NotPlain;
    qsizetype i = 0;
    bool negative = false;
    if (i < size && (text[i] == Char('-') || text[i] == Char('+'))) {
        negative = text[i] == Char('-');
        ++i;
    }
    // value = mantissa * 10^exponent; zeros after the last significant digit wait in `pending*`.
    std::uint64_t mantissa = 0;
    int exponent = 0;
    int significant = 0;
    int pendingIntegerZeros = 0;
    int pendingFractionZeros = 0;
    bool anyDigit = false;
    bool inFraction = false;
    for (; i < size; ++i) {
        // Goes through the unsigned type so that a char of 0x80 or above isn't sign-extended and
        // compares equal to a separator widened the same way.
        const auto c = static_cast<char16_t>(static_cast<std::make_unsigned_t<Char>>(text[i]));
        if (c == separator && !inFraction) {
            // Digits are required on both sides of the separator, so ".5" and "5." are NotPlain. A
            // second separator fails the digit test below.
            if (!anyDigit || i + 1 >= size)
                return DbfDecimalText::NotPlain;
            inFraction = true;
            continue;
        }
        if (c < u'0' || c > u'9')
            return DbfDecimalText::NotPlain;
        anyDigit = true;
        // Zeros before the first significant digit don't count towards the 15. Later ones wait, as
        // only a following nonzero digit makes them significant.
        if (c == u'0') {
            if (significant == 0) {
                if (inFraction)
                    --exponent; // leading zero of the fraction
            } else if (inFraction) {
                ++pendingFractionZeros;
            } else {
                ++pendingIntegerZeros;
            }
            continue;
        }
        const int zeros = pendingIntegerZeros + pendingFractionZeros;
        // Tested before kPow10 is indexed and mantissa grows, which bounds both.
        if (significant + zeros + 1 > 15)
            return DbfDecimalText::NotPlain;
        // Brings in the waiting zeros, then the digit. In "10.05" the 5 finds two of them: 1 * 100
        // * 10 + 5 = 1005.
        mantissa = mantissa * kPow10[zeros] * 10 + static_cast<std::uint64_t>(c - u'0');
        significant += zeros + 1;
        // Only places after the separator lower the exponent: in "10.05" one zero and the 5 make
        // it -2, while the integer zero is already in the mantissa.
        exponent -= pendingFractionZeros + (inFraction ? 1 : 0);
        pendingIntegerZeros = pendingFractionZeros = 0;
    }
    if (!anyDigit)
        return DbfDecimalText::NotPlain;
    exponent += pendingIntegerZeros; // "1200": 12 * 10^2; trailing fraction zeros change nothing
    return formatScaled(negative, mantissa, exponent, length, decimals, out) ? DbfDecimalText::Written
                                                                             : DbfDecimalText::TooWide;
}

} // namespace

DbfDecimalText formatDbfPlainDecimal(const QChar *text, qsizetype size, QChar separator, int length,
                                     int decimals, char *out)
{
    // QChar holds a single UTF-16 unit, so the text can be read as char16_t without a copy.
    return plainDecimal(reinterpret_cast<const char16_t *>(text), size, separator.unicode(), length, decimals,
                        out);
}

DbfDecimalText formatDbfPlainDecimal(std::string_view text, char separator, int length, int decimals,
                                     char *out)
{
    return plainDecimal(text.data(), qsizetype(text.size()), char16_t(static_cast<unsigned char>(separator)),
                        length, decimals, out);
}

} // namespace xpl
