#pragma once

#include "platform/dataset/fielddef.h"

#include <QDate>
#include <QList>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace xpl {

class PacketSink;

// The row stream: how the application server sends a reply of many rows while it steps its
// cursor, and how the client takes it in as it arrives. Binary frames, each a 4-byte
// little-endian length (of what follows), a tag byte and its body:
//
//   'F'  fields: varint count; per field varint name length, the UTF-8 name, a type byte
//        (0 string, 1 integer, 2 float, 3 date, 4 datetime, 5 boolean), varint width
//   'R'  one row: per field, in the order of 'F', varint n; n = 0 is null, otherwise n - 1
//        bytes of the value in the data packet's canonical form (datapacket.h)
//   'C'  the count: varint number of rows the stream carries, for a progress maximum; at most
//        once, anywhere after 'F' and before 'E', when the producer learns it (its rows may
//        differ when the data changed meanwhile: 'E' gives the exact number)
//   'E'  the end: varint number of rows sent
//   'X'  the end after a failure: the reason, UTF-8 text for the user
//
// Varints are unsigned LEB128. One 'F' comes first, then any number of 'R', then one 'E' or 'X'.
// Values are never escaped, so a row costs its bytes and one length byte per field.

// Writes a row stream to a sink; the setters of a row take the fields in increasing order and
// every field not set in between is null. Misuse (wrong order, a value that does not fit the
// field's type) throws HostError.
class RowStreamWriter
{
public:
    explicit RowStreamWriter(PacketSink &sink);
    RowStreamWriter(const RowStreamWriter &) = delete;
    RowStreamWriter &operator=(const RowStreamWriter &) = delete;

    void begin(const QList<FieldDef> &fields);
    void beginRow();
    void setString(int field, std::string_view utf8);
    void setString(int field, QStringView text);
    void setInteger(int field, qint64 value); // integer and float fields
    void setFloat(int field, double value);   // float fields; HostError for inf or nan
    void setDate(int field, QDate date);      // date and datetime fields; invalid: null
    // Text already in the canonical form of the field's type.
    void setCanonical(int field, std::string_view text);
    void endRow();
    // A whole row encoded by the caller: the body of an 'R' frame, every field in order, each as
    // putValue() or putNull() appends it. For producers that have their values' canonical bytes
    // at hand; nothing is checked here (a reader refuses a row that does not match the fields).
    void appendRow(std::string_view body);
    static void putNull(std::string &body) { body.push_back('\0'); }
    static void putValue(std::string &body, std::string_view canonical)
    {
        std::uint64_t n = canonical.size() + 1;
        while (n >= 0x80) {
            body.push_back(char((n & 0x7f) | 0x80));
            n >>= 7;
        }
        body.push_back(char(n));
        body.append(canonical);
    }
    // Writes 'C' with the rows the stream will carry.
    void total(qint64 rows);
    // Keeps the rows written from now on (up to about limit bytes of them) until total() comes,
    // which then goes in front of them: a reader of a small stream has the count before its
    // first row. Past the limit, or at flush() or end(), the rows go on and 'C' follows later.
    void holdRowsForTotal(std::size_t limit);
    // Writes 'E', hands the rest to the sink and finishes it.
    void end();
    // Writes 'X' with the reason (a pending row is dropped) and hands the rest to the sink.
    void fail(const QString &reason);
    // Hands the frames written so far to the sink (otherwise done in pieces of about 256 KiB).
    void flush();

    qint64 rowCount() const { return mRowCount; }

private:
    char *valueSpace(int field, std::size_t size, bool fits, const char *call);
    void beginFrame(char tag);
    void endFrame();
    void putVarint(std::uint64_t value);
    void flushIfFull();

    PacketSink &mSink;
    std::size_t mHoldLimit = 0; // > 0: the rows from mHeldFrom on wait for total()
    std::size_t mHeldFrom = 0;
    QList<FieldDef> mFields;
    std::string mBuffer;
    std::size_t mFrameStart = 0;
    int mNextField = -1; // -1: no row open
    qint64 mRowCount = 0;
    bool mEnded = false;
};

// The values of one decoded row, valid during the handler's call.
class RowValues
{
public:
    int size() const { return int(mValues.size()); }
    bool isNull(int field) const { return mNull[std::size_t(field)] != 0; }
    // The canonical text; empty for null.
    std::string_view value(int field) const { return mValues[std::size_t(field)]; }

private:
    friend class RowStreamDecoder;
    std::vector<std::string_view> mValues;
    std::vector<char> mNull;
};

// Takes a row stream in pieces of any size (as they come off the network) and hands each
// complete frame to the handler; a frame cut by the end of a piece waits for the next one.
class RowStreamDecoder
{
public:
    class Handler
    {
    public:
        virtual ~Handler();
        virtual void fields(const QList<FieldDef> &fields) = 0;
        virtual void row(const RowValues &values) = 0;
        virtual void total(qint64 rows); // 'C'; default: nothing
    };

    // HostError naming what is wrong for a malformed stream; exceptions of the handler pass.
    void feed(const char *data, std::size_t size, Handler &handler);

    bool finished() const { return mState == State::Ended || mState == State::Failed; }
    bool failed() const { return mState == State::Failed; }
    const QString &failure() const { return mFailure; } // the server's reason after 'X'
    qint64 rowCount() const { return mRowCount; }
    const QList<FieldDef> &fieldDefs() const { return mFields; }

private:
    enum class State
    {
        Fields,
        Rows,
        Ended,
        Failed
    };
    // One whole frame (tag and body).
    void frame(std::string_view frame, Handler &handler);

    State mState = State::Fields;
    QList<FieldDef> mFields;
    RowValues mRow;
    std::string mCarry; // an incomplete frame from the pieces before
    qint64 mRowCount = 0;
    QString mFailure;
};

} // namespace xpl
