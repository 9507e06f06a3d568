// Region, buyer and price-list selections: the radio pairs, the lookups, F9 and the price-list
// reset that drops a price-list choice whenever a filter it depends on changes.
#include "screen/exportalistapr.h"

#include "host/ui/btnpesquisa.h"
#include "host/ui/buttonflat.h"
#include "host/ui/eventtap.h"
#include "host/ui/guard.h"

#include <QKeyEvent>
#include <QLineEdit>
#include <QRadioButton>

namespace xpl {

namespace {
// A radio button's choice: runs when it becomes the checked button of its pair, whether the
// user or the program checked it.
template <class Form, class Handler> void onChosen(QRadioButton *button, Form *form, Handler handler)
{
    connectGuarded(button, &QRadioButton::toggled, form, [form, handler](bool checked) {
        if (checked)
            (form->*handler)();
    });
}

// F9 in a field acts as a click on its lookup button; the key then goes on as usual.
void tapF9(QWidget *field, QObject *form, std::function<void(QKeyEvent *)> handler)
{
    new EventTap(field, form, &isF9KeyDown, EventTap::Order::BeforeWidget,
                 [handler = std::move(handler)](QEvent *event) { handler(static_cast<QKeyEvent *>(event)); });
}

// A click on the button, as F9 gives it: nothing while the button is disabled.
bool clickable(const QAbstractButton *button)
{
    return button->isEnabled();
}
} // namespace

void TfrmExportaListaPr::wireSelections()
{
    onChosen(rbtTodas, this, &TfrmExportaListaPr::rbtTodasClick);
    onChosen(rbtLista, this, &TfrmExportaListaPr::rbtListaClick);
    onChosen(rbtTodosComp, this, &TfrmExportaListaPr::rbtTodosCompClick);
    onChosen(rbtListaComp, this, &TfrmExportaListaPr::rbtListaCompClick);
    onChosen(rbtTodasLista, this, &TfrmExportaListaPr::rbtTodasListaClick);
    onChosen(rbtListaLista, this, &TfrmExportaListaPr::rbtListaListaClick);

    connectGuarded(sbtFilial, &TButtonFlat::clicked, this, [this] { sbtFilialClick(); });
    connectGuarded(sbtComprador, &TButtonFlat::clicked, this, [this] { sbtCompradorClick(); });
    connectGuarded(sbtLista, &TButtonFlat::clicked, this, [this] { sbtListaClick(); });

    tapF9(rbtLista, this, [this](QKeyEvent *event) { rbtListaKeyDown(event); });
    tapF9(rbtListaComp, this, [this](QKeyEvent *event) { rbtListaCompKeyDown(event); });
    tapF9(rbtListaLista, this, [this](QKeyEvent *event) { rbtListaListaKeyDown(event); });
    tapF9(medDiretorio, this, [this](QKeyEvent *event) { medDiretorioKeyDown(event); });
}

void TfrmExportaListaPr::ResetPriceListChoice()
{
    // Checking "Todas" runs its choice (lookup button off) when it was not checked yet.
    rbtTodasLista->setChecked(true);
    ctx.selection().stLista.clear();
}

void TfrmExportaListaPr::rbtTodasClick()
{
    ctx.selection().stRegiao = QStringLiteral("T");
    sbtFilial->setEnabled(false);
    ResetPriceListChoice();
}

void TfrmExportaListaPr::rbtListaClick()
{
    ctx.selection().stRegiao.clear();
    sbtFilial->setEnabled(true);
    ResetPriceListChoice();
}

void TfrmExportaListaPr::rbtTodosCompClick()
{
    ctx.selection().stComprador = QStringLiteral("T");
    sbtComprador->setEnabled(false);
    ResetPriceListChoice();
}

void TfrmExportaListaPr::rbtListaCompClick()
{
    ctx.selection().stComprador.clear();
    sbtComprador->setEnabled(true);
    ResetPriceListChoice();
}

void TfrmExportaListaPr::rbtTodasListaClick()
{
    sbtLista->setEnabled(false);
    ctx.selection().stLista.clear();
}

void TfrmExportaListaPr::rbtListaListaClick()
{
    sbtLista->setEnabled(true);
}

void TfrmExportaListaPr::rbtListaKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F9 && clickable(sbtFilial))
        sbtFilialClick();
}

void TfrmExportaListaPr::rbtListaCompKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F9 && clickable(sbtComprador))
        sbtCompradorClick();
}

void TfrmExportaListaPr::rbtListaListaKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F9 && clickable(sbtLista))
        sbtListaClick();
}

void TfrmExportaListaPr::medDiretorioKeyDown(QKeyEvent *event)
{
    if (event->key() == Qt::Key_F9 && clickable(btpDiretorio))
        btpDiretorioClick();
}

void TfrmExportaListaPr::sbtFilialClick()
{
    try {
        mLookups.regionLookup(msgPadrao, ctx.selection().stRegiao);
        ResetPriceListChoice();
    } catch (...) {
        rbtLista->setFocus(Qt::OtherFocusReason);
        throw;
    }
}

void TfrmExportaListaPr::sbtCompradorClick()
{
    mLookups.buyerLookup(msgPadrao, ctx.selection().stComprador);
    ResetPriceListChoice();
}

void TfrmExportaListaPr::sbtListaClick()
{
    mLookups.fetchPriceLists(ctx.server(), *this, ctx.selection(), rbtTodas->isChecked(),
                             rbtTodosComp->isChecked());
    mLookups.priceListLookup(msgPadrao, ctx.selection().stLista);
}

void TfrmExportaListaPr::depDtInicialChange()
{
    ResetPriceListChoice();
}

void TfrmExportaListaPr::depDtFinalChange()
{
    ResetPriceListChoice();
}

} // namespace xpl
