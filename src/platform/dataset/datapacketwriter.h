#pragma once

#include "platform/dataset/fielddef.h"

#include <QByteArray>
#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringView>
#include <cstddef>
#include <memory>
#include <string_view>
#include <vector>

class QSaveFile;

namespace xpl {

// Where a DataPacketWriter puts the bytes it produces, in order, in chunks.
class PacketSink
{
public:
    virtual ~PacketSink();
    virtual void write(const char *data, std::size_t size) = 0; // HostError on failure
    virtual void finish();                                      // the packet is complete; default: nothing
};

// Collects the packet in memory.
class ByteArraySink final : public PacketSink
{
public:
    void write(const char *data, std::size_t size) override;
    QByteArray &data() { return mData; } // the bytes written so far (move it out when done)

private:
    QByteArray mData;
};

// Writes the packet to a file. The file appears (or is replaced) only when finish() succeeds,
// so a failed export never leaves a half-written packet behind.
class FileSink final : public PacketSink
{
public:
    explicit FileSink(const QString &path); // HostError when the file cannot be created
    ~FileSink() override;                   // without finish(): discards what was written
    void write(const char *data, std::size_t size) override;
    void finish() override; // HostError naming the file and the system reason

private:
    QString mPath;
    std::unique_ptr<QSaveFile> mFile;
};

// Streams a data packet (format in datapacket.h) to a sink: no document tree and no copy of
// the rows, so a million-row packet costs only a small buffer. Call begin, then per record
// beginRow, the setters of the fields that have a value, endRow; then end. A field left unset
// in a row is null. Misuse (wrong order, a field set twice, a setter that does not fit the
// field's type) throws HostError.
class DataPacketWriter
{
public:
    explicit DataPacketWriter(PacketSink &sink);
    ~DataPacketWriter();
    DataPacketWriter(const DataPacketWriter &) = delete;
    DataPacketWriter &operator=(const DataPacketWriter &) = delete;

    // Writes the header and the field list; HostError for an empty, invalid or repeated name.
    void begin(const QList<FieldDef> &fields);
    void beginRow();
    void setNull(int field); // same as not setting it
    void setString(int field, QStringView text);
    void setString(int field, std::string_view utf8);
    void setInteger(int field, qint64 value); // integer and float fields
    void setFloat(int field, double value);   // HostError for inf or nan
    void setDate(int field, QDate date);      // date and datetime fields; an invalid date is null
    // The date and time as they are (no zone conversion, milliseconds dropped); invalid: null.
    void setDateTime(int field, const QDateTime &dateTime);
    void setBoolean(int field, bool value);
    // Text already in the canonical form of the field's type, e.g. copied from another packet.
    void setCanonical(int field, std::string_view text);
    void endRow();
    void end(); // closes the document, flushes and finishes the sink

    qint64 rowCount() const { return mRowCount; } // rows ended so far

private:
    enum class State
    {
        Idle,
        Rows,
        InRow,
        Ended
    };
    void requireState(State state, const char *call) const;
    void startValue(int field, const char *call, bool fits);
    void appendRaw(std::string_view text);
    void appendEscaped(std::string_view utf8);
    void appendEscaped(QStringView text);
    char *reserve(std::size_t size);
    void flush();

    PacketSink &mSink;
    State mState = State::Idle;
    QList<FieldDef> mFields;
    std::vector<std::string> mAttributeNames; // " NAME=\"" per field, ready to copy
    std::vector<char> mSetInRow;
    qint64 mRowCount = 0;
    std::unique_ptr<char[]> mBuffer;
    std::size_t mCapacity = 0;
    std::size_t mSize = 0;
};

} // namespace xpl
