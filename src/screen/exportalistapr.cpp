// Creation, first and later activations, closing, and the ExportScreen over the widgets.
#include "screen/exportalistapr.h"

#include "engine/messagetable.h"
#include "host/base/environment.h"
#include "host/base/session.h"
#include "host/base/weekcalendar.h"
#include "host/ui/appwindow.h"
#include "host/ui/buttonflat.h"
#include "host/ui/dateeditplus.h"
#include "host/ui/fieldexit.h"
#include "host/ui/guard.h"
#include "host/ui/showavi.h"
#include "host/ui/spineditplus.h"
#include "host/ui/waitanimation.h"
#include "platform/net/servercall.h"
#include "screen/package.h"

#include <QCheckBox>
#include <QEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QScopeGuard>

namespace xpl {

// Builds the price-list export form, runs its life from creation to closing, and answers the
// export routines' calls on the screen through its widgets. The constructor lays out the controls,
// hooks up the handlers and only then runs FormCreate, which connects to the server. The work of
// the first activation, loading the remembered folder, is left to FormActivate and guarded by two
// flags. ctx holds a reference to this form, so the routines read choices and report progress
// through the overrides below without touching a widget.
TfrmExportaListaPr::TfrmExportaListaPr(QWidget *parent) : TfrmPadrImportExport(parent), ctx(*this, msgPadrao)
{
    setObjectName(QStringLiteral("frmExportaListaPr"));
    setScreenCode(exportScreenCode());
    msgPadrao.setLines(exportaListaPrMessages());
    buildLayout();
    mFieldExits = new FieldExitGate(this);
    // Must be set before FormCreate, which opens the connection.
    ctx.server().OnBeforeConnect = [this](TNetConnection &connection) {
        netExportListPrBeforeConnect(connection);
    };
    ctx.outputTable().setAfterInsert([this] { tblU400AfterInsert(); });
    wireSelections();
    wireValidityPeriod();
    wireChecks();
    wireExport();
    FormCreate();
}

TfrmExportaListaPr::~TfrmExportaListaPr()
{
    // The members are destroyed only after this body, so ctx is still whole here.
    ctx.outputTable().close();
}

void TfrmExportaListaPr::FormCreate()
{
    TfrmPadrImportExport::FormCreate();
    ctx.server().connect();
    // Arms the one-time part of FormActivate.
    boPrimVez = true;
    ctx.selection().stComprador.clear();
    edtNmSemInicial->setText(NomeSemana(depDtInicial->GetDate()));
    edtNmSemFinal->setText(NomeSemana(depDtFinal->GetDate()));
    speSemanaIni->setValue(NumeroSemana(depDtInicial->GetDate()));
    speSemanaFin->setValue(NumeroSemana(depDtFinal->GetDate()));
}

void TfrmExportaListaPr::netExportListPrBeforeConnect(TNetConnection &connection)
{
    PointAtAppServer(connection);
    connection.setSessionToken(WebSession());
}

// boPrimVez says the first load is still due, mActivating that one is running. Later activations
// only repaint the main window.
void TfrmExportaListaPr::FormActivate()
{
    repaintMainWindow();
    // While the first activation waits for the server the window stays live, and an activation
    // arriving meanwhile must not start the same work a second time.
    if (!boPrimVez || mActivating)
        return;
    mActivating = true;
    // Resets the flag on an exception too. boPrimVez is cleared only after a successful load, so
    // after a failed one the next activation tries again.
    const auto done = qScopeGuard([this] { mActivating = false; });

    const QString remembered = ctx.state().load(ctx.server(), [this] {
        chbDirPorFilial->setVisible(ctx.state().regional());
        ctx.selection().stRegiao = QStringLiteral("T");
        ctx.selection().stComprador = QStringLiteral("T");
        sbtImportExport->setGlyph(Image1->pixmap());
        edtNmSemInicial->setText(NomeSemana(depDtInicial->GetDate()));
        edtNmSemFinal->setText(NomeSemana(depDtFinal->GetDate()));
    });
    medDiretorio->setText(remembered);
    boPrimVez = false;
}

void TfrmExportaListaPr::FormClose()
{
    // Goes before the disconnect because the folder's exit check is handed ctx.server().
    mFieldExits->close();
    if (ctx.server().connected())
        ctx.server().disconnect();
    screenClosed(this);
}

void TfrmExportaListaPr::changeEvent(QEvent *event)
{
    TfrmPadrImportExport::changeEvent(event);
    // A screen shown as a top-level window (no MDI area) activates with its window.
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !parentWidget())
        guarded([this] { FormActivate(); });
}

// Maps the control names of the export routines to widgets; a value outside the list gives
// nullptr.
QWidget *TfrmExportaListaPr::controlOf(ScreenControl control) const
{
    switch (control) {
    case ScreenControl::rbtLista:
        return rbtLista;
    case ScreenControl::rbtListaComp:
        return rbtListaComp;
    case ScreenControl::rbtListaLista:
        return rbtListaLista;
    case ScreenControl::depDtInicial:
        return depDtInicial;
    case ScreenControl::depDtFinal:
        return depDtFinal;
    case ScreenControl::medDiretorio:
        return medDiretorio;
    }
    return nullptr;
}

QString TfrmExportaListaPr::folderText() const
{
    return medDiretorio->text();
}

void TfrmExportaListaPr::setFolderText(const QString &folder)
{
    medDiretorio->setText(folder);
}

// Accepts only depDtInicial or depDtFinal: the cast is unchecked, so another control would be read
// as a date edit. The same holds for date and checkValidDate.
QString TfrmExportaListaPr::dateText(ScreenControl dateEdit) const
{
    return static_cast<TDateEditPlus *>(controlOf(dateEdit))->text();
}

QDate TfrmExportaListaPr::date(ScreenControl dateEdit) const
{
    return static_cast<TDateEditPlus *>(controlOf(dateEdit))->GetDate();
}

void TfrmExportaListaPr::checkValidDate(ScreenControl dateEdit)
{
    static_cast<TDateEditPlus *>(controlOf(dateEdit))->CheckValidDate();
}

bool TfrmExportaListaPr::regionListChecked() const
{
    return rbtLista->isChecked();
}

bool TfrmExportaListaPr::buyerListChecked() const
{
    return rbtListaComp->isChecked();
}

bool TfrmExportaListaPr::priceListListChecked() const
{
    return rbtListaLista->isChecked();
}

bool TfrmExportaListaPr::copyToBranchesChecked() const
{
    return chbDirPorFilial->isChecked();
}

void TfrmExportaListaPr::setFocus(ScreenControl control)
{
    if (QWidget *widget = controlOf(control))
        widget->setFocus(Qt::OtherFocusReason);
}

void TfrmExportaListaPr::setStatusText(const QString &text)
{
    // The base class must be named here, or the override would call itself without end.
    TfrmPadrImportExport::setStatusText(text);
}

void TfrmExportaListaPr::setProgressMaximum(int maximum)
{
    mProgress.setMaximum(maximum);
}

void TfrmExportaListaPr::setProgressPosition(int position)
{
    mProgress.setPosition(position);
}

int TfrmExportaListaPr::progressPosition() const
{
    // Read from mProgress and not from the bar, which can lag behind because it is told only of
    // visible changes.
    return mProgress.position();
}

void TfrmExportaListaPr::repaintProgress()
{
    // repaint() draws at once, while update() would wait for the event loop, which a busy export
    // may not reach.
    pgbProgresso->repaint();
}

void TfrmExportaListaPr::setWaitPanelVisible(bool visible)
{
    // This panel belongs to the form; startWaitAnimation shows a separate animation over the main
    // window.
    panEspera->setVisible(visible);
    anmEspera->setActive(visible);
}

void TfrmExportaListaPr::startWaitAnimation()
{
    ActiveShowAvi(applicationMainWindow(), AviKind::PreparingData);
}

void TfrmExportaListaPr::stopWaitAnimation()
{
    DeactiveShowAvi();
}

void TfrmExportaListaPr::refreshMainWindow()
{
    // Without the xpl:: prefix the name would find this method and recurse.
    xpl::refreshMainWindow();
}

void TfrmExportaListaPr::clearErrorList()
{
    lsbErros->clear();
}

void TfrmExportaListaPr::appendErrorLine(const QString &line)
{
    lsbErros->addItem(line);
}

int TfrmExportaListaPr::errorLineCount() const
{
    return lsbErros->count();
}

void TfrmExportaListaPr::selectErrorLine(int index)
{
    // Rows count from 0: with errorLineCount() at 3, the last line is index 2.
    lsbErros->setCurrentRow(index);
}

void TfrmExportaListaPr::repaintErrorList()
{
    lsbErros->repaint();
}

} // namespace xpl
