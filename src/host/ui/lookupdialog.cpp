/*
 * Turns a LookupRequest into a table of checkable rows and hands back the keys left checked. The
 * constructor builds the model first, then the widgets around it, and decides once, from the row
 * count, whether the table or the empty text shows. The checks live in the model: the buttons,
 * Space and double clicks change them there, and its checksChanged signal brings the count label
 * up to date. pick runs the dialog and reads the keys only after it was accepted.
 */
#include "host/ui/lookupdialog.h"

#include "host/ui/lookupmodel.h"

#include <QDialogButtonBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QTableView>
#include <QVBoxLayout>

namespace xpl {

namespace {
// Rows looked at to size a column that has no width of its own; enough for a good guess, few
// enough that a lookup of many thousand rows still opens at once.
constexpr int sampledRows = 200;
// Limits measured cell texts only; a column with a display width, or with a longer title, may be
// wider.
constexpr int naturalWidthCap = 320;
constexpr int cellPadding = 12;
} // namespace

LookupDialog::LookupDialog(const LookupRequest &request, QWidget *parent) : QDialog(parent)
{
    setObjectName(QStringLiteral("frmLookup"));
    // With an empty title the window still gets a caption, while the heading label below stays
    // hidden.
    setWindowTitle(request.title.isEmpty() ? QStringLiteral("Pesquisa") : request.title);
    setModal(true);
    mModel = new LookupModel(request, this);

    auto *layout = new QVBoxLayout(this);
    auto *title = new QLabel(request.title, this);
    title->setObjectName(QStringLiteral("lblTitulo"));
    QFont bold = title->font();
    bold.setBold(true);
    title->setFont(bold);
    title->setVisible(!request.title.isEmpty());
    layout->addWidget(title);

    mTable = new QTableView(this);
    mTable->setObjectName(QStringLiteral("tblLookup"));
    mTable->setModel(mModel);
    mTable->setSelectionBehavior(QAbstractItemView::SelectRows);
    mTable->setSelectionMode(QAbstractItemView::SingleSelection);
    mTable->setEditTriggers(QAbstractItemView::NoEditTriggers);
    mTable->setAlternatingRowColors(true);
    mTable->setWordWrap(false);
    mTable->verticalHeader()->hide();
    // Fixed row heights keep the view from measuring every row.
    mTable->verticalHeader()->setSectionResizeMode(QHeaderView::Fixed);
    mTable->verticalHeader()->setDefaultSectionSize(fontMetrics().height() + 6);
    mTable->horizontalHeader()->setStretchLastSection(true);
    mTable->horizontalHeader()->setHighlightSections(false);
    // The table has the focus while the user moves through the rows, so its key presses must be
    // caught here, before it handles them.
    mTable->installEventFilter(this);
    layout->addWidget(mTable, 1);

    mEmpty = new QLabel(request.emptyText.isEmpty() ? QStringLiteral("Nenhum registro encontrado.")
                                                    : request.emptyText,
                        this);
    mEmpty->setObjectName(QStringLiteral("lblVazio"));
    mEmpty->setAlignment(Qt::AlignCenter);
    mEmpty->setWordWrap(true);
    mEmpty->setMinimumHeight(80);
    layout->addWidget(mEmpty, 1);

    auto *buttons = new QHBoxLayout;
    mCheckAll = new QPushButton(QStringLiteral("Marcar todos"), this);
    mCheckAll->setObjectName(QStringLiteral("btnMarcarTodos"));
    // Buttons in a dialog are auto-default, so without this Enter would press this one while it
    // has the focus, instead of OK.
    mCheckAll->setAutoDefault(false);
    mUncheckAll = new QPushButton(QStringLiteral("Desmarcar todos"), this);
    mUncheckAll->setObjectName(QStringLiteral("btnDesmarcarTodos"));
    mUncheckAll->setAutoDefault(false);
    mCount = new QLabel(this);
    mCount->setObjectName(QStringLiteral("lblSelecionados"));
    buttons->addWidget(mCheckAll);
    buttons->addWidget(mUncheckAll);
    buttons->addWidget(mCount, 1);
    auto *box = new QDialogButtonBox(this);
    QPushButton *ok = box->addButton(QStringLiteral("OK"), QDialogButtonBox::AcceptRole);
    ok->setObjectName(QStringLiteral("btnOk"));
    ok->setDefault(true);
    QPushButton *cancel = box->addButton(QStringLiteral("Cancelar"), QDialogButtonBox::RejectRole);
    cancel->setObjectName(QStringLiteral("btnCancelar"));
    buttons->addWidget(box);
    layout->addLayout(buttons);

    connect(box, &QDialogButtonBox::accepted, this, &QDialog::accept);
    connect(box, &QDialogButtonBox::rejected, this, &QDialog::reject);
    connect(mCheckAll, &QPushButton::clicked, mModel, [this] { mModel->setAllChecked(true); });
    connect(mUncheckAll, &QPushButton::clicked, mModel, [this] { mModel->setAllChecked(false); });
    connect(mTable, &QTableView::doubleClicked, mModel,
            [this](const QModelIndex &index) { mModel->toggle(index.row()); });
    connect(mModel, &LookupModel::checksChanged, this, &LookupDialog::updateCount);

    const bool empty = mModel->rowCount() == 0;
    mTable->setVisible(!empty);
    mEmpty->setVisible(empty);
    mCheckAll->setEnabled(!empty);
    mUncheckAll->setEnabled(!empty);
    if (!empty) {
        sizeColumns(request);
        // Space acts on the current row, so making the first row current lets the keyboard work
        // without a click.
        mTable->setCurrentIndex(mModel->index(0, 0));
        mTable->setFocus();
    }
    // The model was filled before checksChanged was connected, so the label needs this first call
    // to count preselected rows.
    updateCount();
}

QStringList LookupDialog::checkedKeys() const
{
    return mModel->checkedKeys();
}

// OK with no row checked gives an empty list, which callers can tell apart from the nullopt of a
// cancel.
std::optional<QStringList> LookupDialog::pick(const LookupRequest &request, QWidget *parent)
{
    LookupDialog dialog(request, parent);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    return dialog.checkedKeys();
}

bool LookupDialog::eventFilter(QObject *watched, QEvent *event)
{
    if (watched == mTable && event->type() == QEvent::KeyPress) {
        auto *key = static_cast<QKeyEvent *>(event);
        if (key->key() == Qt::Key_Space && mTable->currentIndex().isValid()) {
            mModel->toggle(mTable->currentIndex().row());
            // Reporting the key as handled keeps the table from acting on Space as well.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// Gives each column its display width or, lacking one, the width of its sampled texts, then sizes
// the dialog to their sum. Needs the model already set on the table.
void LookupDialog::sizeColumns(const LookupRequest &request)
{
    const QFontMetrics metrics = mTable->fontMetrics();
    const int checkWidth = style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, mTable) + 8;
    const int sample = qMin(mModel->rowCount(), sampledRows);
    int total = 0;
    for (int column = 0; column < mModel->columnCount(); ++column) {
        const std::size_t at = static_cast<std::size_t>(column);
        // A column beyond the request's list counts as having no display width, so it is measured
        // instead of read out of range.
        const int chars = at < request.columns.size() ? request.columns[at].displayWidth : 0;
        int width = 0;
        if (chars > 0) {
            // For example, 10 characters averaging 6 pixels give 10 * 6 + 12 = 72.
            width = chars * metrics.averageCharWidth() + cellPadding;
        } else {
            width = metrics.horizontalAdvance(
                mModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString());
            for (int row = 0; row < sample; ++row)
                width = qMax(width, metrics.horizontalAdvance(mModel->index(row, column).data().toString()));
            // A 400-pixel text gives 412 with the padding and is cut to 320.
            width = qMin(width + cellPadding, naturalWidthCap);
        }
        // Applied after the cap, so a title is never cut: one of 350 pixels widens the column to
        // 362.
        width = qMax(width, metrics.horizontalAdvance(
                                mModel->headerData(column, Qt::Horizontal, Qt::DisplayRole).toString()) +
                                cellPadding);
        // The first column needs extra room for the check box beside its text.
        if (column == 0)
            width += checkWidth;
        mTable->setColumnWidth(column, width);
        total += width;
    }
    // Wide enough for every column where the screen allows it.
    int wanted = total + mTable->verticalScrollBar()->sizeHint().width() + 2 * mTable->frameWidth() + 24;
    if (const QScreen *screen = this->screen())
        wanted = qMin(wanted, screen->availableGeometry().width() * 9 / 10);
    // The minimum is applied last and wins over the screen limit: 400 available pixels allow 360,
    // yet the dialog gets 420.
    resize(qMax(wanted, 420), 420);
}

void LookupDialog::updateCount()
{
    const int count = mModel->checkedCount();
    mCount->setText(count == 1 ? QStringLiteral("1 selecionado")
                               : QStringLiteral("%1 selecionados").arg(count));
}

} // namespace xpl
