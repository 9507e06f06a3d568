#pragma once

#include "platform/dataset/dataset.h"
#include "platform/dataset/packettable.h"

#include <QByteArray>
#include <QHash>
#include <QString>
#include <string_view>
#include <vector>

namespace xpl {

// An in-memory data set filled from a data packet (datapacket.h) sent by the application server
// or saved to a file. Loading keeps the packet's bytes and indexes them (about 8 bytes per cell
// on top of the packet), so a million-row export loads in linear time within twice its size.
//
// Reading as text follows FormatSettings::current(): integers plainly, floats in the shortest
// exact form with the setting's decimal separator, dates with formatDate, date-times with
// formatDateTime except that a date-time at 00:00:00 reads as its date only (so it fits a dBase
// date field), booleans as "True" or "False", null as empty text. Field names are matched
// without regard to case.
// A value in the packet's canonical form of its type (datapacket.h), read as text as a data set
// reads it (below); false when the text is not in that form.
bool canonicalAsString(FieldType type, std::string_view text, QString &out);

class ClientDataSet final : public DataSet
{
public:
    explicit ClientDataSet(QString name); // name used in error messages, e.g. "cdsParamGeral"
    ~ClientDataSet() override;
    ClientDataSet(const ClientDataSet &) = delete;
    ClientDataSet &operator=(const ClientDataSet &) = delete;

    const QString &name() const { return mName; }

    // Fields the form declares: a loaded packet must carry each of them with a compatible type
    // (the same type, an integer for a float, a date for a date-time); display labels, widths
    // and the required flag of fieldDefs() come from here. Also the structure edit() opens an
    // inactive data set with.
    void setDeclaredFields(QList<FieldDef> fields);
    const QList<FieldDef> &declaredFields() const { return mDeclared; }

    // Replaces the content, positioned on the first record; HostError naming what is wrong
    // (the data set is then closed). The bytes are shared, not copied, and never modified.
    void loadFromPacket(const QByteArray &packet);
    void loadFromPacket(QByteArray &&packet);
    // HostError naming the file and the system reason, or what is wrong inside (then closed). A
    // file of more than maxBytes (0: no limit) is refused before it is read into memory.
    void loadFromFile(const QString &path, qint64 maxBytes = 0);
    void close(); // empties; isActive() false

    // Editing, for small data sets such as a one-record "remembered folder":
    // edits the current record; on an empty data set appends one (an inactive one is first
    // opened with the declared fields; HostError when there are none).
    void edit();
    bool isEditing() const { return mEditing; }
    // While editing. Text is read with FormatSettings::current() for the field's type (booleans
    // take True/False, T/F, S/N, Sim/Não, 1/0); strings are cut to the field's width; empty
    // text makes a non-string field null. HostError for text that does not fit the type.
    void setFieldAsString(const QString &name, const QString &text);
    void post();   // keeps the edited record in the data set (not sent anywhere)
    void cancel(); // drops the edits; an appended record goes away

    QByteArray toPacket() const;                // the current content (posted records) as a packet
    void saveToFile(const QString &path) const; // the same packet written to a file; HostError on failure

    // Fast access for big exports: resolve once, read many. Indexes are those of fieldDefs().
    int fieldIndex(const QString &name) const;   // -1 when absent
    bool isNull(int fieldIndex) const;           // current record; true when there is none
    QString valueAsString(int fieldIndex) const; // current record, formatted as fieldAsString
    double valueAsFloat(int fieldIndex) const;   // current record, converted as fieldAsFloat
    // The current record's value in its canonical packet form (UTF-8), empty for null; valid
    // until the data set changes. Inline: a big export reads every cell through it.
    std::string_view valueText(int fieldIndex) const
    {
        if (fieldIndex < 0 || fieldIndex >= mTable.fieldCount() || mEditing || mRow >= mTable.rowCount())
            return valueTextChecked(fieldIndex); // errors, edits and no record
        const PacketTable::Cell cell = mTable.row(mRow)[fieldIndex];
        return PacketTable::isNull(cell) ? std::string_view() : mTable.text(cell);
    }

    QList<FieldDef> fieldDefs() const override;
    bool isActive() const override { return mActive; }
    int recordCount() const override { return mActive ? mTable.rowCount() : 0; }
    void first() override;
    void next() override;
    bool eof() const override { return mEof; }
    // Null reads as empty text and as 0.0; blank text in a string field as 0.0. Date, date-time
    // and boolean fields cannot be read as numbers.
    QString fieldAsString(const QString &name) const override;
    double fieldAsFloat(const QString &name) const override;

private:
    void load(QByteArray packet, const QString &where);
    void open(); // after mTable got its content
    int requireField(const QString &name) const;
    void checkIndex(int fieldIndex) const;
    PacketTable::Cell currentCell(int fieldIndex) const;
    std::string_view valueTextChecked(int fieldIndex) const; // valueText through currentCell
    QByteArray canonicalFor(const FieldDef &def, const QString &text) const;

    QString mName;
    QList<FieldDef> mDeclared;
    PacketTable mTable;
    QHash<QString, int> mExactIndex;
    QHash<QString, int> mUpperIndex;
    bool mActive = false;
    int mRow = 0;
    bool mEof = true;
    bool mEditing = false;
    bool mAppended = false;
    std::vector<PacketTable::Cell> mEditCells;
};

} // namespace xpl
