/*
 * Reads a data packet into a PacketTable in one forward pass. The field list is completed and
 * checked first, which fixes the column order that rows are then matched against. Each row value
 * is tested against its column's type and kept as a cell that refers either to the packet's own
 * bytes or, when it needed decoding, to text stored in the table. The current row and attribute
 * are tracked along the way, so that they are up to date when an error is raised. Any exception
 * empties the table before it reaches the caller.
 */
#include "platform/dataset/datapacketreader.h"

#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"
#include "platform/dataset/xmlscanner.h"

#include <QSet>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>

namespace xpl {

namespace {

using namespace packetxml;

// Gives the end of a sentence that readRow starts with the offending value. Strings have no text
// here because readRow does not check them.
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

// The packet's structure on top of the XML: <datapacket version="1">, its <fields>, then the
// rows, each an <r> whose attributes are the values; the cells point into the packet.
class Parser : private XmlScanner
{
public:
    // The packet, table and callback are held by reference and must outlive the parser.
    // constData() does not detach, so the bytes scanned are the same ones the table later shares.
    Parser(const QByteArray &packet, const QString &where, PacketTable &table,
           const std::function<void(const QList<FieldDef> &)> &checkFields)
        : XmlScanner(packet.constData(), packet.constData() + packet.size(), where), mPacket(packet),
          mTable(table), mCheckFields(checkFields)
    {
    }

    void parse();

private:
    void readFields(const Tag &fieldsTag);
    void readRows();
    void readRow();
    int fieldFor(std::string_view name, int expected) const;

    const QByteArray &mPacket;
    PacketTable &mTable;
    const std::function<void(const QList<FieldDef> &)> &mCheckFields;
    std::vector<std::string> mNames; // field names as UTF-8, for matching row attributes
    std::unordered_map<std::string_view, int> mFieldIndex; // views into mNames, fixed after <fields>
    // Parallel to mNames: the same index gives a column's name, its type and its cell in a row.
    std::vector<FieldType> mTypes;
};

// Works strictly in document order. The code relies on fail not returning: version, for example,
// is dereferenced right after the test for its absence.
void Parser::parse()
{
    // Skips a UTF-8 byte order mark. Cell offsets still count from the start of the buffer, mark
    // included.
    if (mEnd - mPos >= 3 && std::memcmp(mPos, "\xEF\xBB\xBF", 3) == 0)
        mPos += 3;
    readDeclaration();
    skipMisc();
    if (!atTag("datapacket"))
        fail(QStringLiteral("falta o elemento <datapacket>"));
    const Tag packetTag = readTag("datapacket");
    const Attribute *version = packetTag.find("version");
    // Compared as text, so "1.0" and "01" are refused as well.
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
    // An absent or self-closing <rows> leaves the table with its fields and no records.
    if (atTag("rows")) {
        const Tag rowsTag = readTag("rows");
        if (!rowsTag.selfClosing)
            readRows();
        skipMisc();
    }
    if (mPos < mEnd && *mPos != '<')
        fail(QStringLiteral("texto fora de um elemento"));
    // Catches an opening tag where the packet should end, such as a second <rows>, so the message
    // can name it. At the end of the input this test is false and readEndTag deals with the
    // missing tag.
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

// Builds the field definitions together with mNames and mTypes, then hands the definitions to the
// callback and the table. A self-closing <fields/> gives a table without columns, in which any row
// attribute is refused.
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
            // <field ...></field> is accepted too, with nothing but space between the two tags.
            if (!tag.selfClosing) {
                skipSpace();
                readEndTag("field");
            }
            const Attribute *name = tag.find("name");
            const Attribute *type = tag.find("type");
            const Attribute *width = tag.find("width");
            // With no usable name to report, the message gives the field's position counted from
            // 1: after two good fields it says 3.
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
            // A width on any other type is ignored, even when it is not a number.
            if (width && def.type == FieldType::String) {
                qint64 size = 0;
                // The range is checked in 64 bits before narrowing to int, so 2147483648 is
                // refused instead of wrapping.
                if (!packet::parseInteger(width->value, size) || size < 0 ||
                    size > std::numeric_limits<int>::max())
                    fail(QStringLiteral("campo %1: largura %2 inválida").arg(def.name, quoted(width->value)));
                def.size = int(size);
            }
            // Uppercased to match names without regard to case: "Id" after "ID" is a duplicate,
            // although row attributes must repeat the exact case.
            if (seen.contains(def.name.toUpper()))
                fail(QStringLiteral("campo %1 repetido em <fields>").arg(def.name));
            seen.insert(def.name.toUpper());
            mNames.push_back(name->value);
            mTypes.push_back(def.type);
            fields.append(def);
        }
        readEndTag("fields");
    }
    // The map is filled after mNames has stopped growing. Its keys are views of those strings, and
    // a reallocation of the vector could move short strings and leave the views dangling.
    mFieldIndex.reserve(mNames.size());
    for (std::size_t i = 0; i < mNames.size(); ++i)
        mFieldIndex.emplace(mNames[i], int(i));
    // Runs before any row is read, so a packet with unsuitable fields is rejected by an exception
    // without the cost of its rows.
    if (mCheckFields)
        mCheckFields(fields);
    mTable.reset(fields, mPacket); // shares the bytes: the cells point into this very buffer
}

// Loops over the content of <rows> up to its end tag, handing each <r> to readRow with mPos still
// on its '<'.
void Parser::readRows()
{
    for (;;) {
        while (mPos < mEnd && isSpace(*mPos))
            ++mPos;
        if (mPos >= mEnd) {
            // Zero because the error belongs to the block and not to the last record read.
            mRow = 0;
            fail(QStringLiteral("falta </rows>"));
        }
        // The third character is tested so that a longer name such as <rx> is not taken for a
        // record.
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
            // Points at the record that would have come next: after 3 good rows, 4.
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
    // expected equals the column count after the last column, hence the bound. A name found
    // nowhere gives -1, which readRow turns into an error.
    if (expected < count && mNames[std::size_t(expected)] == name)
        return expected;
    const auto found = mFieldIndex.find(name);
    return found == mFieldIndex.end() ? -1 : found->second;
}

// Appends a row and fills its cells from the attributes, in whatever order they come. Fields not
// mentioned stay null, which relies on appendRow returning null cells. An error midway leaves a
// partial row, which readDataPacket discards with the whole table.
void Parser::readRow()
{
    mPos += 2; // "<r"
    PacketTable::Cell *cells = mTable.appendRow();
    // Taken after appending, so the first record is number 1.
    mRow = mTable.rowCount();
    mAttribute = {};
    int expected = 0;
    for (;;) {
        // Remembered before the space is skipped: A="1"B="2" must fail, while '/' and '>' may
        // follow a value directly.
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
            // More than length bytes must remain, so that the one after the name can be read. That
            // byte has to end the name, or a field ID would match the start of IDX="5".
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
        // Set before the checks below, so that their errors concern this attribute.
        mAttribute = name;
        if (field < 0)
            fail(QStringLiteral("atributo não é um campo do pacote"));
        // A cell already filled in this row means the attribute appeared twice, as in <r A="1"
        // A="2"/>.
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
            // A plain cell's size must stay below kInArena, so a longer value is refused.
            if (value.size() >= PacketTable::kInArena)
                fail(QStringLiteral("valor maior que 2 GB"));
            // For <r A="12"/> with its '<' at offset 100, the value starts at 106 and the cell is
            // {106, 2}. The offset fits 32 bits because readDataPacket has refused larger packets.
            cell = {quint32(start - mBegin), quint32(value.size())};
            ++mPos;
        } else {
            // Starts again from the value's first byte, since decoding needs the whole value.
            // Decoded text such as A&B from A&amp;B does not exist in the packet, and mScratch is
            // reused, so the table has to store the text.
            mPos = start;
            decodeValue(quote);
            value = mScratch;
            cell = mTable.store(value);
        }
        const FieldType type = mTypes[std::size_t(field)];
        // The check sees decoded text, so an integer written as &#49;2 counts as 12 and passes.
        if (type != FieldType::String && !packet::isCanonical(type, value))
            fail(QStringLiteral("valor %1 %2").arg(quoted(value), typeProblem(type)));
        cells[field] = cell;
        // Follows the field just read, so a gap costs one lookup: with fields A, B, C and a row
        // giving A and C, C misses the guess B, is found through the map, and expected becomes 3.
        expected = field + 1;
        // Cleared so that a later error about the row itself is not tied to this value.
        mAttribute = {};
    }
    mAttribute = {};
}

} // namespace

// On return the table holds the whole packet; after an exception it is empty. checkFields may be
// empty, and may throw to reject the fields.
void readDataPacket(const QByteArray &packet, const QString &where, PacketTable &table,
                    const std::function<void(const QList<FieldDef> &)> &checkFields)
{
    table.clear();
    try {
        // Cell offsets are 32-bit and kNullOffset is reserved to mark null, so each position in
        // the packet has to lie below it.
        if (quint64(packet.size()) >= PacketTable::kNullOffset)
            throw HostError(QStringLiteral("Pacote de dados inválido em %1: maior que 4 GB.").arg(where));
        Parser parser(packet, where, table, checkFields);
        parser.parse();
    } catch (...) {
        // Catches everything, including exceptions from checkFields and failed allocations, and
        // rethrows the original unchanged.
        table.clear();
        throw;
    }
}

} // namespace xpl
