#pragma once

#include "platform/dataset/fielddef.h"
#include "platform/dbf/codepage.h"

#include <QList>
#include <QString>
#include <QStringList>
#include <string_view>

namespace xpl {

class DbfField;

// Turns values into the bytes of one field of a dBase record: text in the table's code page,
// numbers right-aligned with the field's decimals, dates yyyyMMdd, logicals T/F, blank text as
// blanks. A value that does not fit is a HostError naming the field and the record number.
// A character the code page cannot hold is written as '?', a control character as a blank;
// each is noted for the row being filled and reported when that row is posted (commitNotes).
class DbfValueEncoder
{
public:
    static constexpr int kMaxNotes = 1000;

    // Starts over for a table in this code page: no notes, none pending.
    void reset(DbfCodePage codePage);
    DbfCodePage codePage() const { return mCodePage; }

    // The setters write the field's bytes at dest; row is the record number the messages name.
    void setString(const DbfField &field, char *dest, const QString &text, qint64 row);
    // False, dest untouched, for a value the fast path does not take (see DbfField::setCanonical).
    bool setCanonical(const DbfField &field, char *dest, FieldType type, std::string_view text, qint64 row);
    void setFloat(const DbfField &field, char *dest, double value, qint64 row);

    // The row being filled was posted: its notes are kept (the first kMaxNotes) and logged.
    void commitNotes(const QString &tablePath);
    // The row being filled was dropped: its notes go with it.
    void dropNotes() { mPendingNotes.clear(); }

    QStringList unmappedCharacters() const { return mUnmappedNotes; }
    qint64 unmappedCount() const { return mUnmappedCount; }
    QStringList controlCharacters() const { return mControlNotes; }
    qint64 controlCount() const { return mControlCount; }

private:
    void writeText(const DbfField &field, char *dest, const QChar *text, qsizetype size);
    void writeNumber(const DbfField &field, char *dest, double value, const QString &original);
    void writeDate(const DbfField &field, char *dest, int y, int m, int d);
    void noteUnmapped(const DbfField &field, char32_t character);
    void noteControl(const DbfField &field, char32_t character);
    bool keepsNote(bool control) const;

    DbfCodePage mCodePage = DbfCodePage::Cp850;
    qint64 mRow = 0; // record number of the value being written, for the messages
    QStringList mUnmappedNotes;
    qint64 mUnmappedCount = 0;
    QStringList mControlNotes;
    qint64 mControlCount = 0;
    struct PendingNote
    {
        QString text;
        bool control = false;
    };
    QList<PendingNote> mPendingNotes; // of the row being filled, reported when it is posted
    QString mCheckedDateFormat;       // the date format mDefaultDateFormat was found for
    bool mDefaultDateFormat = false;  // it is "dd/MM/yyyy"
};

} // namespace xpl
