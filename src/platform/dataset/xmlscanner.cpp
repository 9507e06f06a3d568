/*
 * Scans UTF-8 packet XML directly in the caller's buffer, with one cursor, mPos, that the methods
 * share and move forward. readDeclaration belongs at the very start, since skipMisc refuses a
 * declaration met later; after that, skipMisc clears what may stand between elements, and readTag
 * and readEndTag take the elements. Names stay views into the buffer, which must therefore outlive
 * the tags, while attribute values are decoded through the shared mScratch and copied out. A
 * syntax error leaves through fail, which throws and builds its position from mRow, mAttribute or
 * mPos.
 */
#include "platform/dataset/xmlscanner.h"

#include "platform/core/hosterror.h"

#include <algorithm>

namespace xpl::packetxml {

namespace {

// Appends one code point as one to four bytes: U+00E9 is below 0x800 and gives 0xC3 0xA9.
// Surrogates and values above 0x10FFFF aren't checked here, so the caller must have ruled them
// out.
void appendUtf8(char32_t c, std::string &out)
{
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

} // namespace

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString quoted(std::string_view text)
{
    constexpr std::size_t kShown = 40;
    // The limit counts bytes, not characters, so the cut can fall inside a multi-byte character;
    // fromUtf8 then shows a replacement character at the end.
    QString shown = QString::fromUtf8(text.data(), qsizetype(std::min(text.size(), kShown)));
    if (text.size() > kShown)
        shown += QStringLiteral("...");
    return QLatin1Char('\'') + shown + QLatin1Char('\'');
}

// Names the row and field while mRow is above 0, else the 1-based byte offset of mPos. No
// XmlScanner method sets mRow or mAttribute, so a deriving class has to keep them current. In the
// byte form, mPos should still stand at the fault when this is called.
void XmlScanner::fail(const QString &what) const
{
    QString where;
    if (mRow > 0) {
        where = QStringLiteral("linha %1").arg(mRow);
        if (!mAttribute.empty())
            where += QStringLiteral(", campo %1")
                         .arg(QString::fromUtf8(mAttribute.data(), qsizetype(mAttribute.size())));
    } else {
        where = QStringLiteral("byte %1").arg(qint64(mPos - mBegin) + 1);
    }
    // The three-argument arg() fills all places in one pass, so a "%1" inside quoted packet text
    // isn't taken for a placeholder.
    throw HostError(QStringLiteral("Pacote de dados inválido em %1: %2: %3.").arg(mWhere, where, what));
}

// The char after the name has to end it: with the name "row", "<row " matches but "<rows>"
// doesn't. The + 2 counts the '<' and that char, so reading it stays inside the buffer.
bool XmlScanner::atTag(std::string_view name) const
{
    if (std::size_t(mEnd - mPos) < name.size() + 2 || mPos[0] != '<' ||
        std::memcmp(mPos + 1, name.data(), name.size()) != 0)
        return false;
    const char after = mPos[name.size() + 1];
    return isSpace(after) || after == '/' || after == '>';
}

// Expects mPos at "<!--". The search starts after those four chars, so the opening dashes can't
// serve as the closing ones: "<!-->" is still an open comment.
void XmlScanner::skipComment()
{
    const char *close = nullptr;
    for (const char *p = mPos + 4; p + 3 <= mEnd; ++p) {
        if (p[0] == '-' && p[1] == '-' && p[2] == '>') {
            close = p;
            break;
        }
    }
    if (!close)
        fail(QStringLiteral("comentário sem fim"));
    mPos = close + 3;
}

void XmlScanner::skipMisc()
{
    // Loops because spaces, comments and instructions may follow one another in any order. It
    // returns at the first thing that is none of these, be it an element, text or the end of the
    // input, and leaves the judgement to the caller.
    for (;;) {
        skipSpace();
        if (startsWith("<!--")) {
            skipComment();
        } else if (startsWith("<?")) {
            if (atTag("?xml"))
                fail(QStringLiteral("declaração XML fora do início"));
            const char *close = nullptr;
            for (const char *p = mPos + 2; p + 2 <= mEnd; ++p) {
                if (p[0] == '?' && p[1] == '>') {
                    close = p;
                    break;
                }
            }
            if (!close)
                fail(QStringLiteral("instrução de processamento sem fim"));
            mPos = close + 2;
        } else if (startsWith("<!")) {
            // Comments also begin with "<!", so this branch is right only after the "<!--" test
            // above.
            fail(QStringLiteral("DOCTYPE e CDATA não são aceitos"));
        } else {
            return;
        }
    }
}

// Stops at a delimiter without checking which chars a name may hold. The result is empty when mPos
// already stands at a delimiter or at the end, so callers have to test for that.
std::string_view XmlScanner::readName()
{
    const char *start = mPos;
    while (mPos < mEnd && !isSpace(*mPos) && *mPos != '=' && *mPos != '/' && *mPos != '>' && *mPos != '<' &&
           *mPos != '"' && *mPos != '\'')
        ++mPos;
    return std::string_view(start, std::size_t(mPos - start));
}

// Leaves mPos after the closing quote and the text in mScratch, where the next call overwrites it.
void XmlScanner::decodeValue(char quote)
{
    mScratch.clear();
    for (;;) {
        const char *run = mPos;
        // Copies plain text in whole runs; only the bytes marked in kStop need the handling below.
        while (mPos < mEnd && !kStop[static_cast<unsigned char>(*mPos)])
            ++mPos;
        mScratch.append(run, std::size_t(mPos - run));
        if (mPos >= mEnd)
            fail(QStringLiteral("valor sem aspas de fechamento"));
        const char c = *mPos;
        if (c == quote) {
            ++mPos;
            return;
        }
        // The quote that did not open the value is ordinary text within it, as in "d'agua".
        if (c == '"' || c == '\'') {
            mScratch += c;
            ++mPos;
        } else if (c == '<') {
            fail(QStringLiteral("'<' dentro de um valor (falta escrever &lt; ou fechar as aspas)"));
        } else if (c == '\r') {
            // XML reads a line end (CR LF or a lone CR) as one newline, and a newline in a value as a space.
            mScratch += ' ';
            ++mPos;
            if (mPos < mEnd && *mPos == '\n')
                ++mPos;
        } else if (c == '\t' || c == '\n') {
            mScratch += ' ';
            ++mPos;
        } else { // '&'
            const char *semicolon = nullptr;
            // Looks at most 11 chars past the '&', so a stray one isn't paired with a ';' far
            // away. The longest plain form, "&#x10FFFF;", has its ';' at offset 9.
            for (const char *p = mPos + 1; p < mEnd && p < mPos + 12; ++p) {
                if (*p == ';') {
                    semicolon = p;
                    break;
                }
            }
            if (!semicolon)
                fail(QStringLiteral("'&' sem ';' (escreva &amp; para o caractere &)"));
            const std::string_view ref(mPos + 1, std::size_t(semicolon - mPos - 1));
            if (ref == "amp") {
                mScratch += '&';
            } else if (ref == "lt") {
                mScratch += '<';
            } else if (ref == "gt") {
                mScratch += '>';
            } else if (ref == "quot") {
                mScratch += '"';
            } else if (ref == "apos") {
                mScratch += '\'';
            } else {
                // Numeric form: "#xE9" gives 14 * 16 + 9 = 233, the same character as "#233". The
                // size test comes first because ref[1] is read next.
                bool ok = ref.size() >= 2 && ref[0] == '#';
                char32_t code = 0;
                if (ok) {
                    const bool hex = ref[1] == 'x';
                    const std::string_view digits = ref.substr(hex ? 2 : 1);
                    ok = !digits.empty();
                    for (const char d : digits) {
                        int value = -1;
                        if (d >= '0' && d <= '9')
                            value = d - '0';
                        else if (hex && d >= 'a' && d <= 'f')
                            value = d - 'a' + 10;
                        else if (hex && d >= 'A' && d <= 'F')
                            value = d - 'A' + 10;
                        // Testing code before the multiplication keeps it from wrapping: from at
                        // most 0x10FFFF, one more digit still fits in 32 bits.
                        if (value < 0 || code > 0x10FFFF) {
                            ok = false;
                            break;
                        }
                        code = code * (hex ? 16 : 10) + char32_t(value);
                    }
                    // The last digit can still push code past the limit, hence the second range
                    // test. Surrogates are refused because they have no UTF-8 form.
                    ok = ok && code <= 0x10FFFF && !(code >= 0xD800 && code <= 0xDFFF);
                }
                if (!ok)
                    fail(QStringLiteral("referência %1 inválida")
                             .arg(quoted(std::string_view(mPos, std::size_t(semicolon + 1 - mPos)))));
                appendUtf8(code, mScratch);
            }
            mPos = semicolon + 1;
        }
    }
}

// Reads a start tag through its '>' or "/>", and fails when its name is not exactly the expected
// one.
Tag XmlScanner::readTag(std::string_view expected)
{
    // mPos is at '<'.
    ++mPos;
    Tag tag;
    tag.name = readName();
    if (tag.name != expected)
        fail(QStringLiteral("esperava <%1>")
                 .arg(QString::fromUtf8(expected.data(), qsizetype(expected.size()))));
    for (;;) {
        // Noted before skipSpace moves on, because only an attribute needs the space: a="1"/> is
        // accepted, a="1"b="2" is not.
        const bool spaced = mPos < mEnd && isSpace(*mPos);
        skipSpace();
        if (mPos >= mEnd)
            fail(QStringLiteral("elemento <%1> sem fim")
                     .arg(QString::fromUtf8(expected.data(), qsizetype(expected.size()))));
        if (*mPos == '>') {
            ++mPos;
            return tag;
        }
        if (startsWith("/>")) {
            mPos += 2;
            tag.selfClosing = true;
            return tag;
        }
        if (!spaced)
            fail(QStringLiteral("falta espaço antes de um atributo"));
        Attribute attribute;
        attribute.name = readName();
        if (attribute.name.empty())
            fail(QStringLiteral("atributo sem nome"));
        skipSpace();
        if (mPos >= mEnd || *mPos != '=')
            fail(QStringLiteral("falta '=' depois do atributo %1").arg(quoted(attribute.name)));
        ++mPos;
        skipSpace();
        if (mPos >= mEnd || (*mPos != '"' && *mPos != '\''))
            fail(QStringLiteral("falta aspas no valor do atributo %1").arg(quoted(attribute.name)));
        const char quote = *mPos++;
        decodeValue(quote);
        // A set, not a scan of the attributes so far: one tag may carry very many of them.
        if (!tag.names.insert(attribute.name).second)
            fail(QStringLiteral("atributo %1 repetido").arg(quoted(attribute.name)));
        // A copy, since the next decodeValue clears mScratch.
        attribute.value = mScratch;
        tag.attributes.push_back(std::move(attribute));
    }
}

// The comparison covers only the length of name, so "</rows>" passes it for "row"; the test for
// '>' after the spaces then refuses it.
void XmlScanner::readEndTag(std::string_view name)
{
    if (!startsWith("</") || std::size_t(mEnd - mPos) < name.size() + 2 ||
        std::memcmp(mPos + 2, name.data(), name.size()) != 0)
        fail(QStringLiteral("esperava </%1>").arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    mPos += name.size() + 2;
    skipSpace();
    if (mPos >= mEnd || *mPos != '>')
        fail(QStringLiteral("esperava </%1>").arg(QString::fromUtf8(name.data(), qsizetype(name.size()))));
    ++mPos;
}

// Without a declaration mPos stays where it is and the packet is read as UTF-8. Leading whitespace
// isn't skipped, so the declaration must come first.
void XmlScanner::readDeclaration()
{
    if (!atTag("?xml"))
        return;
    const char *close = nullptr;
    for (const char *p = mPos; p + 2 <= mEnd; ++p) {
        if (p[0] == '?' && p[1] == '>') {
            close = p;
            break;
        }
    }
    if (!close)
        fail(QStringLiteral("declaração XML sem fim"));
    const std::string_view declaration(mPos, std::size_t(close - mPos));
    const std::size_t at = declaration.find("encoding");
    if (at != std::string_view::npos) {
        std::size_t quote = declaration.find_first_of("\"'", at);
        // The value has to close with the same kind of quote that opened it. A missing opening
        // quote also ends up as npos here, so the one test below covers both.
        const std::size_t end =
            quote == std::string_view::npos ? quote : declaration.find(declaration[quote], quote + 1);
        if (end == std::string_view::npos)
            fail(QStringLiteral("declaração XML inválida"));
        const QString encoding =
            QString::fromUtf8(declaration.data() + quote + 1, qsizetype(end - quote - 1));
        if (encoding.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
            fail(QStringLiteral("codificação %1 não aceita; o pacote deve ser UTF-8").arg(encoding));
    }
    mPos = close + 2;
}

} // namespace xpl::packetxml
