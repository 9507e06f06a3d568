/*
 * Holds a copy of a lookup's columns and rows and serves it to a Qt view cell by cell, with one
 * check flag per row kept in a parallel vector. A click on a check box arrives in setData and goes
 * through setChecked, while setAllChecked fills the flags in one go; both tell the views first and
 * then emit checksChanged. The rows are fixed after construction, so no reset or insert signals
 * are needed and the flag vector stays as long as the row vector. Once the user is done,
 * checkedKeys turns the flags back into key texts.
 */
#include "host/ui/lookupmodel.h"

#include <QSet>
#include <algorithm>

namespace xpl {

LookupModel::LookupModel(const LookupRequest &request, QObject *parent)
    : QAbstractTableModel(parent), mColumns(request.columns), mRows(request.rows),
      mChecked(request.rows.size(), 0), mKeyColumn(request.keyColumn)
{
    // Keys read from fixed-width fields carry padding; compare them trimmed.
    QSet<QString> preselected;
    for (const QString &key : request.preselectedKeys)
        preselected.insert(key.trimmed());
    if (mColumns.empty()) {
        // Rows without a column list still show: one unnamed column per text.
        qsizetype widest = 0;
        for (const QStringList &row : mRows)
            widest = std::max(widest, row.size());
        // At least one column is made even when the rows hold no text, because the check box lives
        // in column 0. Rows of 2, 5 and 3 texts give 5 columns.
        mColumns.resize(static_cast<std::size_t>(std::max<qsizetype>(widest, 1)));
    }
    if (preselected.isEmpty())
        return;
    // Rows that share a preselected key all start checked. A key column outside a row's texts
    // reads as an empty string, so such a row matches only if a blank key was preselected.
    for (std::size_t row = 0; row < mRows.size(); ++row)
        mChecked[row] = preselected.contains(cell(static_cast<int>(row), mKeyColumn).trimmed()) ? 1 : 0;
}

int LookupModel::rowCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(mRows.size());
}

int LookupModel::columnCount(const QModelIndex &parent) const
{
    return parent.isValid() ? 0 : static_cast<int>(mColumns.size());
}

QVariant LookupModel::data(const QModelIndex &index, int role) const
{
    if (!index.isValid())
        return {};
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return cell(index.row(), index.column());
    case Qt::CheckStateRole:
        if (index.column() == 0)
            return isChecked(index.row()) ? Qt::Checked : Qt::Unchecked;
        return {};
    default:
        return {};
    }
}

bool LookupModel::setData(const QModelIndex &index, const QVariant &value, int role)
{
    if (!index.isValid() || index.column() != 0 || role != Qt::CheckStateRole)
        return false;
    // A partially checked value counts as unchecked.
    setChecked(index.row(), value.value<Qt::CheckState>() == Qt::Checked);
    return true;
}

QVariant LookupModel::headerData(int section, Qt::Orientation orientation, int role) const
{
    if (role != Qt::DisplayRole)
        return {};
    if (orientation == Qt::Vertical)
        return section + 1;
    if (section < 0 || section >= columnCount())
        return {};
    const LookupColumn &column = mColumns[static_cast<std::size_t>(section)];
    return column.label.isEmpty() ? column.field : column.label;
}

Qt::ItemFlags LookupModel::flags(const QModelIndex &index) const
{
    if (!index.isValid())
        return Qt::NoItemFlags;
    Qt::ItemFlags result = Qt::ItemIsEnabled | Qt::ItemIsSelectable;
    if (index.column() == 0)
        result |= Qt::ItemIsUserCheckable;
    return result;
}

bool LookupModel::isChecked(int row) const
{
    return row >= 0 && row < rowCount() && mChecked[static_cast<std::size_t>(row)] != 0;
}

void LookupModel::setChecked(int row, bool checked)
{
    // Leaving early when nothing changes keeps both signals tied to real changes, and it also
    // makes toggle harmless for a row out of range.
    if (row < 0 || row >= rowCount() || isChecked(row) == checked)
        return;
    mChecked[static_cast<std::size_t>(row)] = checked ? 1 : 0;
    const QModelIndex changed = index(row, 0);
    Q_EMIT dataChanged(changed, changed, {Qt::CheckStateRole});
    Q_EMIT checksChanged();
}

void LookupModel::toggle(int row)
{
    setChecked(row, !isChecked(row));
}

void LookupModel::setAllChecked(bool checked)
{
    if (mRows.empty())
        return;
    std::fill(mChecked.begin(), mChecked.end(), checked ? 1 : 0);
    // One signal spans the whole check column instead of one per row; it is sent even if the flags
    // already had this value.
    Q_EMIT dataChanged(index(0, 0), index(rowCount() - 1, 0), {Qt::CheckStateRole});
    Q_EMIT checksChanged();
}

int LookupModel::checkedCount() const
{
    // Counting compares with exactly 1, so code that writes mChecked must store 0 or 1 and no
    // other non-zero value.
    return static_cast<int>(std::count(mChecked.begin(), mChecked.end(), 1));
}

QStringList LookupModel::checkedKeys() const
{
    QStringList keys;
    for (int row = 0; row < rowCount(); ++row) {
        // The key goes out as stored, padding included, although preselection compares trimmed
        // texts.
        if (isChecked(row))
            keys.append(cell(row, mKeyColumn));
    }
    return keys;
}

QString LookupModel::cell(int row, int column) const
{
    // The row is not checked here, so callers must pass a valid one. The column may be out of
    // range: a row with 2 texts shows blanks in columns 2 and up.
    const QStringList &texts = mRows[static_cast<std::size_t>(row)];
    return column >= 0 && column < texts.size() ? texts.at(column) : QString();
}

} // namespace xpl
