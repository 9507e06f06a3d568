/*
 * Converts strings, doubles and canonical dataset text into the fixed-width bytes of one table
 * field. The setters store the row number for messages, choose a path by field type and end in the
 * shared text, number and date writers, or throw through fail. setCanonical is a shortcut that may
 * decline a value, and setString handles the same value from its formatted text. Characters that
 * had to be replaced collect as pending notes, which count only once commitNotes runs for the row;
 * dropNotes discards them. reset must come before a table's first value, since it sets the code
 * page used for text.
 */
#include "platform/dbf/dbfvalueencoder.h"

#include "platform/core/formatsettings.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"
#include "platform/dbf/dbfnumber.h"
#include "platform/dbf/dbftable.h"

#include <QDate>
#include <QDebug>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <optional>

namespace xpl {

namespace {

// Out of line, so the paths that write a value keep no throwing code.
[[noreturn]] void fail(const QString &text)
{
    throw HostError(text);
}

// An empty string counts as blank too. Only U+0020 is accepted, so a tab still goes to the
// parsers.
bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}

// Reads exactly count characters with no end check, so the caller must have verified the length. A
// sign, blank or letter gives -1, which no valid number can equal: "07" gives 7 and "7 " gives -1.
int digitsAt(const QChar *p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = p[i].unicode();
        // Compared with the ASCII digits rather than by Unicode class, because the subtraction
        // below is right only for '0' to '9'.
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "yyyy-MM-dd" and "yyyyMMdd", the forms dates take outside the user's format.
QDate parseIsoDate(const QString &text)
{
    const QString t = text.trimmed();
    const QChar *p = t.constData();
    int y = -1, m = -1, d = -1;
    // The size test comes first, so the fixed positions read here and below lie inside the text.
    // Text of another shape leaves the three parts at -1.
    if (t.size() == 10 && p[4] == QLatin1Char('-') && p[7] == QLatin1Char('-')) {
        y = digitsAt(p, 4);
        m = digitsAt(p + 5, 2);
        d = digitsAt(p + 8, 2);
    } else if (t.size() == 8) {
        y = digitsAt(p, 4);
        m = digitsAt(p + 4, 2);
        d = digitsAt(p + 6, 2);
    }
    if (y < 0 || m < 0 || d < 0)
        return {};
    // QDate turns an impossible day such as 2024-02-30 into an invalid date, which partsOf then
    // maps to an invalid Ymd.
    return QDate(y, m, d);
}

// Year 0 stands for "no date". isValid looks at the year alone, so whoever fills the parts must
// have checked them against the calendar.
struct Ymd
{
    int y = 0, m = 0, d = 0;
    bool isValid() const { return y > 0; }
};

Ymd partsOf(const QDate &date)
{
    Ymd parts;
    if (date.isValid())
        date.getDate(&parts.y, &parts.m, &parts.d);
    return parts;
}

bool isDefaultDateFormat(const FormatSettings &format)
{
    return format.dateFormat == QLatin1String("dd/MM/yyyy");
}

// Tries the user's format before the ISO forms, so a text both could read takes the user's
// meaning. An invalid result means that none matched.
Ymd parseDateText(const QString &text)
{
    const FormatSettings &format = FormatSettings::current();
    // The common case without building a date parser per value; same result as parseDate.
    if (text.size() == 10 && text.at(2) == QLatin1Char('/') && text.at(5) == QLatin1Char('/') &&
        isDefaultDateFormat(format)) {
        // For "05/03/2024" the offsets 0, 3 and 6 give day 5, month 3 and year 2024. "31/02/2024"
        // passes the digit checks but fails QDate::isValid.
        const QChar *p = text.constData();
        const int d = digitsAt(p, 2);
        const int m = digitsAt(p + 3, 2);
        const int y = digitsAt(p + 6, 4);
        if (d >= 0 && m >= 0 && y > 0 && QDate::isValid(y, m, d))
            return {y, m, d};
        // Going on to the ISO forms would be pointless: slashes at positions 2 and 5 rule out both
        // of them.
        return {};
    }
    if (const std::optional<QDate> date = format.parseDate(text))
        return partsOf(*date);
    return partsOf(parseIsoDate(text));
}

// The bytes setString would write for the value formatted by FormatSettings, for the cases that
// need no formatting; false (dest untouched) for the others.
bool writeCanonical(char type, int length, int decimals, FieldType from, std::string_view text, char *dest,
                    bool defaultDates, Ymd &date)
{
    const auto width = static_cast<std::size_t>(length);
    if (text.empty()) { // null reads as empty text: blanks in every type
        std::memset(dest, ' ', width);
        return true;
    }
    switch (type) {
    case 'C': {
        // Strings and integers read as their own text; ASCII needs no code page.
        if (from != FieldType::String && from != FieldType::Integer)
            return false;
        // Only the bytes that fit are examined, so an accented character beyond the cut does not
        // force the general path. With width 5, "ABCDEFG" is stored as "ABCDE".
        const std::size_t used = std::min(text.size(), width);
        // The check finishes before the first byte is copied, which keeps dest untouched when this
        // returns false.
        for (std::size_t k = 0; k < used; ++k) {
            const auto byte = static_cast<unsigned char>(text[k]);
            if (byte >= 0x7F || byte < 0x20) // not printable ASCII: the general path
                return false;
        }
        std::memcpy(dest, text.data(), used);
        std::memset(dest + used, ' ', width - used);
        return true;
    }
    case 'N':
    case 'F': {
        // A float reads as its shortest exact form, which has the digits of a plain canonical
        // text of at most 15 significant digits; other floats are the double that text reads
        // back as, which formatDbfNumber rounds the same way. A value too wide takes the
        // general path, which reports it.
        if (from != FieldType::Float && from != FieldType::Integer)
            return false;
        // Canonical text has '.' as its decimal separator whatever the user's settings say;
        // setString passes the user's separator instead.
        switch (formatDbfPlainDecimal(text, '.', length, decimals, dest)) {
        case DbfDecimalText::Written:
            return true;
        case DbfDecimalText::TooWide:
            return false;
        case DbfDecimalText::NotPlain:
            break;
        }
        double value = 0;
        return from == FieldType::Float && packet::parseFloat(text, value) &&
               formatDbfNumber(value, length, decimals, dest);
    }
    // True here means only that date was filled. No byte of dest is written until setCanonical
    // calls writeDate.
    case 'D':
        // Under the default format a date's text reads back as the same date; the caller writes it.
        return from == FieldType::Date && defaultDates && packet::parseDate(text, date.y, date.m, date.d);
    // Other types, logicals among them, are left to setString unless the text was empty, which was
    // handled above.
    default:
        return false;
    }
}

} // namespace

// The cached date format stays, because it depends on the user's settings and not on the table.
void DbfValueEncoder::reset(DbfCodePage codePage)
{
    mCodePage = codePage;
    mUnmappedNotes.clear();
    mUnmappedCount = 0;
    mControlNotes.clear();
    mControlCount = 0;
    mPendingNotes.clear();
}

void DbfValueEncoder::commitNotes(const QString &tablePath)
{
    for (const PendingNote &note : std::as_const(mPendingNotes)) {
        QStringList &notes = note.control ? mControlNotes : mUnmappedNotes;
        // Counted before the limit is tested, so the totals stay exact: after 1200 replacements of
        // one kind the count is 1200 while its list holds at most 1000 texts.
        ++(note.control ? mControlCount : mUnmappedCount);
        if (notes.size() >= kMaxNotes || note.text.isEmpty())
            continue;
        notes.append(note.text);
        qWarning().noquote() << QStringLiteral("Tabela %1, %2.").arg(tablePath, note.text);
    }
    // Without this the next commit would count and log the same notes again.
    mPendingNotes.clear();
}

bool DbfValueEncoder::keepsNote(bool control) const
{
    // Past the kept notes only the count grows; no text is built for them.
    return (control ? mControlNotes : mUnmappedNotes).size() + mPendingNotes.size() < kMaxNotes;
}

void DbfValueEncoder::noteUnmapped(const DbfField &field, char32_t character)
{
    if (!keepsNote(false)) {
        // The empty entry still matters: commitNotes counts it, and dropNotes can take it back
        // with the rest of the row.
        mPendingNotes.append({QString(), false});
        return;
    }
    const char32_t one[1] = {character};
    // The code is padded to at least four hex digits, so 0xE7 shows as U+00E7.
    mPendingNotes.append(
        {QStringLiteral("registro %1, campo %2: '%3' (U+%4) gravado como '?'")
             .arg(mRow)
             .arg(field.name(), QString::fromUcs4(one, 1))
             .arg(QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0'))),
         false});
}

void DbfValueEncoder::noteControl(const DbfField &field, char32_t character)
{
    if (!keepsNote(true)) {
        mPendingNotes.append({QString(), true});
        return;
    }
    mPendingNotes.append(
        {QStringLiteral("registro %1, campo %2: caractere de controle U+%3 gravado como espaço")
             .arg(mRow)
             .arg(field.name())
             .arg(QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0'))),
         true});
}

// A first pass classifies the characters that can fit. Printable ASCII is then copied directly,
// and anything else goes one character at a time through the code page.
void DbfValueEncoder::writeText(const DbfField &field, char *dest, const QChar *text, qsizetype size)
{
    // One byte per character, cut at the field length, padded with blanks.
    const int length = field.length();
    const auto *units = reinterpret_cast<const char16_t *>(text);
    // The minimum is taken as qsizetype before narrowing, so a very long text cannot overflow int.
    const int plain = static_cast<int>(std::min<qsizetype>(size, length));
    // Collects the bits of each unit: one unit of 0x80 or more leaves a bit set above the low
    // seven, so a single comparison after the loop covers them all.
    char16_t any = 0;
    bool control = false;
    for (int k = 0; k < plain; ++k) {
        any |= units[k];
        control |= units[k] < 0x20 || units[k] == 0x7F;
    }
    if (any < 0x80 && !control) { // printable ASCII: the common case, copied without lookups
        for (int k = 0; k < plain; ++k)
            dest[k] = static_cast<char>(units[k]);
        if (plain < length)
            std::memset(dest + plain, ' ', static_cast<size_t>(length - plain));
        return;
    }
    int out = 0;
    qsizetype i = 0;
    // Input and output advance separately, because a surrogate pair takes two units but fills one
    // byte. Characters past the field's end are not visited and so leave no note.
    while (out < length && i < size) {
        char32_t c = units[i++];
        // Control characters (NUL, CR, LF, TAB, ESC, ...) would break the DOS reader's
        // records and screens: blanks instead, reported.
        if (c < 0x20 || c == 0x7F) {
            noteControl(field, c);
            dest[out++] = ' ';
            continue;
        }
        if (c < 0x80) {
            dest[out++] = static_cast<char>(c);
            continue;
        }
        // The pair is joined before the lookup: D83D DE00 becomes U+1F600 and, if unmapped, gives
        // one '?' and one note instead of two. The bound on i guards a high surrogate at the end
        // of the text.
        if (QChar::isHighSurrogate(c) && i < size && QChar::isLowSurrogate(units[i]))
            c = QChar::surrogateToUcs4(char16_t(c), units[i++]);
        const int byte = dbfEncodeChar(mCodePage, c);
        if (byte < 0) {
            noteUnmapped(field, c);
            dest[out++] = '?';
        } else {
            dest[out++] = static_cast<char>(byte);
        }
    }
    if (out < length)
        std::memset(dest + out, ' ', static_cast<size_t>(length - out));
}

// The formatter decides whether the value fits; the rest only works out which error to throw.
// original is the text as the user gave it, or null when the value came as a double.
void DbfValueEncoder::writeNumber(const DbfField &field, char *dest, double value, const QString &original)
{
    if (formatDbfNumber(value, field.length(), field.decimals(), dest))
        return;
    // Tested before the size message, since infinity and NaN have no width to complain about.
    if (!std::isfinite(value))
        fail(QStringLiteral("Valor %1 inválido para o campo numérico %2 (registro %3).")
                 .arg(QString::number(value), field.name())
                 .arg(mRow));
    // isNull, not isEmpty, marks the call from setFloat, where the number must be formatted for
    // the message.
    const QString shown = original.isNull() ? FormatSettings::current().formatNumber(value) : original;
    fail(QStringLiteral("Valor '%1' grande demais para o campo numérico %2, de %3 posições com %4 decimais "
                        "(registro %5).")
             .arg(shown, field.name())
             .arg(field.length())
             .arg(field.decimals())
             .arg(mRow));
}

// Writes eight bytes, zero-padded and with no separators: 2024, 3, 5 becomes "20240305". The parts
// must already form a real date.
void DbfValueEncoder::writeDate(const DbfField &field, char *dest, int y, int m, int d)
{
    // The year has four places, and the loop below would silently drop a higher digit: 12024 would
    // be stored as 2024.
    if (y < 1 || y > 9999)
        fail(QStringLiteral("Data %1 fora do intervalo aceito pelo campo %2 (registro %3).")
                 .arg(QDate(y, m, d).toString(Qt::ISODate), field.name())
                 .arg(mRow));
    const int parts[3] = {y, m, d};
    const int widths[3] = {4, 2, 2};
    char *p = dest;
    for (int k = 0; k < 3; ++k) {
        int v = parts[k];
        // Digits come off the low end, so each part is filled from right to left; the leftover
        // places become '0'.
        for (int w = widths[k] - 1; w >= 0; --w) {
            p[w] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        p += widths[k];
    }
}

void DbfValueEncoder::setString(const DbfField &field, char *dest, const QString &text, qint64 row)
{
    mRow = row;
    const char type = field.type();
    if (type == 'C') {
        writeText(field, dest, text.constData(), text.size());
        return;
    }
    // Checked ahead of the type switch, so a blank logical stays blank instead of becoming F, and
    // blank text is not an error for numbers or dates.
    if (isBlank(text)) {
        std::memset(dest, ' ', static_cast<size_t>(field.length()));
        return;
    }
    switch (type) {
    case 'N':
    case 'F': {
        const FormatSettings &format = FormatSettings::current();
        switch (formatDbfPlainDecimal(text.constData(), text.size(), format.decimalSeparator, field.length(),
                                      field.decimals(), dest)) {
        case DbfDecimalText::Written:
            return;
        case DbfDecimalText::TooWide:
            // The largest double needs 309 digits before the decimal point, so it cannot fit and
            // forces writeNumber to fail. Being finite, it gets the size message, which quotes
            // text and not this number.
            writeNumber(field, dest, std::numeric_limits<double>::max(),
                        text); // reports the text as too wide
            return;
        case DbfDecimalText::NotPlain:
            break;
        }
        // Reached only for text the plain reader does not recognise; the user's number format has
        // the last word on whether it is a number.
        const std::optional<double> value = format.parseNumber(text);
        if (!value)
            fail(QStringLiteral("Valor '%1' inválido para o campo numérico %2 (registro %3).")
                     .arg(text, field.name())
                     .arg(mRow));
        writeNumber(field, dest, *value, text);
        return;
    }
    case 'D': {
        const Ymd date = parseDateText(text);
        if (!date.isValid())
            fail(QStringLiteral("Data '%1' inválida para o campo %2 (registro %3). Use o formato %4.")
                     .arg(text, field.name())
                     .arg(mRow)
                     .arg(FormatSettings::current().dateFormat));
        writeDate(field, dest, date.y, date.m, date.d);
        return;
    }
    case 'L': {
        // Trimmed and compared without regard to case, so " s " is stored as T.
        const QString t = text.trimmed();
        static const char *const yes[] = {"T", "S", "Y", "1", "TRUE"};
        static const char *const no[] = {"F", "N", "0", "FALSE"};
        for (const char *word : yes) {
            if (t.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
                *dest = 'T';
                return;
            }
        }
        for (const char *word : no) {
            if (t.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
                *dest = 'F';
                return;
            }
        }
        // fail does not return, so control cannot run on into the default case.
        fail(QStringLiteral("Valor '%1' inválido para o campo lógico %2 (registro %3). Use T ou F.")
                 .arg(text, field.name())
                 .arg(mRow));
    }
    default:
        fail(QStringLiteral("O campo %1 é do tipo '%2', que esta tabela não grava (registro %3).")
                 .arg(field.name(), QString(QLatin1Char(type)))
                 .arg(mRow));
    }
}

// On false the caller still has to store the value another way. An out-of-range year throws from
// writeDate instead of returning false.
bool DbfValueEncoder::setCanonical(const DbfField &field, char *dest, FieldType type, std::string_view text,
                                   qint64 row)
{
    mRow = row;
    // Asked per date: the answer is kept while the date format is the same string (the same
    // characters in memory; the kept copy holds them, so they cannot change or be reused).
    if (field.type() == 'D') {
        const QString &format = FormatSettings::current().dateFormat;
        if (format.constData() != mCheckedDateFormat.constData() ||
            format.size() != mCheckedDateFormat.size()) {
            mCheckedDateFormat = format;
            mDefaultDateFormat = isDefaultDateFormat(FormatSettings::current());
        }
    }
    // Stays invalid unless the date case fills it. An empty date text returns true with blanks
    // written, and the check below then keeps writeDate from running over them.
    Ymd date;
    // For other field types the cached date flag may be out of date, but writeCanonical reads it
    // only for 'D'.
    if (!writeCanonical(field.type(), field.length(), field.decimals(), type, text, dest, mDefaultDateFormat,
                        date))
        return false;
    if (date.isValid())
        writeDate(field, dest, date.y, date.m, date.d);
    return true;
}

// Takes numeric and character fields only. In a character field the number appears as the user's
// settings format it, and then follows the same cut and padding as other text.
void DbfValueEncoder::setFloat(const DbfField &field, char *dest, double value, qint64 row)
{
    mRow = row;
    switch (field.type()) {
    case 'N':
    case 'F':
        // The null string tells writeNumber that there is no typed text to quote.
        writeNumber(field, dest, value, QString());
        return;
    case 'C': {
        const QString text = FormatSettings::current().formatNumber(value);
        writeText(field, dest, text.constData(), text.size());
        return;
    }
    default:
        fail(QStringLiteral("O campo %1 é do tipo '%2' e não recebe número (registro %3).")
                 .arg(field.name(), QString(QLatin1Char(field.type())))
                 .arg(mRow));
    }
}

} // namespace xpl
