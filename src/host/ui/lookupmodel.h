#pragma once

#include "host/base/dialogservice.h"

#include <QAbstractTableModel>
#include <vector>

namespace xpl {

// The rows of a lookup as a table, with a check box in the first column. Data is served on demand,
// so thousands of rows cost nothing until they are scrolled into view.
class LookupModel : public QAbstractTableModel
{
    Q_OBJECT

public:
    // Copies the request's columns and rows; rows whose key is preselected start checked.
    explicit LookupModel(const LookupRequest &request, QObject *parent = nullptr);

    int rowCount(const QModelIndex &parent = {}) const override;
    int columnCount(const QModelIndex &parent = {}) const override;
    QVariant data(const QModelIndex &index, int role) const override;
    bool setData(const QModelIndex &index, const QVariant &value, int role) override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    Qt::ItemFlags flags(const QModelIndex &index) const override;

    // True when the row is checked.
    bool isChecked(int row) const;
    // Checks or unchecks one row.
    void setChecked(int row, bool checked);
    // Flips one row's check.
    void toggle(int row);
    // Checks or unchecks every row.
    void setAllChecked(bool checked);
    // How many rows are checked.
    int checkedCount() const;
    // The key column's text of every checked row, in row order.
    QStringList checkedKeys() const;

Q_SIGNALS:
    // Some row's check changed.
    void checksChanged();

private:
    QString cell(int row, int column) const;

    std::vector<LookupColumn> mColumns;
    std::vector<QStringList> mRows;
    std::vector<char> mChecked; // char, not bool: one addressable flag per row
    int mKeyColumn = 0;
};

} // namespace xpl
