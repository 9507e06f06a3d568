#include "platform/dataset/datapacketreader.h"

#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"

#include <QSet>
#include <array>
#include <cstring>
#include <string>
#include <unordered_map>
#include <unordered_set>

namespace xpl {

namespace {

bool isSpace(char c)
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
constexpr std::array<bool, 256> kStop = makeStopTable();

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QString quoted(std::string_view text)
{
    constexpr std::size_t kShown = 40;
    QString shown = QString::fromUtf8(text.data(), qsizetype(std::min(text.size(), kShown)));
    if (text.size() > kShown)
        shown += QStringLiteral("...");
    return QLatin1Char('\'') + shown + QLatin1Char('\'');
}

QString typeProblem(FieldType type)
{
    switch (type) {
    case FieldType::Integer:
        return QStringLiteral("não é um número inteiro");
    case FieldType::Float:
        return QStringLiteral("não é numérico");
    case FieldType::Date:
        return QStringLiteral("não é uma data no formato aaaa-mm-dd");
    case FieldType::DateTime:
        return QStringLiteral("não é uma data e hora no formato aaaa-mm-ddThh:mm:ss");
    case FieldType::Boolean:
        return QStringLiteral("não é true nem false");
    case FieldType::String:
        break;
    }
    return QString();
}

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

class Parser
{
public:
    Parser(const QByteArray &packet, const QString &where, PacketTable &table,
           const std::function<void(const QList<FieldDef> &)> &checkFields)
        : mPacket(packet), mBegin(packet.constData()), mPos(mBegin), mEnd(mBegin + packet.size()),
          mWhere(where), mTable(table), mCheckFields(checkFields)
    {
    }

    void parse();

private:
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
    void readDeclaration();
    // Decodes an attribute value up to its closing quote (mPos just after the opening one) into mScratch.
    void decodeValue(char quote);
    void readFields(const Tag &fieldsTag);
    void readRows();
    void readRow();
    int fieldFor(std::string_view name, int expected) const;

    const QByteArray &mPacket;
    const char *mBegin;
    const char *mPos;
    const char *mEnd;
    const QString &mWhere;
    PacketTable &mTable;
    const std::function<void(const QList<FieldDef> &)> &mCheckFields;
    std::vector<std::string> mNames; // field names as UTF-8, for matching row attributes
    std::unordered_map<std::string_view, int> mFieldIndex; // views into mNames, fixed after <fields>
    std::vector<FieldType> mTypes;
    int mRow = 0;                // 1-based number of the row being read; 0 outside <rows>
    std::string_view mAttribute; // the attribute being read, for error texts
    std::string mScratch;
};

void Parser::fail(const QString &what) const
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
    throw HostError(QStringLiteral("Pacote de dados inválido em %1: %2: %3.").arg(mWhere, where, what));
}

bool Parser::atTag(std::string_view name) const
{
    if (std::size_t(mEnd - mPos) < name.size() + 2 || mPos[0] != '<' ||
        std::memcmp(mPos + 1, name.data(), name.size()) != 0)
        return false;
    const char after = mPos[name.size() + 1];
    return isSpace(after) || after == '/' || after == '>';
}

void Parser::skipComment()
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

void Parser::skipMisc()
{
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
            fail(QStringLiteral("DOCTYPE e CDATA não são aceitos"));
        } else {
            return;
        }
    }
}

std::string_view Parser::readName()
{
    const char *start = mPos;
    while (mPos < mEnd && !isSpace(*mPos) && *mPos != '=' && *mPos != '/' && *mPos != '>' && *mPos != '<' &&
           *mPos != '"' && *mPos != '\'')
        ++mPos;
    return std::string_view(start, std::size_t(mPos - start));
}

void Parser::decodeValue(char quote)
{
    mScratch.clear();
    for (;;) {
        const char *run = mPos;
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
                        if (value < 0 || code > 0x10FFFF) {
                            ok = false;
                            break;
                        }
                        code = code * (hex ? 16 : 10) + char32_t(value);
                    }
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

Tag Parser::readTag(std::string_view expected)
{
    // mPos is at '<'.
    ++mPos;
    Tag tag;
    tag.name = readName();
    if (tag.name != expected)
        fail(QStringLiteral("esperava <%1>")
                 .arg(QString::fromUtf8(expected.data(), qsizetype(expected.size()))));
    for (;;) {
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
        attribute.value = mScratch;
        tag.attributes.push_back(std::move(attribute));
    }
}

void Parser::readEndTag(std::string_view name)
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

void Parser::readDeclaration()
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

void Parser::parse()
{
    if (mEnd - mPos >= 3 && std::memcmp(mPos, "\xEF\xBB\xBF", 3) == 0)
        mPos += 3;
    readDeclaration();
    skipMisc();
    if (!atTag("datapacket"))
        fail(QStringLiteral("falta o elemento <datapacket>"));
    const Tag packetTag = readTag("datapacket");
    const Attribute *version = packetTag.find("version");
    if (!version || version->value != "1")
        fail(QStringLiteral("versão do pacote %1 não suportada; esperava 1")
                 .arg(quoted(version ? std::string_view(version->value) : std::string_view())));
    if (packetTag.selfClosing)
        fail(QStringLiteral("falta o elemento <fields>"));
    skipMisc();
    if (!atTag("fields"))
        fail(QStringLiteral("falta o elemento <fields>"));
    readFields(readTag("fields"));
    skipMisc();
    if (atTag("rows")) {
        const Tag rowsTag = readTag("rows");
        if (!rowsTag.selfClosing)
            readRows();
        skipMisc();
    }
    if (mPos < mEnd && *mPos != '<')
        fail(QStringLiteral("texto fora de um elemento"));
    if (startsWith("<") && !startsWith("</")) {
        ++mPos;
        const std::string_view name = readName();
        fail(
            QStringLiteral("elemento <%1> inesperado; esperava <rows> ou </datapacket>").arg(fromUtf8(name)));
    }
    readEndTag("datapacket");
    skipMisc();
    if (mPos < mEnd)
        fail(QStringLiteral("conteúdo depois de </datapacket>"));
}

void Parser::readFields(const Tag &fieldsTag)
{
    QList<FieldDef> fields;
    QSet<QString> seen;
    if (!fieldsTag.selfClosing) {
        for (;;) {
            skipMisc();
            if (mPos >= mEnd)
                fail(QStringLiteral("falta </fields>"));
            if (startsWith("</"))
                break;
            if (!atTag("field"))
                fail(QStringLiteral("esperava <field> ou </fields>"));
            const Tag tag = readTag("field");
            if (!tag.selfClosing) {
                skipSpace();
                readEndTag("field");
            }
            const Attribute *name = tag.find("name");
            const Attribute *type = tag.find("type");
            const Attribute *width = tag.find("width");
            if (!name || !packet::isFieldName(name->value))
                fail(QStringLiteral("campo %1 sem nome válido").arg(fields.size() + 1));
            FieldDef def;
            def.name = QString::fromStdString(name->value);
            const std::optional<FieldType> fieldType =
                type ? fieldTypeFromName(QString::fromStdString(type->value)) : std::nullopt;
            if (!fieldType)
                fail(QStringLiteral("campo %1: tipo %2 desconhecido")
                         .arg(def.name, quoted(type ? std::string_view(type->value) : std::string_view())));
            def.type = *fieldType;
            if (width && def.type == FieldType::String) {
                qint64 size = 0;
                if (!packet::parseInteger(width->value, size) || size < 0 ||
                    size > std::numeric_limits<int>::max())
                    fail(QStringLiteral("campo %1: largura %2 inválida").arg(def.name, quoted(width->value)));
                def.size = int(size);
            }
            if (seen.contains(def.name.toUpper()))
                fail(QStringLiteral("campo %1 repetido em <fields>").arg(def.name));
            seen.insert(def.name.toUpper());
            mNames.push_back(name->value);
            mTypes.push_back(def.type);
            fields.append(def);
        }
        readEndTag("fields");
    }
    mFieldIndex.reserve(mNames.size());
    for (std::size_t i = 0; i < mNames.size(); ++i)
        mFieldIndex.emplace(mNames[i], int(i));
    if (mCheckFields)
        mCheckFields(fields);
    mTable.reset(fields, mPacket); // shares the bytes: the cells point into this very buffer
}

void Parser::readRows()
{
    for (;;) {
        while (mPos < mEnd && isSpace(*mPos))
            ++mPos;
        if (mPos >= mEnd) {
            mRow = 0;
            fail(QStringLiteral("falta </rows>"));
        }
        if (mEnd - mPos >= 3 && mPos[0] == '<' && mPos[1] == 'r' &&
            (isSpace(mPos[2]) || mPos[2] == '/' || mPos[2] == '>')) {
            readRow();
        } else if (startsWith("</")) {
            mRow = 0;
            readEndTag("rows");
            return;
        } else if (startsWith("<!--")) {
            skipComment();
        } else {
            mRow = mTable.rowCount() + 1;
            mAttribute = {};
            fail(*mPos == '<' ? QStringLiteral("esperava <r> ou </rows>")
                              : QStringLiteral("texto fora de um elemento"));
        }
    }
}

int Parser::fieldFor(std::string_view name, int expected) const
{
    // Rows normally list their values in field order, so the expected field is tried first.
    const int count = int(mNames.size());
    if (expected < count && mNames[std::size_t(expected)] == name)
        return expected;
    const auto found = mFieldIndex.find(name);
    return found == mFieldIndex.end() ? -1 : found->second;
}

void Parser::readRow()
{
    mPos += 2; // "<r"
    PacketTable::Cell *cells = mTable.appendRow();
    mRow = mTable.rowCount();
    mAttribute = {};
    int expected = 0;
    for (;;) {
        const bool spaced = mPos < mEnd && isSpace(*mPos);
        while (mPos < mEnd && isSpace(*mPos))
            ++mPos;
        if (mPos >= mEnd)
            fail(QStringLiteral("elemento <r> sem fim"));
        if (*mPos == '/') {
            if (mEnd - mPos < 2 || mPos[1] != '>')
                fail(QStringLiteral("elemento <r> sem fim"));
            mPos += 2;
            break;
        }
        if (*mPos == '>') {
            ++mPos;
            skipSpace();
            mAttribute = {};
            readEndTag("r");
            break;
        }
        if (!spaced)
            fail(QStringLiteral("falta espaço antes de um atributo"));
        // Rows normally list their values in field order: try the expected name before scanning one.
        int field = -1;
        std::string_view name;
        if (expected < int(mNames.size())) {
            const std::string &candidate = mNames[std::size_t(expected)];
            const std::size_t length = candidate.size();
            if (std::size_t(mEnd - mPos) > length && std::memcmp(mPos, candidate.data(), length) == 0 &&
                (mPos[length] == '=' || isSpace(mPos[length]))) {
                field = expected;
                name = std::string_view(mPos, length);
                mPos += length;
            }
        }
        if (field < 0) {
            name = readName();
            if (name.empty()) {
                mAttribute = {};
                fail(QStringLiteral("atributo sem nome"));
            }
            field = fieldFor(name, expected);
        }
        mAttribute = name;
        if (field < 0)
            fail(QStringLiteral("atributo não é um campo do pacote"));
        if (!PacketTable::isNull(cells[field]))
            fail(QStringLiteral("valor repetido"));
        while (mPos < mEnd && isSpace(*mPos))
            ++mPos;
        if (mPos >= mEnd || *mPos != '=')
            fail(QStringLiteral("falta '=' depois do nome"));
        ++mPos;
        while (mPos < mEnd && isSpace(*mPos))
            ++mPos;
        if (mPos >= mEnd || (*mPos != '"' && *mPos != '\''))
            fail(QStringLiteral("falta aspas no valor"));
        const char quote = *mPos++;
        const char *start = mPos;
        const char *scan = start; // a local, so the loop keeps it in a register
        const char *const end = mEnd;
        while (scan < end && !kStop[static_cast<unsigned char>(*scan)])
            ++scan;
        mPos = scan;
        std::string_view value;
        PacketTable::Cell cell;
        if (mPos < mEnd && *mPos == quote) {
            // The common case: nothing to unescape, the cell points into the packet.
            value = std::string_view(start, std::size_t(mPos - start));
            if (value.size() >= PacketTable::kInArena)
                fail(QStringLiteral("valor maior que 2 GB"));
            cell = {quint32(start - mBegin), quint32(value.size())};
            ++mPos;
        } else {
            mPos = start;
            decodeValue(quote);
            value = mScratch;
            cell = mTable.store(value);
        }
        const FieldType type = mTypes[std::size_t(field)];
        if (type != FieldType::String && !packet::isCanonical(type, value))
            fail(QStringLiteral("valor %1 %2").arg(quoted(value), typeProblem(type)));
        cells[field] = cell;
        expected = field + 1;
        mAttribute = {};
    }
    mAttribute = {};
}

} // namespace

void readDataPacket(const QByteArray &packet, const QString &where, PacketTable &table,
                    const std::function<void(const QList<FieldDef> &)> &checkFields)
{
    table.clear();
    try {
        if (quint64(packet.size()) >= PacketTable::kNullOffset)
            throw HostError(QStringLiteral("Pacote de dados inválido em %1: maior que 4 GB.").arg(where));
        Parser parser(packet, where, table, checkFields);
        parser.parse();
    } catch (...) {
        table.clear();
        throw;
    }
}

} // namespace xpl
