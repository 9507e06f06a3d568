/*
 * Reads a whole dBase table into memory when constructed and serves its records from there, so the
 * file isn't touched again. The parsed header supplies the offsets and lengths, and its
 * language-driver byte the code page for the text. Record access goes through rawRecord, which
 * holds the range check.
 */
#include "platform/dbf/dbfreader.h"

#include "platform/core/hosterror.h"

#include <QFile>

namespace xpl {

DbfReader::DbfReader(const QString &path) : mPath(path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw HostError(
            QStringLiteral("Não foi possível abrir a tabela %1: %2.").arg(path, file.errorString()));
    mBytes = file.readAll();
    mHeader = parseDbfHeader(mBytes, mBytes.size(), path);
    mCodePage = dbfCodePageForDriver(mHeader.languageDriver);
}

bool DbfReader::hasEndMarker() const
{
    // The marker is looked for right after the last record; the size test must precede at(), which
    // needs a valid index.
    const qint64 end = mHeader.dataEnd();
    return end < mBytes.size() && mBytes.at(end) == 0x1A;
}

bool DbfReader::endsAtMarker() const
{
    return hasEndMarker() && mBytes.size() == mHeader.dataEnd() + 1;
}

QByteArray DbfReader::rawRecord(qint64 index) const
{
    // index counts from 0, but the message shows it from 1.
    if (index < 0 || index >= recordCount())
        throw HostError(QStringLiteral("A tabela %1 não tem o registro %2.").arg(mPath).arg(index + 1));
    return mBytes.mid(mHeader.headerLength + index * mHeader.recordLength, mHeader.recordLength);
}

bool DbfReader::isDeleted(qint64 index) const
{
    return rawRecord(index).startsWith('*');
}

QStringList DbfReader::record(qint64 index) const
{
    const QByteArray raw = rawRecord(index);
    QStringList values;
    values.reserve(mHeader.fields.size());
    // Offsets count from the start of the record, whose first byte is the deletion mark that
    // isDeleted tests.
    for (const DbfFieldLayout &f : mHeader.fields) {
        qsizetype n = f.length;
        const char *p = raw.constData() + f.offset;
        // Only trailing padding goes; leading blanks, as in a right-aligned number, stay. A blank
        // field becomes an empty string.
        while (n > 0 && (p[n - 1] == ' ' || p[n - 1] == '\0'))
            --n;
        values.append(dbfDecode(mCodePage, p, n));
    }
    return values;
}

} // namespace xpl
