#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace xpl {

// True when every byte is 7-bit ASCII: such text is the same in UTF-8, Latin-1 and UTF-16 units,
// so the row encoders copy it as it is. Eight bytes at a time: any high bit means a non-ASCII byte.
inline bool isAscii(const char *bytes, std::size_t size)
{
    std::uint64_t any = 0;
    std::size_t i = 0;
    for (; i + 8 <= size; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes + i, 8);
        any |= word;
    }
    for (; i < size; ++i)
        any |= static_cast<unsigned char>(bytes[i]);
    return (any & 0x8080808080808080ULL) == 0;
}

} // namespace xpl
