#pragma once

#include "platform/dataset/fielddef.h"
#include "platform/dbf/codepage.h"
#include "platform/dbf/dbfstructure.h"
#include "platform/dbf/dbfvalueencoder.h"
#include "platform/dbf/posixfile.h"

#include <QDate>
#include <QString>
#include <QStringList>
#include <functional>
#include <memory>
#include <string_view>

struct stat;

namespace xpl {

class DbfTable;

// A cheap handle to one field of an open table: the field's place in the record is looked up
// once, so assigning through the handle costs no search. Every setter writes into the pending
// row and throws HostError naming the field and the record number when the value does not fit.
// The handle is valid until its table is closed.
class DbfField
{
public:
    DbfField() = default;

    // Text converted into the field's type; empty or blank text writes blanks.
    void setAsString(const QString &text);
    // A number for N/F fields (rounded half away from zero); C fields get its text form.
    void setAsFloat(double value);
    // The fast path for a value in a data packet's canonical form (datapacket.h) of that type,
    // empty for null: writes the bytes setAsString would write for the same value formatted by
    // FormatSettings, for the common cases (ASCII text into C, plain numbers into N/F, dates
    // into D under the default date format). Returns false, leaving the row as it was, for any
    // other value: the caller then assigns the formatted text with setAsString.
    bool setCanonical(FieldType type, std::string_view text);

    QString name() const { return mName; }             // as the header spells it
    char type() const { return mType; }                // 'C', 'N', 'F', 'D', 'L' or what the header says
    int length() const { return mLength; }             // bytes in the record
    int decimals() const { return mDecimals; }         // digits after the point
    bool isValid() const { return mTable != nullptr; } // came from field() of an open table

private:
    friend class DbfTable;
    DbfTable *mTable = nullptr;
    int mIndex = -1;
    quint64 mGeneration = 0;
    QString mName;
    char mType = 0;
    int mLength = 0;
    int mDecimals = 0;
};

// An existing dBase III table opened for appending rows, as the export fills U400.dbf: the
// header and field descriptors stay byte for byte, only the record count and the last-update
// date change. Rows are buffered and written sequentially into a work file beside the table
// (".U400.dbf.XXXXXX"), a valid table after every flush(); close() syncs it and renames it over
// the table. So at every instant, also after a kill or a full disk, the file at the table's path
// is a valid table (count, records, 0x1A end marker): the one it was at open() until close(),
// then the one holding every posted row.
// Values are encoded by DbfValueEncoder: text fields in the code page of the language-driver byte
// (see dbfCodePageForDriver); a character the code page cannot hold is written as '?' and reported
// (unmappedCharacters()); a control character is written as a blank and reported
// (controlCharacters()). Only rows that are posted are reported.
class DbfTable
{
public:
    static constexpr qsizetype kDefaultBufferSize = 1024 * 1024;

    DbfTable();
    DbfTable(const DbfTable &) = delete;
    DbfTable &operator=(const DbfTable &) = delete;
    // Closes the table; a failure there is logged to stderr, never thrown.
    ~DbfTable();

    // Writes an empty table (header, descriptors, 0x0D, 0x1A) at path, replacing a file there.
    // Throws HostError for an unusable field list or when the file cannot be written.
    static void createEmpty(const QString &path, const QList<DbfFieldDef> &fields,
                            std::uint8_t languageDriver = 0x02, const QDate &date = QDate::currentDate());

    void setDatabaseName(const QString &folder); // the folder holding the table
    QString databaseName() const;
    void setTableName(const QString &name); // file name, e.g. "U400.dbf"
    QString tableName() const;
    // Folder + '/' (only when missing) + table name; the table name alone when there is no folder.
    QString filePath() const;

    // Bytes of rows kept in memory before they are written (at least one row); takes effect at open().
    void setBufferSize(qsizetype bytes);
    // The last-update date written into the header; an invalid date (the default) means today.
    void setUpdateDate(const QDate &date);

    // Opens the existing file for appending: makes the work file, a copy of its header and records.
    // Throws HostError when it is missing, not a regular file, its header is damaged or its folder
    // not writable. Does nothing when already open.
    void open();
    bool isOpen() const { return mFd.isValid(); }

    // Starts a new blank pending row, then runs the after-insert callback. A row still pending is
    // posted first when any of its fields was set, else dropped (as the data-set component did).
    void insert();
    // The pending row becomes a record (written at the next flush). HostError when none is pending.
    void post();
    // Drops the pending row; nothing when none is pending.
    void cancel();
    // Writes the posted rows, the end marker and the header count/date into the work file.
    // HostError on a write failure: the work file then holds the rows of the flushes before.
    void flush();
    // Drops a pending row, flushes and puts the work file in the table's place (fsync, rename,
    // fsync of the folder); after a failed flush too, so the rows written before stay. Nothing on
    // a closed table. Throws HostError when a flush or the replacement failed; the table at its
    // path is valid either way.
    void close();

    // The field by name (case-insensitive). HostError "Campo X não encontrado na tabela Y" when absent.
    DbfField field(const QString &name);
    DbfField fieldByName(const QString &name) { return field(name); } // same as field()
    const DbfHeader &header() const { return mHeader; }               // as read at open()
    DbfCodePage codePage() const { return mValues.codePage(); }       // of the text fields

    // Records in the file, including the posted ones not yet flushed.
    qint64 recordCount() const { return mRecordsOnDisk + mBufferedRecords; }

    // Runs after insert() has started a blank row, e.g. to fill defaults.
    void setAfterInsert(std::function<void()> callback);

    // One note per replaced character, "registro N, campo F: 'c' (U+XXXX) gravado como '?'", kept
    // for the first kMaxNotes replacements; unmappedCount() counts all of them.
    QStringList unmappedCharacters() const { return mValues.unmappedCharacters(); }
    qint64 unmappedCount() const { return mValues.unmappedCount(); }
    // The same for control characters written as blanks: "registro N, campo F: caractere de
    // controle U+000A gravado como espaço".
    QStringList controlCharacters() const { return mValues.controlCharacters(); }
    qint64 controlCount() const { return mValues.controlCount(); }
    static constexpr int kMaxNotes = DbfValueEncoder::kMaxNotes;

private:
    friend class DbfField;
    char *pendingField(const DbfField &field);
    qint64 pendingRowNumber() const { return recordCount() + 1; }
    void setString(const DbfField &field, const QString &text);
    bool setCanonical(const DbfField &field, FieldType type, std::string_view text);
    void setFloat(const DbfField &field, double value);
    void dropPending();
    static int copyTableStart(int from, int to, qint64 end, const struct stat &info);
    void recoverAfterWriteFailure();
    void resetState();

    QString mFolder;
    QString mName;
    QString mPath;           // of the open table
    QString mTablePath;      // the same, absolute: the current directory may change while open
    QString mWorkPath;       // the work file that replaces it at close()
    bool mWorkValid = false; // the work file is a valid table (false after a failed repair)
    qsizetype mBufferSize = kDefaultBufferSize;
    QDate mUpdateDate;
    std::function<void()> mAfterInsert;

    dbfio::UniqueFd mFd;
    DbfHeader mHeader;
    char mHeaderPrefix[8] = {}; // bytes 0-7 of the header, patched on every flush
    DbfValueEncoder mValues;    // the code page and the character notes
    quint64 mGeneration = 1;
    std::unique_ptr<char[]> mBuffer;
    qsizetype mBufferCapacity = 0; // bytes for records; one more for the end marker
    qsizetype mBufferUsed = 0;     // bytes of posted rows; the pending row follows them
    qint64 mRecordsOnDisk = 0;
    qint64 mBufferedRecords = 0;
    qint64 mGoodEnd = 0; // offset past the last record on disk
    bool mPending = false;
    bool mPendingModified = false;
};

} // namespace xpl
