#pragma once

#include <QJsonObject>
#include <QString>
#include <QStringList>

namespace xpl::test {

// dBase tables as python3-dbfread reads them (readdbf.py beside this file, run by
// /usr/bin/python3), a reader independent of this system: {path: {encoding, headerCount,
// deleted, fields: [[name, type, length, decimals]], records: [{...}]}}. Throws
// std::runtime_error when the reader fails (a damaged table) or prints no JSON.
QJsonObject readDbfs(const QStringList &paths);

// The same for one table: {encoding, headerCount, deleted, fields, records}.
QJsonObject readDbf(const QString &path);

} // namespace xpl::test
