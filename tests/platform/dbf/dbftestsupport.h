#pragma once

#include "platform/dbf/dbfstructure.h"

#include <QByteArray>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <ostream>

namespace xpl::dbftest {

QByteArray fileBytes(const QString &path);
void writeBytes(const QString &path, const QByteArray &bytes);

// Checks what a DOS reader relies on, straight from the bytes: header count, header and record
// lengths, every record starting with ' ', the 0x1A marker right after the last record and
// nothing after it. Returns an empty string when it holds, else what is wrong.
QString structureProblem(const QString &path, qint64 expectedRecords);

// A field list for fixtures: "NOME:C:10:0".
QList<DbfFieldDef> fieldsFrom(const QStringList &definitions);

} // namespace xpl::dbftest

// Readable QString values in test failures.
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
