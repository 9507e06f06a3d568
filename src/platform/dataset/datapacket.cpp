/*
 * Converts single values between their canonical packet text and C++ values, and tests whether
 * text has that form. Parsers take a view, report bad text by returning false, and set their
 * outputs reliably only when they return true. Writers fill a buffer the caller provides, add no
 * terminating zero and return the length. isCanonical picks the parser for a field type, and the
 * date-time functions build on the date ones. No state is kept between calls.
 */
#include "platform/dataset/datapacket.h"

#include <charconv>
#include <cmath>

namespace xpl::packet {

namespace {
bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// The number written by count digits at text[pos]; -1 when one is not a digit.
int digits(std::string_view text, std::size_t pos, std::size_t count)
{
    // There is no bounds check here: callers must first confirm that text reaches pos + count.
    int value = 0;
    for (std::size_t i = pos; i < pos + count; ++i) {
        if (!isDigit(text[i]))
            return -1;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// Fills from the right, which pads with zeros and drops excess leading digits: 7 in two places
// gives "07", 12345 in four gives "2345". The value must not be negative, because its remainders
// would be negative too.
void putDigits(int value, char *out, int count)
{
    for (int i = count - 1; i >= 0; --i) {
        out[i] = char('0' + value % 10);
        value /= 10;
    }
}
} // namespace

bool parseInteger(std::string_view text, qint64 &value)
{
    if (text.empty())
        return false;
    // Up to 18 digits cannot overflow: the common case skips the general parser.
    const bool negative = text[0] == '-';
    const std::string_view digitsPart = text.substr(negative ? 1 : 0);
    // A lone "-" leaves digitsPart empty and goes on to from_chars, which refuses it.
    if (!digitsPart.empty() && digitsPart.size() <= 18) {
        qint64 result = 0;
        for (const char c : digitsPart) {
            if (!isDigit(c))
                return false;
            result = result * 10 + (c - '0');
        }
        value = negative ? -result : result;
        return true;
    }
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    // Both tests matter: ec reports overflow, as for 9223372036854775808, and ptr short of the end
    // reveals trailing characters.
    return result.ec == std::errc() && result.ptr == end;
}

bool parseFloat(std::string_view text, double &value)
{
    if (text.empty())
        return false;
    // from_chars also takes "inf" and "nan"; they are refused by the finiteness check.
    const char *end = text.data() + text.size();
    const auto result = std::from_chars(text.data(), end, value);
    return result.ec == std::errc() && result.ptr == end && std::isfinite(value);
}

bool isFloat(std::string_view text)
{
    // -?(digits(.digits?)?|.digits)([eE][+-]?digits)? : such text always parses, and without an
    // exponent and with few digits it cannot overflow, so only the rest needs the full parser.
    std::size_t i = 0;
    const std::size_t n = text.size();
    if (i < n && text[i] == '-')
        ++i;
    std::size_t intDigits = 0;
    while (i < n && isDigit(text[i]))
        ++i, ++intDigits;
    std::size_t fracDigits = 0;
    if (i < n && text[i] == '.') {
        ++i;
        while (i < n && isDigit(text[i]))
            ++i, ++fracDigits;
    }
    // Refuses "", "-" and ".", while "5." and ".5" pass with one digit each.
    if (intDigits + fracDigits == 0)
        return false;
    // At most 299 integer digits keep the value below 1e299, within the range of a double.
    if (i == n && intDigits < 300)
        return true;
    double value;
    // Reached with an exponent, a very long integer part or stray characters: "1e5" passes,
    // "1e999" and "1x" do not.
    return parseFloat(text, value);
}

bool parseDate(std::string_view text, int &year, int &month, int &day)
{
    // The length is tested first, so the fixed positions read here and by digits exist.
    if (text.size() != 10 || text[4] != '-' || text[7] != '-')
        return false;
    year = digits(text, 0, 4);
    month = digits(text, 5, 2);
    day = digits(text, 8, 2);
    // A year of -1 from digits would be a valid year to QDate, hence the explicit lower bound,
    // which also refuses 0000.
    return year >= 1 && month >= 0 && day >= 0 && QDate::isValid(year, month, day);
}

bool parseDate(std::string_view text, QDate &date)
{
    int year = 0, month = 0, day = 0;
    if (!parseDate(text, year, month, day))
        return false;
    date = QDate(year, month, day);
    return true;
}

// The date is assigned before the time is checked, so "2026-12-01T25:00:00" returns false with
// date already changed.
bool parseDateTime(std::string_view text, QDate &date, QTime &time)
{
    if (text.size() != 19 || text[10] != 'T' || text[13] != ':' || text[16] != ':')
        return false;
    if (!parseDate(text.substr(0, 10), date))
        return false;
    const int hour = digits(text, 11, 2);
    const int minute = digits(text, 14, 2);
    const int second = digits(text, 17, 2);
    if (hour < 0 || minute < 0 || second < 0 || !QTime::isValid(hour, minute, second))
        return false;
    time = QTime(hour, minute, second);
    return true;
}

bool parseBoolean(std::string_view text, bool &value)
{
    if (text == "true") {
        value = true;
        return true;
    }
    if (text == "false") {
        value = false;
        return true;
    }
    return false;
}

bool isFieldName(std::string_view utf8)
{
    if (utf8.empty())
        return false;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        // Compared as unsigned because char may be signed, which would make the bytes of non-ASCII
        // letters negative.
        const unsigned char c = static_cast<unsigned char>(utf8[i]);
        const bool letter = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c >= 0x80;
        const bool other = isDigit(char(c)) || c == '-' || c == '.';
        // Digits, '-' and '.' are accepted from the second byte on: "A1" passes, "1A" does not.
        if (!letter && (i == 0 || !other))
            return false;
    }
    return true;
}

// Empty text is canonical for strings alone; a null of another type has to be an absent attribute,
// not an empty one.
bool isCanonical(FieldType type, std::string_view text)
{
    switch (type) {
    case FieldType::String:
        return true;
    case FieldType::Integer: {
        qint64 v;
        return parseInteger(text, v);
    }
    case FieldType::Float:
        return isFloat(text);
    case FieldType::Date: {
        QDate d;
        return parseDate(text, d);
    }
    case FieldType::DateTime: {
        QDate d;
        QTime t;
        return parseDateTime(text, d, t);
    }
    case FieldType::Boolean: {
        bool b;
        return parseBoolean(text, b);
    }
    }
    return false;
}

// The longest result, -9223372036854775808, takes 20 characters.
std::size_t formatInteger(qint64 value, char *out)
{
    return std::size_t(std::to_chars(out, out + kMaxCanonicalSize, value).ptr - out);
}

std::size_t formatFloat(double value, char *out)
{
    // Without a format argument to_chars gives the shortest text that reads back exactly.
    return std::size_t(std::to_chars(out, out + kMaxCanonicalSize, value).ptr - out);
}

std::size_t formatDate(QDate date, char *out)
{
    int year = 0;
    int month = 0;
    int day = 0;
    date.getDate(&year, &month, &day); // one calendar conversion instead of three
    putDigits(year, out, 4);
    out[4] = '-';
    putDigits(month, out + 5, 2);
    out[7] = '-';
    putDigits(day, out + 8, 2);
    return 10;
}

// Milliseconds are dropped. The time must be valid, since an invalid QTime gives -1 for its parts,
// which putDigits cannot write.
std::size_t formatDateTime(QDate date, QTime time, char *out)
{
    formatDate(date, out);
    out[10] = 'T';
    putDigits(time.hour(), out + 11, 2);
    out[13] = ':';
    putDigits(time.minute(), out + 14, 2);
    out[16] = ':';
    putDigits(time.second(), out + 17, 2);
    return 19;
}

} // namespace xpl::packet
