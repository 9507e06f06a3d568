#pragma once

#include "platform/dataset/fielddef.h"

#include <QByteArray>
#include <QList>
#include <memory>
#include <string_view>
#include <vector>

namespace xpl {

// The records of a loaded data set, kept lean: the packet's bytes stay as they are and each
// cell is only an offset and a length into them (8 bytes). Values that needed unescaping, and
// values set by editing, live in a side arena instead. Cells are stored in fixed blocks of
// rows, so growing never copies what is already there.
class PacketTable
{
public:
    struct Cell
    {
        quint32 offset;
        quint32 length; // kInArena set: offset and length point into the arena
    };
    static constexpr quint32 kNullOffset = 0xFFFFFFFFu;
    static constexpr quint32 kInArena = 0x80000000u;
    static constexpr Cell kNull = {kNullOffset, 0};

    // Empties the table and gives it a structure and the bytes its cells will point into.
    void reset(QList<FieldDef> fields, QByteArray packet);
    void clear();

    const QList<FieldDef> &fields() const { return mFields; }
    int fieldCount() const { return mFieldCount; }
    int rowCount() const { return mRowCount; }
    const QByteArray &packet() const { return mPacket; }

    Cell *appendRow();                    // a new last row, every cell null
    void removeLastRow() { --mRowCount; } // the row count must be above 0
    Cell *row(int index) { return mBlocks[std::size_t(index) >> kBlockShift].get() + cellIndex(index); }
    const Cell *row(int index) const
    {
        return mBlocks[std::size_t(index) >> kBlockShift].get() + cellIndex(index);
    }

    // The bytes of a non-null cell.
    std::string_view text(Cell cell) const
    {
        const char *base = (cell.length & kInArena) ? mArena.constData() : mPacket.constData();
        return std::string_view(base + cell.offset, cell.length & ~kInArena);
    }
    static bool isNull(Cell cell) { return cell.offset == kNullOffset; }
    // Copies text into the arena; HostError when the arena would pass its 2 GiB limit.
    Cell store(std::string_view text);

private:
    static constexpr unsigned kBlockShift = 12; // 4096 rows per block
    std::size_t cellIndex(int row) const
    {
        return (std::size_t(row) & ((std::size_t(1) << kBlockShift) - 1)) * std::size_t(mFieldCount);
    }

    QList<FieldDef> mFields;
    int mFieldCount = 0;
    int mRowCount = 0;
    QByteArray mPacket;
    QByteArray mArena;
    std::vector<std::unique_ptr<Cell[]>> mBlocks;
};

} // namespace xpl
