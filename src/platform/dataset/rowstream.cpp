/*
 * Encodes rows into length-prefixed frames and decodes them again from pieces cut at arbitrary
 * places. The writer gathers frames in mBuffer and passes them to the sink once enough have piled
 * up; mNextField tells whether a row is open and which field may come next, so calls must run
 * begin(), rows, then end() or fail(). The decoder rebuilds whole frames in feed(), and frame()
 * moves mState from Fields to Rows to an ended state while calling the handler. Input that simply
 * stops raises no error, so the caller has to ask finished().
 */
#include "platform/dataset/rowstream.h"

#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"
#include "platform/dataset/datapacketwriter.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace xpl {

namespace {

// Large writes: fewer, bigger pieces cost the sink (a socket) less per byte.
constexpr std::size_t kFlushSize = 256 * 1024;
// A frame longer than this is taken for a damaged stream rather than read into memory.
constexpr std::uint32_t kMaxFrame = 64u * 1024 * 1024;
// Type bytes run from 0 to 5; the decoder compares against this before it casts a byte to
// FieldType.
constexpr int kTypeCount = 6;

HostError misuse(const QString &what)
{
    return HostError(QStringLiteral("Erro interno ao gravar o fluxo de registros: %1.").arg(what));
}

HostError malformed(const QString &what)
{
    return HostError(QStringLiteral("Resposta do servidor de aplicação inválida: %1.\n"
                                    "Verifique se cliente e servidor de aplicação são da mesma versão.")
                         .arg(what));
}

bool isNumeric(FieldType type)
{
    return type == FieldType::Integer || type == FieldType::Float;
}

// Reads a varint from text at pos; false when it runs past the end or past 64 bits.
bool readVarint(std::string_view text, std::size_t &pos, std::uint64_t &value)
{
    // Seven bits per byte, lowest group first, the top bit meaning that more follow: AC 02 gives
    // 0x2C + (2 << 7) = 300. The loop gives up after ten bytes.
    value = 0;
    for (int shift = 0; shift < 64; shift += 7) {
        if (pos >= text.size())
            return false;
        const auto byte = static_cast<unsigned char>(text[pos++]);
        value |= std::uint64_t(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0)
            return true;
    }
    return false;
}

std::uint32_t readLength(const char *data)
{
    // Assembled byte by byte, so neither the host's byte order nor the alignment of data matters.
    // 2C 01 00 00 gives 300.
    const auto *bytes = reinterpret_cast<const unsigned char *>(data);
    return std::uint32_t(bytes[0]) | std::uint32_t(bytes[1]) << 8 | std::uint32_t(bytes[2]) << 16 |
           std::uint32_t(bytes[3]) << 24;
}

} // namespace

RowStreamWriter::RowStreamWriter(PacketSink &sink) : mSink(sink) {}

void RowStreamWriter::begin(const QList<FieldDef> &fields)
{
    // A non-empty mFields is the mark that begin() has run, which is why an empty list cannot be
    // accepted.
    if (!mFields.isEmpty() || fields.isEmpty())
        throw misuse(QStringLiteral("begin() repetido ou sem campos"));
    mFields = fields;
    // The flush test comes after a frame is complete, so the buffer can run somewhat past
    // kFlushSize; the extra room lets small rows do that without reallocating.
    mBuffer.reserve(kFlushSize + 4096);
    beginFrame('F');
    putVarint(std::uint64_t(fields.size()));
    for (const FieldDef &field : fields) {
        const QByteArray name = field.name.toUtf8();
        putVarint(std::uint64_t(name.size()));
        mBuffer.append(name.constData(), std::size_t(name.size()));
        // The enum's numeric value goes on the wire, so renumbering FieldType changes the format
        // for both sides.
        mBuffer.push_back(char(field.type));
        // A negative size would turn into a huge unsigned number, and the decoder refuses widths
        // above 0x7fffffff.
        putVarint(std::uint64_t(std::max(0, field.size)));
    }
    endFrame();
}

void RowStreamWriter::beginRow()
{
    if (mFields.isEmpty() || mNextField >= 0 || mEnded)
        throw misuse(QStringLiteral("beginRow() fora de ordem"));
    beginFrame('R');
    mNextField = 0;
}

// Appends the nulls for skipped fields and the value's length, then returns the place where the
// caller must copy exactly size bytes before the buffer changes again. With mNextField 1 and field
// 3, two zero bytes stand for fields 1 and 2, and mNextField becomes 4. Both checks come before
// the first append, and the order check comes first because the second message indexes mFields
// with field.
char *RowStreamWriter::valueSpace(int field, std::size_t size, bool fits, const char *call)
{
    if (mNextField < 0 || field < mNextField || field >= mFields.size())
        throw misuse(QStringLiteral("%1 do campo %2 fora de ordem").arg(QLatin1String(call)).arg(field));
    if (!fits)
        throw misuse(
            QStringLiteral("%1 não serve ao campo %2").arg(QLatin1String(call), mFields[field].name));
    mBuffer.append(std::size_t(field - mNextField), '\0'); // the skipped fields are null
    mNextField = field + 1;
    // One more than the size, since 0 means null: an empty value is written as 1 and "abc" as 4.
    putVarint(std::uint64_t(size) + 1);
    const std::size_t at = mBuffer.size();
    mBuffer.resize(at + size);
    return mBuffer.data() + at;
}

void RowStreamWriter::setString(int field, std::string_view utf8)
{
    const bool fits = field >= 0 && field < mFields.size() && mFields[field].type == FieldType::String;
    // An empty view may carry a null pointer, which memcpy must not be given even for zero bytes.
    // The field still becomes an empty value, not a null.
    if (!utf8.empty())
        std::memcpy(valueSpace(field, utf8.size(), fits, "setString"), utf8.data(), utf8.size());
    else
        valueSpace(field, 0, fits, "setString");
}

void RowStreamWriter::setString(int field, QStringView text)
{
    const QByteArray utf8 = text.toUtf8();
    setString(field, std::string_view(utf8.constData(), std::size_t(utf8.size())));
}

void RowStreamWriter::setInteger(int field, qint64 value)
{
    char text[packet::kMaxCanonicalSize];
    // Formatted into a local array first, because the length goes in front of the digits.
    const std::size_t size = packet::formatInteger(value, text);
    const bool fits = field >= 0 && field < mFields.size() && isNumeric(mFields[field].type);
    std::memcpy(valueSpace(field, size, fits, "setInteger"), text, size);
}

void RowStreamWriter::setFloat(int field, double value)
{
    if (!std::isfinite(value))
        throw misuse(QStringLiteral("valor não finito no campo %1").arg(field));
    char text[packet::kMaxCanonicalSize];
    const std::size_t size = packet::formatFloat(value, text);
    const bool fits = field >= 0 && field < mFields.size() && mFields[field].type == FieldType::Float;
    std::memcpy(valueSpace(field, size, fits, "setFloat"), text, size);
}

void RowStreamWriter::setDate(int field, QDate date)
{
    const bool fits = field >= 0 && field < mFields.size() &&
                      (mFields[field].type == FieldType::Date || mFields[field].type == FieldType::DateTime);
    // Nothing is written and mNextField stays where it is; the field turns null when a later
    // setter or endRow() fills the gap.
    if (!date.isValid()) {
        if (!fits)
            throw misuse(QStringLiteral("setDate não serve ao campo %1").arg(field));
        return; // null
    }
    if (date.year() < 1 || date.year() > 9999)
        throw misuse(QStringLiteral("data fora de 0001-9999 no campo %1").arg(field));
    char text[packet::kMaxCanonicalSize];
    std::size_t size = mFields[field].type == FieldType::Date
                           ? packet::formatDate(date, text)
                           : packet::formatDateTime(date, QTime(0, 0), text);
    std::memcpy(valueSpace(field, size, fits, "setDate"), text, size);
}

void RowStreamWriter::setCanonical(int field, std::string_view text)
{
    const bool fits = field >= 0 && field < mFields.size() && packet::isCanonical(mFields[field].type, text);
    char *out = valueSpace(field, text.size(), fits, "setCanonical");
    if (!text.empty())
        std::memcpy(out, text.data(), text.size());
}

void RowStreamWriter::endRow()
{
    if (mNextField < 0)
        throw misuse(QStringLiteral("endRow() sem beginRow()"));
    // Fields after the last one set become null: with 5 fields and mNextField at 3, two zero bytes
    // are added; with the last field set, none.
    mBuffer.append(std::size_t(mFields.size() - mNextField), '\0');
    mNextField = -1;
    endFrame();
    ++mRowCount;
    flushIfFull();
}

void RowStreamWriter::appendRow(std::string_view body)
{
    if (mFields.isEmpty() || mNextField >= 0 || mEnded)
        throw misuse(QStringLiteral("appendRow() fora de ordem"));
    beginFrame('R');
    mBuffer.append(body);
    endFrame();
    // Counted like a row from endRow(), because the decoder compares the number in 'E' with the
    // rows it received.
    ++mRowCount;
    flushIfFull();
}

void RowStreamWriter::total(qint64 rows)
{
    if (mFields.isEmpty() || mNextField >= 0 || mEnded || rows < 0)
        throw misuse(QStringLiteral("total() fora de ordem"));
    const std::size_t at = mBuffer.size();
    beginFrame('C');
    putVarint(std::uint64_t(rows));
    endFrame();
    if (mHoldLimit > 0) { // in front of the rows held for it
        // The new frame sits at the end and is rotated to where the held rows start. With
        // mHeldFrom 100, at 500 and a 6-byte frame, bytes 500-505 move to 100 and the rows shift
        // to 106-505. Frames contain no absolute positions, so they can be moved whole.
        std::rotate(mBuffer.begin() + std::ptrdiff_t(mHeldFrom), mBuffer.begin() + std::ptrdiff_t(at),
                    mBuffer.end());
        mHoldLimit = 0;
    }
    flushIfFull();
}

void RowStreamWriter::holdRowsForTotal(std::size_t limit)
{
    if (mFields.isEmpty() || mNextField >= 0 || mEnded)
        throw misuse(QStringLiteral("holdRowsForTotal() fora de ordem"));
    // Zero means that nothing is held, so a limit of 0 is raised to 1, and the first row then ends
    // the hold.
    mHoldLimit = std::max<std::size_t>(limit, 1);
    mHeldFrom = mBuffer.size();
}

void RowStreamWriter::end()
{
    if (mFields.isEmpty() || mNextField >= 0 || mEnded)
        throw misuse(QStringLiteral("end() fora de ordem"));
    beginFrame('E');
    putVarint(std::uint64_t(mRowCount));
    endFrame();
    // Set before the flush, so if the sink throws, a later fail() does nothing and no 'X' follows
    // an 'E'.
    mEnded = true;
    flush();
    mSink.finish();
}

// Works before begin() too, as the decoder accepts 'X' in place of the field list. Once the stream
// has ended it does nothing, and unlike end() it does not call finish() on the sink.
void RowStreamWriter::fail(const QString &reason)
{
    if (mEnded)
        return;
    if (mNextField >= 0) { // drop the row begun
        // mFrameStart is where the open row's frame began, so the cut removes its length, tag and
        // values and keeps the complete frames before it.
        mBuffer.resize(mFrameStart);
        mNextField = -1;
    }
    beginFrame('X');
    const QByteArray text = reason.toUtf8();
    mBuffer.append(text.constData(), std::size_t(text.size()));
    endFrame();
    mEnded = true;
    flush();
}

void RowStreamWriter::beginFrame(char tag)
{
    mFrameStart = mBuffer.size();
    // Room for the length, which endFrame() fills in once the body's size is known.
    mBuffer.append(4, '\0');
    mBuffer.push_back(tag);
}

void RowStreamWriter::endFrame()
{
    // The tag counts but the four length bytes do not: 'E' with 5 rows has length 2. The limit is
    // the one the decoder applies, so an oversized frame is refused here rather than at the
    // receiver.
    const std::size_t length = mBuffer.size() - mFrameStart - 4;
    if (length > kMaxFrame)
        throw misuse(QStringLiteral("registro de %1 bytes passa do limite de %2").arg(length).arg(kMaxFrame));
    auto *out = reinterpret_cast<unsigned char *>(mBuffer.data() + mFrameStart);
    out[0] = static_cast<unsigned char>(length);
    out[1] = static_cast<unsigned char>(length >> 8);
    out[2] = static_cast<unsigned char>(length >> 16);
    out[3] = static_cast<unsigned char>(length >> 24);
}

void RowStreamWriter::putVarint(std::uint64_t value)
{
    // 300 becomes AC 02: the low seven bits with the continuation bit, then the rest. Zero takes
    // one byte.
    while (value >= 0x80) {
        mBuffer.push_back(char((value & 0x7f) | 0x80));
        value >>= 7;
    }
    mBuffer.push_back(char(value));
}

void RowStreamWriter::flushIfFull()
{
    // While rows are held, kFlushSize does not apply: a limit above 256 KiB lets the buffer grow
    // up to that limit.
    if (mHoldLimit > 0) {
        if (mBuffer.size() - mHeldFrom < mHoldLimit)
            return;
        mHoldLimit = 0; // held long enough: the rows go on, the count follows when it comes
    }
    if (mBuffer.size() >= kFlushSize)
        flush();
}

void RowStreamWriter::flush()
{
    // mHeldFrom is an offset into the buffer, so it means nothing once the buffer is emptied and
    // the hold must end with it.
    mHoldLimit = 0;
    if (!mBuffer.empty())
        mSink.write(mBuffer.data(), mBuffer.size());
    mBuffer.clear();
}

RowStreamDecoder::Handler::~Handler() = default;

void RowStreamDecoder::Handler::total(qint64) {}

// Whole frames are decoded in place, without copying; only a cut one goes through mCarry. The
// views given to the handler point into data or a local string, so a handler that keeps values
// must copy them.
void RowStreamDecoder::feed(const char *data, std::size_t size, Handler &handler)
{
    std::string_view rest(data, size);
    // First complete the frame cut at the end of the piece before, taking only its own bytes.
    if (!mCarry.empty()) {
        // Even the length can be cut. If a 12-byte frame arrives 3 bytes first, one more byte
        // completes its length of 8, and then 8 + 4 - 4 = 8 bytes are missing.
        if (mCarry.size() < 4) {
            const std::size_t take = std::min(rest.size(), 4 - mCarry.size());
            mCarry.append(rest.substr(0, take));
            rest.remove_prefix(take);
            if (mCarry.size() < 4)
                return;
        }
        const std::uint32_t length = readLength(mCarry.data());
        // Checked before the body is gathered. Zero is refused because a frame has at least its
        // tag, which frame() reads unconditionally.
        if (length == 0 || length > kMaxFrame)
            throw malformed(QStringLiteral("quadro de %1 bytes").arg(length));
        const std::size_t missing = std::size_t(length) + 4 - mCarry.size();
        const std::size_t take = std::min(rest.size(), missing);
        mCarry.append(rest.substr(0, take));
        rest.remove_prefix(take);
        if (take < missing)
            return;
        // Taken out of mCarry before decoding, so the frame is not seen again if the handler
        // throws. The explicit clear() is needed because a moved-from string has unspecified
        // contents.
        const std::string whole = std::move(mCarry);
        mCarry.clear();
        frame(std::string_view(whole).substr(4), handler);
    }
    while (rest.size() >= 4) {
        const std::uint32_t length = readLength(rest.data());
        if (length == 0 || length > kMaxFrame)
            throw malformed(QStringLiteral("quadro de %1 bytes").arg(length));
        if (rest.size() - 4 < length)
            break;
        frame(rest.substr(4, length), handler);
        rest.remove_prefix(4 + std::size_t(length));
    }
    if (!rest.empty()) {
        // frame() refuses complete frames after the end; this catches a leftover too short to be
        // one.
        if (finished())
            throw malformed(QStringLiteral("dados após o fim do fluxo"));
        mCarry.assign(rest);
    }
}

void RowStreamDecoder::frame(std::string_view frame, Handler &handler)
{
    const char tag = frame[0];
    std::string_view body = frame.substr(1);
    std::size_t pos = 0;
    std::uint64_t number = 0;
    if (finished())
        throw malformed(QStringLiteral("dados após o fim do fluxo"));
    if (mState == State::Fields) {
        if (tag == 'X') {
            mFailure = QString::fromUtf8(body.data(), qsizetype(body.size()));
            mState = State::Failed;
            return;
        }
        if (tag != 'F' || !readVarint(body, pos, number) || number == 0 || number > 10000)
            throw malformed(QStringLiteral("lista de campos ausente ou inválida"));
        QList<FieldDef> fields;
        for (std::uint64_t i = 0; i < number; ++i) {
            std::uint64_t nameSize = 0;
            std::uint64_t width = 0;
            // pos never exceeds the size here, so the subtraction cannot wrap, whereas adding a
            // hostile-sized nameSize to pos could.
            if (!readVarint(body, pos, nameSize) || nameSize > body.size() - pos)
                throw malformed(QStringLiteral("lista de campos inválida"));
            FieldDef def;
            def.name = QString::fromUtf8(body.data() + pos, qsizetype(nameSize));
            pos += std::size_t(nameSize);
            // Through unsigned char, because where char is signed a byte such as 0xFF would be
            // negative and pass the test.
            if (pos >= body.size() || static_cast<unsigned char>(body[pos]) >= kTypeCount)
                throw malformed(QStringLiteral("tipo inválido do campo %1").arg(def.name));
            def.type = static_cast<FieldType>(body[pos++]);
            if (!readVarint(body, pos, width) || width > 0x7fffffff)
                throw malformed(QStringLiteral("largura inválida do campo %1").arg(def.name));
            def.size = int(width);
            fields.append(def);
        }
        mFields = std::move(fields);
        // Sized once for the stream; each row then overwrites the same slots without allocating.
        mRow.mValues.assign(std::size_t(mFields.size()), std::string_view());
        mRow.mNull.assign(std::size_t(mFields.size()), 1);
        mState = State::Rows;
        handler.fields(mFields);
        return;
    }
    switch (tag) {
    case 'R': {
        for (std::size_t i = 0; i < mRow.mValues.size(); ++i) {
            // The value takes number - 1 bytes, compared with the 1 on the other side because
            // number may be 0. With 3 bytes left, 4 is accepted and 5 is refused.
            if (!readVarint(body, pos, number) || number > body.size() - pos + 1)
                throw malformed(QStringLiteral("registro %1 truncado").arg(mRowCount + 1));
            if (number == 0) {
                mRow.mValues[i] = std::string_view();
                mRow.mNull[i] = 1;
            } else {
                mRow.mValues[i] = body.substr(pos, std::size_t(number - 1));
                mRow.mNull[i] = 0;
                pos += std::size_t(number - 1);
            }
        }
        // The fields must use up the body exactly; bytes left over mean that the row does not
        // match the field list.
        if (pos != body.size())
            throw malformed(QStringLiteral("registro %1 com dados a mais").arg(mRowCount + 1));
        ++mRowCount;
        handler.row(mRow);
        return;
    }
    case 'C':
        if (!readVarint(body, pos, number) || pos != body.size() || number > std::uint64_t(INT64_MAX))
            throw malformed(QStringLiteral("contagem de registros inválida"));
        handler.total(qint64(number));
        return;
    case 'E':
        // A mismatch shows that rows were lost or added on the way, even though each frame was
        // well formed.
        if (!readVarint(body, pos, number) || number != std::uint64_t(mRowCount))
            throw malformed(
                QStringLiteral("o fim anuncia %1 registro(s), chegaram %2").arg(number).arg(mRowCount));
        mState = State::Ended;
        return;
    case 'X':
        // Not thrown: feed() returns normally and the caller learns of it from failed(). Rows
        // already handed over stay with the handler.
        mFailure = QString::fromUtf8(body.data(), qsizetype(body.size()));
        mState = State::Failed;
        return;
    // A second 'F' ends up here as well, since the field list is accepted only in the Fields
    // state.
    default:
        throw malformed(
            QStringLiteral("quadro de tipo desconhecido %1").arg(int(static_cast<unsigned char>(tag))));
    }
}

} // namespace xpl
