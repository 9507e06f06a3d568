#pragma once

#include <QString>
#include <array>
#include <cstring>
#include <string>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace xpl::packetxml {

inline bool isSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Bytes that end the fast scan of an attribute value: quotes, '&', '<' and the whitespace
// that XML turns into spaces.
constexpr std::array<bool, 256> makeStopTable()
{
    std::array<bool, 256> table{};
    for (unsigned char c : {'"', '\'', '&', '<', '\t', '\n', '\r'})
        table[c] = true;
    return table;
}
inline constexpr std::array<bool, 256> kStop = makeStopTable();

QString fromUtf8(std::string_view text);
// The text in single quotes, cut after 40 bytes, for error texts.
QString quoted(std::string_view text);

struct Attribute
{
    std::string_view name;
    std::string value;
};

struct Tag
{
    std::string_view name;
    std::vector<Attribute> attributes;
    std::unordered_set<std::string_view> names; // of the attributes, for the repetition check
    bool selfClosing = false;

    const Attribute *find(std::string_view attributeName) const
    {
        for (const Attribute &attribute : attributes) {
            if (attribute.name == attributeName)
                return &attribute;
        }
        return nullptr;
    }
};

// The XML that data packets are written in, read in place: elements with attributes, comments,
// processing instructions and a UTF-8 declaration; no DOCTYPE, CDATA or text content. Errors
// are HostErrors "Pacote de dados inválido em <where>: <row and field, or byte>: <what>."
// The packet reader derives from it and reads the rows with the same position.
class XmlScanner
{
protected:
    XmlScanner(const char *begin, const char *end, const QString &where)
        : mBegin(begin), mPos(begin), mEnd(end), mWhere(where)
    {
    }

    [[noreturn]] void fail(const QString &what) const;
    bool startsWith(std::string_view text) const
    {
        return std::size_t(mEnd - mPos) >= text.size() && std::memcmp(mPos, text.data(), text.size()) == 0;
    }
    // True when the next chars are "<name" followed by a char that ends a name.
    bool atTag(std::string_view name) const;
    void skipSpace()
    {
        while (mPos < mEnd && isSpace(*mPos))
            ++mPos;
    }
    void skipMisc(); // whitespace, comments, processing instructions
    void skipComment();
    std::string_view readName();
    Tag readTag(std::string_view expected);
    void readEndTag(std::string_view name);
    // The XML declaration when there is one; any encoding but UTF-8 is refused.
    void readDeclaration();
    // Decodes an attribute value up to its closing quote (mPos just after the opening one) into mScratch.
    void decodeValue(char quote);

    const char *mBegin;
    const char *mPos;
    const char *mEnd;
    const QString &mWhere;
    int mRow = 0;                // 1-based number of the row being read; 0 outside <rows>
    std::string_view mAttribute; // the attribute being read, for error texts
    std::string mScratch;
};

} // namespace xpl::packetxml
