/*
 * Turns typed field values into the XML text of a data packet and hands it to a sink in chunks.
 * begin() writes the field list and prepares one attribute prefix per field; each setter that has
 * a value goes through startValue() for the checks and the prefix, then adds the value and its
 * closing quote. Everything collects in one growing buffer whose used length is mSize, passed on
 * by endRow() once it is large enough and by end() in any case. mState enforces the order begin,
 * rows, end, and a call out of turn throws.
 */
#include "platform/dataset/datapacketwriter.h"

#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"

#include <QSaveFile>
#include <QSet>
#include <cmath>
#include <cstring>

namespace xpl {

namespace {
// Tested only in endRow(), so a row is not split between two sink writes and the buffer may grow
// well past this size when a single row is large.
constexpr std::size_t kFlushSize = 64 * 1024;

// The escape sequence for an ASCII char inside a double-quoted attribute; null when it needs none.
const char *asciiEscape(unsigned char c)
{
    switch (c) {
    case '&':
        return "&amp;";
    case '<':
        return "&lt;";
    case '>':
        return "&gt;";
    case '"':
        return "&quot;";
    default:
        return nullptr;
    }
}

// Writes the char reference of a control char; returns the new end.
char *putControl(unsigned char c, char *out)
{
    *out++ = '&';
    *out++ = '#';
    // Only codes below 0x20 come here, so two digits are enough: a tab gives &#9; and a line feed
    // gives &#10;.
    if (c >= 10)
        *out++ = char('0' + c / 10);
    *out++ = char('0' + c % 10);
    *out++ = ';';
    return out;
}

// Writes one ASCII char escaped as needed; returns the new end.
char *putAscii(unsigned char c, char *out)
{
    // A raw tab or line break inside an attribute would be turned into a space by an XML parser;
    // the char reference keeps it.
    if (c < 0x20)
        return putControl(c, out);
    if (const char *escape = asciiEscape(c)) {
        const std::size_t length = std::strlen(escape);
        std::memcpy(out, escape, length);
        return out + length;
    }
    *out++ = char(c);
    return out;
}

// True for the bytes putAscii changes: controls and & < > ".
constexpr bool needsEscape(unsigned char c)
{
    // Must agree with putAscii() and asciiEscape(). appendEscaped() for UTF-8 copies runs of bytes
    // for which this is false, so an escape added only there would work for QStringView text and
    // be missed for UTF-8 text.
    return c < 0x20 || c == '&' || c == '<' || c == '>' || c == '"';
}

// Builds the error for a mistake in the calling code; the caller throws it. Bad data, such as an
// infinite number, gets its own HostError text instead.
HostError misuse(const QString &what)
{
    return HostError(QStringLiteral("Erro interno ao gravar o pacote de dados: %1.").arg(what));
}
} // namespace

PacketSink::~PacketSink() = default;

void PacketSink::finish() {}

void ByteArraySink::write(const char *data, std::size_t size)
{
    // Doubling: a packet of any size is reallocated only a few times.
    const qsizetype needed = mData.size() + qsizetype(size);
    // With capacity 100 and 90 bytes held, a write of 20 needs 110 and reserves 200. The first
    // write, from capacity 0, reserves just what it needs.
    if (needed > mData.capacity())
        mData.reserve(std::max(needed, 2 * mData.capacity()));
    mData.append(data, qsizetype(size));
}

FileSink::FileSink(const QString &path) : mPath(path), mFile(std::make_unique<QSaveFile>(path))
{
    // Opening in the constructor makes a bad folder or missing permission show before any row is
    // produced. QSaveFile writes to a temporary file, so an existing target is still untouched.
    if (!mFile->open(QIODevice::WriteOnly))
        throw HostError(
            QStringLiteral("Não foi possível criar o arquivo %1: %2. Verifique a pasta e as permissões.")
                .arg(mPath, mFile->errorString()));
}

FileSink::~FileSink()
{
    // commit() closes the file, so one that is still open here was never finished and its
    // temporary file is dropped.
    if (mFile && mFile->isOpen())
        mFile->cancelWriting();
}

void FileSink::write(const char *data, std::size_t size)
{
    if (!mFile->isOpen())
        throw HostError(QStringLiteral("Não foi possível gravar o arquivo %1: já foi fechado.").arg(mPath));
    // A short write counts as a failure too. Because the file is buffered, a full disk may show
    // only in finish().
    if (mFile->write(data, qint64(size)) != qint64(size))
        throw HostError(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2. Verifique o espaço em disco.")
                .arg(mPath, mFile->errorString()));
}

void FileSink::finish()
{
    // Flushes the temporary file and renames it over the target. It also fails when an earlier
    // write failed, and the target then keeps its old content.
    if (!mFile->commit())
        throw HostError(
            QStringLiteral("Não foi possível gravar o arquivo %1: %2. Verifique o espaço em disco.")
                .arg(mPath, mFile->errorString()));
}

// Only a reference is kept: the sink must outlive the writer.
DataPacketWriter::DataPacketWriter(PacketSink &sink) : mSink(sink) {}

// Neither flushes nor finishes the sink. A writer destroyed before end(), as when an exception
// passes through, loses its buffered bytes, and a FileSink then leaves the target file alone.
DataPacketWriter::~DataPacketWriter() = default;

void DataPacketWriter::requireState(State state, const char *call) const
{
    if (mState != state)
        throw misuse(QStringLiteral("%1 chamado fora de ordem").arg(QLatin1String(call)));
}

// Writes each field and builds mAttributeNames in the same order as mFields, so one index serves
// both. mFields and mState are set only after all names have passed.
void DataPacketWriter::begin(const QList<FieldDef> &fields)
{
    requireState(State::Idle, "begin");
    QSet<QString> seen;
    appendRaw("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datapacket version=\"1\">\n  <fields>\n");
    for (const FieldDef &field : fields) {
        const QByteArray name = field.name.toUtf8();
        // Names go into the markup unescaped, here and again in each row, so this check must stay
        // ahead of the first appendRaw() of the name.
        if (!packet::isFieldName(std::string_view(name.constData(), std::size_t(name.size()))))
            throw misuse(QStringLiteral("nome de campo inválido '%1'").arg(field.name));
        // Names are compared in upper case: Nome and NOME clash, although a name is written in the
        // case it was given.
        if (seen.contains(field.name.toUpper()))
            throw misuse(QStringLiteral("campo %1 repetido").arg(field.name));
        seen.insert(field.name.toUpper());
        appendRaw("    <field name=\"");
        appendRaw(std::string_view(name.constData(), std::size_t(name.size())));
        appendRaw("\" type=\"");
        appendRaw(fieldTypeName(field.type).toLatin1().constData());
        appendRaw("\"");
        // Size 0 means unlimited and is shown by leaving the width out. The width is only declared
        // here; setString() does not measure text against it.
        if (field.type == FieldType::String && field.size > 0) {
            appendRaw(" width=\"");
            appendRaw(QByteArray::number(field.size).constData());
            appendRaw("\"");
        }
        appendRaw("/>\n");
        // For a field QTD this is the text QTD=" with a space in front, so setting 7 adds QTD="7"
        // to the row. The setter supplies the closing quote.
        std::string attribute(1, ' ');
        attribute.append(name.constData(), std::size_t(name.size()));
        attribute.append("=\"");
        mAttributeNames.push_back(std::move(attribute));
    }
    appendRaw("  </fields>\n  <rows>\n");
    mFields = fields;
    mSetInRow.assign(std::size_t(fields.size()), 0);
    mState = State::Rows;
}

void DataPacketWriter::beginRow()
{
    requireState(State::Rows, "beginRow");
    // Forgets the marks of the previous row. A field that gets no setter simply has no attribute
    // in this row.
    std::fill(mSetInRow.begin(), mSetInRow.end(), 0);
    appendRaw("    <r");
    mState = State::InRow;
}

// The common start of the setters that write a value. All checks come before the first byte is
// written, so a refused call leaves the row as it was. After it returns, an attribute is open and
// the caller must add the value and the closing quote.
void DataPacketWriter::startValue(int field, const char *call, bool fits)
{
    // Callers pass fits computed from mFields[field]; check the index before trusting it.
    if (field < 0 || field >= mFields.size())
        throw misuse(QStringLiteral("%1: campo %2 não existe").arg(QLatin1String(call)).arg(field));
    requireState(State::InRow, call);
    const FieldDef &def = mFields[field];
    if (!fits)
        throw misuse(QStringLiteral("%1 não serve para o campo %2 (%3)")
                         .arg(QLatin1String(call), def.name, fieldTypeName(def.type)));
    // A second value would repeat an attribute within one element, which is not well-formed XML.
    if (mSetInRow[std::size_t(field)])
        throw misuse(QStringLiteral("campo %1 preenchido duas vezes na mesma linha").arg(def.name));
    mSetInRow[std::size_t(field)] = 1;
    appendRaw(mAttributeNames[std::size_t(field)]);
}

namespace {
// The field's type, or String for an index out of range (startValue then rejects the index).
FieldType typeOf(const QList<FieldDef> &fields, int field)
{
    return field >= 0 && field < fields.size() ? fields[field].type : FieldType::String;
}

// For error texts raised before startValue() has checked the index: an unknown field 12 is named
// "12".
QString nameOf(const QList<FieldDef> &fields, int field)
{
    return field >= 0 && field < fields.size() ? fields[field].name : QString::number(field);
}

// QDate also holds years outside this range, so a valid date can still be refused. Runs before
// startValue() so that no attribute is left open when it throws.
void checkYear(const QList<FieldDef> &fields, int field, QDate date)
{
    if (date.year() < 1 || date.year() > 9999)
        throw HostError(
            QStringLiteral("Não é possível gravar a data %1 no campo %2: o ano deve estar entre 1 e 9999.")
                .arg(date.toString(Qt::ISODate), nameOf(fields, field)));
}
} // namespace

// Repeats the index, order and repetition checks of startValue() but writes nothing, since null is
// a missing attribute. The field is still marked, so a later setter for it in the same row throws.
void DataPacketWriter::setNull(int field)
{
    if (field < 0 || field >= mFields.size())
        throw misuse(QStringLiteral("setNull: campo %1 não existe").arg(field));
    requireState(State::InRow, "setNull");
    if (mSetInRow[std::size_t(field)])
        throw misuse(
            QStringLiteral("campo %1 preenchido duas vezes na mesma linha").arg(mFields[field].name));
    mSetInRow[std::size_t(field)] = 1;
}

// An empty text is written as an empty attribute and so stays distinct from null.
void DataPacketWriter::setString(int field, QStringView text)
{
    startValue(field, "setString", typeOf(mFields, field) == FieldType::String);
    appendEscaped(text);
    appendRaw("\"");
}

// Bytes from 0x80 up are copied unchanged, so the caller must pass valid UTF-8.
void DataPacketWriter::setString(int field, std::string_view utf8)
{
    startValue(field, "setString", typeOf(mFields, field) == FieldType::String);
    appendEscaped(utf8);
    appendRaw("\"");
}

void DataPacketWriter::setInteger(int field, qint64 value)
{
    const FieldType type = typeOf(mFields, field);
    startValue(field, "setInteger", type == FieldType::Integer || type == FieldType::Float);
    // The extra byte is for the closing quote. Space is reserved only after startValue(), whose
    // own appending may move the buffer and would leave an earlier pointer dangling.
    char *out = reserve(packet::kMaxCanonicalSize + 1);
    out += packet::formatInteger(value, out);
    *out = '"';
    // mSize still marks where the value began, so this adds the value and its quote: 42 adds 3
    // bytes.
    mSize += std::size_t(out + 1 - (mBuffer.get() + mSize));
}

void DataPacketWriter::setFloat(int field, double value)
{
    // Checked before startValue(), which would already have opened the attribute.
    if (!std::isfinite(value))
        throw HostError(
            QStringLiteral(
                "Não é possível gravar o valor %1 no campo %2: só números finitos cabem no pacote.")
                .arg(QString::number(value), nameOf(mFields, field)));
    startValue(field, "setFloat", typeOf(mFields, field) == FieldType::Float);
    char *out = reserve(packet::kMaxCanonicalSize + 1);
    out += packet::formatFloat(value, out);
    *out = '"';
    mSize += std::size_t(out + 1 - (mBuffer.get() + mSize));
}

void DataPacketWriter::setDate(int field, QDate date)
{
    if (!date.isValid())
        return setNull(field);
    checkYear(mFields, field, date);
    const FieldType type = typeOf(mFields, field);
    // A datetime field takes the date at midnight.
    startValue(field, "setDate", type == FieldType::Date || type == FieldType::DateTime);
    char *out = reserve(packet::kMaxCanonicalSize + 1);
    out += type == FieldType::Date ? packet::formatDate(date, out)
                                   : packet::formatDateTime(date, QTime(0, 0), out);
    *out = '"';
    mSize += std::size_t(out + 1 - (mBuffer.get() + mSize));
}

void DataPacketWriter::setDateTime(int field, const QDateTime &dateTime)
{
    if (!dateTime.isValid())
        return setNull(field);
    checkYear(mFields, field, dateTime.date());
    // Date fields are refused, so a time of day is not dropped unnoticed.
    startValue(field, "setDateTime", typeOf(mFields, field) == FieldType::DateTime);
    char *out = reserve(packet::kMaxCanonicalSize + 1);
    out += packet::formatDateTime(dateTime.date(), dateTime.time(), out);
    *out = '"';
    mSize += std::size_t(out + 1 - (mBuffer.get() + mSize));
}

void DataPacketWriter::setBoolean(int field, bool value)
{
    startValue(field, "setBoolean", typeOf(mFields, field) == FieldType::Boolean);
    appendRaw(value ? "true\"" : "false\"");
}

// Fits any field type, and the text is escaped but not parsed: the caller answers for its form.
void DataPacketWriter::setCanonical(int field, std::string_view text)
{
    startValue(field, "setCanonical", true);
    appendEscaped(text);
    appendRaw("\"");
}

void DataPacketWriter::endRow()
{
    requireState(State::InRow, "endRow");
    appendRaw("/>\n");
    ++mRowCount;
    mState = State::Rows;
    if (mSize >= kFlushSize)
        flush();
}

void DataPacketWriter::end()
{
    requireState(State::Rows, "end");
    appendRaw("  </rows>\n</datapacket>\n");
    flush();
    // The flush comes first because FileSink::finish() commits what it has received. Ended is set
    // before finish(), so a finish that throws cannot be repeated through end().
    mState = State::Ended;
    mSink.finish();
}

// Returns the write position with room for size bytes but does not advance mSize; the caller adds
// what it really used. Pointers from an earlier call are invalid once the buffer moves.
char *DataPacketWriter::reserve(std::size_t size)
{
    if (mSize + size > mCapacity) {
        // The first call allocates at least 128 KiB. Later, with 131072 bytes of capacity, 100000
        // used and 200000 wanted, doubling gives 262144, which is too little, so 300000 is taken.
        const std::size_t capacity = std::max({mCapacity * 2, mSize + size, kFlushSize * 2});
        auto bigger = std::make_unique<char[]>(capacity);
        if (mSize)
            std::memcpy(bigger.get(), mBuffer.get(), mSize);
        mBuffer = std::move(bigger);
        mCapacity = capacity;
    }
    return mBuffer.get() + mSize;
}

// text must not point into mBuffer, because reserve() may free it before the copy.
void DataPacketWriter::appendRaw(std::string_view text)
{
    char *out = reserve(text.size());
    std::memcpy(out, text.data(), text.size());
    mSize += text.size();
}

void DataPacketWriter::appendEscaped(std::string_view utf8)
{
    // An escape is at most 6 bytes ("&quot;") for one input byte.
    char *const start = reserve(utf8.size() * 6);
    char *out = start;
    const char *p = utf8.data();
    const char *const end = p + utf8.size();
    while (p < end) {
        // Runs of bytes that need no escape are copied whole.
        const char *run = p;
        while (p < end && !needsEscape(static_cast<unsigned char>(*p)))
            ++p;
        std::memcpy(out, run, std::size_t(p - run));
        out += p - run;
        if (p < end)
            out = putAscii(static_cast<unsigned char>(*p++), out);
    }
    // Reserving the worst case up front lets the loop write without bounds checks; only the bytes
    // used are counted. A&B reserves 18 bytes and uses 7.
    mSize += std::size_t(out - start);
}

void DataPacketWriter::appendEscaped(QStringView text)
{
    // One UTF-16 unit becomes at most 6 bytes (an ASCII escape, or 3 bytes of UTF-8).
    char *const start = reserve(std::size_t(text.size()) * 6);
    char *out = start;
    const qsizetype count = text.size();
    for (qsizetype i = 0; i < count; ++i) {
        char32_t c = text[i].unicode();
        if (c < 0x80) {
            out = putAscii(static_cast<unsigned char>(c), out);
            continue;
        }
        if (c >= 0xD800 && c <= 0xDFFF) {
            // Only a high surrogate followed by a low one is a pair: D83D DE00 becomes U+1F600,
            // and the extra step of i skips the second unit. Its 4 bytes fit in the 12 reserved
            // for two units.
            const bool pair = c < 0xDC00 && i + 1 < count && text[i + 1].isLowSurrogate();
            if (pair) {
                c = QChar::surrogateToUcs4(char16_t(c), text[i + 1].unicode());
                ++i;
            } else {
                c = 0xFFFD; // a lone surrogate has no UTF-8 form
            }
        }
        // U+00E9 takes the two-byte form C3 A9, and U+20AC the three-byte form E2 82 AC.
        if (c < 0x800) {
            *out++ = char(0xC0 | (c >> 6));
            *out++ = char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            *out++ = char(0xE0 | (c >> 12));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        } else {
            *out++ = char(0xF0 | (c >> 18));
            *out++ = char(0x80 | ((c >> 12) & 0x3F));
            *out++ = char(0x80 | ((c >> 6) & 0x3F));
            *out++ = char(0x80 | (c & 0x3F));
        }
    }
    mSize += std::size_t(out - start);
}

void DataPacketWriter::flush()
{
    if (mSize == 0)
        return;
    // mSize is reset only after the sink has accepted the bytes. The buffer itself is kept for the
    // next rows.
    mSink.write(mBuffer.get(), mSize);
    mSize = 0;
}

} // namespace xpl
