#pragma once

#include <QString>
#include <cstdint>

namespace xpl {

// The single-byte code pages the text fields of a dBase table are written in.
enum class DbfCodePage
{
    Cp437,
    Cp850,
    Cp860,
    Cp1252,
};

// The code page a table's language-driver byte (header byte 29) names. 0x00 and the drivers this
// system does not know give CP850, the code page of the branches' DOS systems; *known tells which.
DbfCodePage dbfCodePageForDriver(std::uint8_t languageDriver, bool *known = nullptr);

// Python-style codec name ("cp850"), for messages and for readers outside this program.
QString dbfCodePageName(DbfCodePage codePage);

// The byte that holds the character in the code page, or -1 when the code page has none.
// Characters U+0000-U+007F are their own byte in every supported code page.
int dbfEncodeChar(DbfCodePage codePage, char32_t character);

// The text of bytes read from a table; bytes the code page leaves undefined give U+FFFD.
QString dbfDecode(DbfCodePage codePage, const char *data, qsizetype size);

namespace dbfcodepage {
// Characters of bytes 0x80-0xFF (0: undefined), in codepagetables.cpp.
extern const char16_t kCp437[128];
extern const char16_t kCp850[128];
extern const char16_t kCp860[128];
extern const char16_t kCp1252[128];
} // namespace dbfcodepage

} // namespace xpl
