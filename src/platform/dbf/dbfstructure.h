#pragma once

#include <QByteArray>
#include <QDate>
#include <QList>
#include <QString>
#include <cstdint>

namespace xpl {

// One column of a dBase III table as the template declares it.
struct DbfFieldDef
{
    QString name;     // up to 10 ASCII characters, stored upper-case
    char type = 'C';  // C text, N/F number, D date (8), L logical (1)
    int length = 0;   // bytes in the record
    int decimals = 0; // digits after the point (N, F)
};

// A field as found in a table's header, with its place in the record.
struct DbfFieldLayout : DbfFieldDef
{
    int offset = 0; // from the start of the record; byte 0 is the deletion flag
};

// What a table's header says. The raw header bytes are kept beside it by whoever writes.
struct DbfHeader
{
    std::uint8_t version = 0x03;
    QDate lastUpdate; // invalid when the bytes are not a date
    std::uint32_t recordCount = 0;
    int headerLength = 0; // bytes before the first record, terminator included
    int recordLength = 0; // deletion flag plus the fields
    std::uint8_t languageDriver = 0;
    QList<DbfFieldLayout> fields;

    // Offset just past the last record the header counts.
    qint64 dataEnd() const { return headerLength + qint64(recordCount) * recordLength; }
    // Index of the field, case-insensitive, or -1.
    int indexOf(const QString &name) const;
};

// Reads the header from the first bytes of a table file of fileSize bytes (at least the header
// length, or the whole file when shorter). Throws HostError "Estrutura da tabela <path>
// danificada: <what>" when the header does not describe a consistent table.
DbfHeader parseDbfHeader(const QByteArray &bytes, qint64 fileSize, const QString &path);

// Throws the same HostError as parseDbfHeader when the header is not one a DOS dBase III reader
// takes: version byte 0x03, and every field a dBase III name, type and width (C 1-254, N/F 1-20
// with room for the decimals, D 8, L 1), as tables are created here.
void checkDbfForDos(const DbfHeader &header, const QString &path);

// Header bytes of an empty dBase III table (version 0x03, zero records), terminator 0x0D included;
// the 0x1A end marker is not. Throws HostError when a field definition is unusable.
QByteArray buildDbfHeader(const QList<DbfFieldDef> &fields, std::uint8_t languageDriver, const QDate &date);

// Stores date and record count into header bytes 1-7.
void patchDbfHeader(char *header, const QDate &date, std::uint32_t recordCount);

// The field list of a template from a CSV file "name,type,length,decimals[,meaning]";
// '#' lines and blank lines are skipped. Throws HostError naming the file and line.
QList<DbfFieldDef> readDbfFieldList(const QString &csvPath);

} // namespace xpl
