/*
 * Builds the grid of cells over a packet's bytes: reset() installs the structure and the bytes,
 * appendRow() adds null rows for the caller to fill with offsets, and store() makes cells for
 * bytes the packet does not hold.
 */
#include "platform/dataset/packettable.h"

#include "platform/core/hosterror.h"

#include <algorithm>

namespace xpl {

void PacketTable::reset(QList<FieldDef> fields, QByteArray packet)
{
    clear();
    mFieldCount = int(fields.size());
    mFields = std::move(fields);
    mPacket = std::move(packet);
}

void PacketTable::clear()
{
    mFields.clear();
    mFieldCount = 0;
    mRowCount = 0;
    mPacket.clear();
    mArena.clear();
    mBlocks.clear();
}

PacketTable::Cell *PacketTable::appendRow()
{
    if (mRowCount == std::numeric_limits<int>::max())
        throw HostError(QStringLiteral("O conjunto de dados passou do limite de registros."));
    const std::size_t block = std::size_t(mRowCount) >> kBlockShift;
    // Equal only when a new block is due: row 4096 gives block 1 while one block exists. After
    // removeLastRow() the block is still there and is reused.
    if (block == mBlocks.size()) {
        // Left uninitialised here: every row is set to null when it is appended.
        mBlocks.emplace_back(new Cell[(std::size_t(1) << kBlockShift) * std::size_t(mFieldCount)]);
    }
    Cell *cells = row(mRowCount);
    std::fill(cells, cells + mFieldCount, kNull);
    ++mRowCount;
    return cells;
}

PacketTable::Cell PacketTable::store(std::string_view text)
{
    // Both numbers stay below 2^31, which leaves the top bit of the length free as the arena mark.
    if (text.size() >= kInArena || std::size_t(mArena.size()) + text.size() >= kInArena)
        throw HostError(QStringLiteral("O conjunto de dados passou do limite de 2 GB de valores."));
    const Cell cell = {quint32(mArena.size()), quint32(text.size()) | kInArena};
    mArena.append(text.data(), qsizetype(text.size()));
    return cell;
}

} // namespace xpl
