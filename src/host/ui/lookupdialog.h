#pragma once

#include "host/base/dialogservice.h"

#include <QDialog>
#include <optional>

class QLabel;
class QPushButton;
class QTableView;

namespace xpl {

class LookupModel;

// The multi-pick lookup: a title, the rows in a table with a check box per row (preselected keys
// start checked), "Marcar todos" / "Desmarcar todos", OK and Cancelar. With no rows it shows the
// empty-list text instead of the table. Space or a double click flips the current row's check.
class LookupDialog : public QDialog
{
    Q_OBJECT

public:
    explicit LookupDialog(const LookupRequest &request, QWidget *parent = nullptr);

    // The key column's text of the checked rows, in row order.
    QStringList checkedKeys() const;
    // The model behind the table (owned by the dialog).
    LookupModel *model() const { return mModel; }

    // Runs the dialog modally: the picked keys, or nullopt when the user cancels.
    static std::optional<QStringList> pick(const LookupRequest &request, QWidget *parent = nullptr);

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void sizeColumns(const LookupRequest &request);
    void updateCount();

    LookupModel *mModel = nullptr;
    QTableView *mTable = nullptr;
    QLabel *mEmpty = nullptr;
    QLabel *mCount = nullptr;
    QPushButton *mCheckAll = nullptr;
    QPushButton *mUncheckAll = nullptr;
};

} // namespace xpl
