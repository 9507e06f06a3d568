#pragma once

#include "platform/dbf/codepage.h"
#include "platform/dbf/dbfstructure.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace xpl {

// Reads a whole dBase table into memory, for tools and checks: header, fields and each record's
// field texts. Not meant for large tables.
class DbfReader
{
public:
    // Throws HostError when the file cannot be read or its header is damaged.
    explicit DbfReader(const QString &path);

    const DbfHeader &header() const { return mHeader; }
    DbfCodePage codePage() const { return mCodePage; } // from the language-driver byte
    qint64 recordCount() const { return mHeader.recordCount; }
    // The byte right after the last counted record is the 0x1A end marker.
    bool hasEndMarker() const;
    // The file holds nothing after the end marker.
    bool endsAtMarker() const;

    QByteArray rawRecord(qint64 index) const; // deletion flag and fields, as stored
    bool isDeleted(qint64 index) const;       // flag '*'
    // The text of each field, decoded from the code page; trailing blanks removed.
    QStringList record(qint64 index) const;

private:
    QString mPath;
    QByteArray mBytes;
    DbfHeader mHeader;
    DbfCodePage mCodePage = DbfCodePage::Cp850;
};

} // namespace xpl
