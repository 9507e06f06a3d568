#pragma once

#include "platform/dataset/packettable.h"

#include <QByteArray>
#include <QString>
#include <functional>

namespace xpl {

// Reads a data packet (format in datapacket.h) into table without copying its rows: the table
// keeps the packet's bytes (shared, never modified) and points into them. where names the data
// set in error texts. checkFields runs once the field list is known, before any row is read, so
// a packet of the wrong structure is refused before its rows are scanned. Throws HostError
// naming what is wrong and where (row number, field name); the table is then left cleared.
void readDataPacket(const QByteArray &packet, const QString &where, PacketTable &table,
                    const std::function<void(const QList<FieldDef> &)> &checkFields = {});

} // namespace xpl
