/*
 * Converts between Unicode and the four single-byte code pages of dBase text. Decoding indexes a
 * 128-entry table of the upper half directly, while encoding uses a 65536-entry reverse table
 * derived from the same data, so both directions follow one source. Bytes and characters below
 * 0x80 bypass the tables. The language-driver byte of a table header selects the code page.
 */
#include "platform/dbf/codepage.h"

#include <array>

namespace xpl {

namespace {

// Cp850 leaves the switch and shares the final return, which also serves a value outside the enum.
const char16_t *upperHalf(DbfCodePage codePage)
{
    switch (codePage) {
    case DbfCodePage::Cp437:
        return dbfcodepage::kCp437;
    case DbfCodePage::Cp860:
        return dbfcodepage::kCp860;
    case DbfCodePage::Cp1252:
        return dbfcodepage::kCp1252;
    case DbfCodePage::Cp850:
        break;
    }
    return dbfcodepage::kCp850;
}

// Reverse lookup of one code page: the byte of each character of the Basic Multilingual Plane,
// 0 when the code page has none. Built once per code page on first use (64 KiB each).
struct ReverseTable
{
    std::array<std::uint8_t, 0x10000> bytes{};
    explicit ReverseTable(const char16_t *half)
    {
        for (int i = 0; i < 128; ++i) {
            // Undefined bytes are skipped, or they would all be filed under U+0000. Position 5 of
            // the half becomes byte 0x85; if a character occurred twice, the later byte would win.
            if (half[i] != 0)
                bytes[half[i]] = static_cast<std::uint8_t>(0x80 + i);
        }
    }
};

const ReverseTable &reverseTable(DbfCodePage codePage)
{
    // The first call builds all four tables, whichever page it asks for, and they stay until the
    // program ends.
    static const ReverseTable cp437(dbfcodepage::kCp437);
    static const ReverseTable cp850(dbfcodepage::kCp850);
    static const ReverseTable cp860(dbfcodepage::kCp860);
    static const ReverseTable cp1252(dbfcodepage::kCp1252);
    switch (codePage) {
    case DbfCodePage::Cp437:
        return cp437;
    case DbfCodePage::Cp860:
        return cp860;
    case DbfCodePage::Cp1252:
        return cp1252;
    case DbfCodePage::Cp850:
        break;
    }
    return cp850;
}

} // namespace

DbfCodePage dbfCodePageForDriver(std::uint8_t languageDriver, bool *known)
{
    // CP850 is preset, so a driver without a case, 0x00 included, keeps it and differs from a
    // listed CP850 driver only in *known.
    DbfCodePage page = DbfCodePage::Cp850;
    bool found = true;
    switch (languageDriver) {
    case 0x01: // U.S. MS-DOS and the national OEM drivers built on code page 437
    case 0x09:
    case 0x0B:
    case 0x0D:
    case 0x0F:
    case 0x11:
    case 0x15:
    case 0x18:
    case 0x19:
    case 0x1B:
        page = DbfCodePage::Cp437;
        break;
    case 0x02: // International MS-DOS and the secondary OEM drivers on code page 850
    case 0x0A:
    case 0x0E:
    case 0x10:
    case 0x12:
    case 0x14:
    case 0x16:
    case 0x1A:
    case 0x1D:
    case 0x25:
    case 0x37:
        page = DbfCodePage::Cp850;
        break;
    case 0x24: // Portuguese OEM
        page = DbfCodePage::Cp860;
        break;
    case 0x03: // Windows ANSI
    case 0x57:
    case 0x58:
    case 0x59:
        page = DbfCodePage::Cp1252;
        break;
    default:
        found = false;
        break;
    }
    if (known)
        *known = found;
    return page;
}

QString dbfCodePageName(DbfCodePage codePage)
{
    switch (codePage) {
    case DbfCodePage::Cp437:
        return QStringLiteral("cp437");
    case DbfCodePage::Cp860:
        return QStringLiteral("cp860");
    case DbfCodePage::Cp1252:
        return QStringLiteral("cp1252");
    case DbfCodePage::Cp850:
        break;
    }
    return QStringLiteral("cp850");
}

int dbfEncodeChar(DbfCodePage codePage, char32_t character)
{
    if (character < 0x80)
        return static_cast<int>(character);
    // The reverse table has no slot beyond U+FFFF, so this test also guards the index below.
    if (character > 0xFFFF)
        return -1;
    const std::uint8_t byte = reverseTable(codePage).bytes[character];
    // 0 can mean "none" because the table stores only bytes from 0x80 up.
    return byte == 0 ? -1 : byte;
}

QString dbfDecode(DbfCodePage codePage, const char *data, qsizetype size)
{
    const char16_t *half = upperHalf(codePage);
    // One byte gives exactly one QChar, so the length is known beforehand and the loop fills every
    // position.
    QString text(size, Qt::Uninitialized);
    QChar *out = text.data();
    for (qsizetype i = 0; i < size; ++i) {
        const auto byte = static_cast<std::uint8_t>(data[i]);
        const char16_t ch = byte < 0x80 ? char16_t(byte) : half[byte - 0x80];
        // A 0 from the table marks an undefined byte, but byte 0 itself is a real U+0000 and is
        // kept.
        out[i] = QChar(ch == 0 && byte != 0 ? char16_t(0xFFFD) : ch);
    }
    return text;
}

} // namespace xpl
