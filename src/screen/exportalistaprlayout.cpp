// The screen's controls: names, captions, positions, sizes, colours, initial states, tab order.
#include "screen/exportalistapr.h"

#include "host/ui/bevelpanel.h"
#include "host/ui/btnpesquisa.h"
#include "host/ui/buttonflat.h"
#include "host/ui/dateeditplus.h"
#include "host/ui/glyphs.h"
#include "host/ui/hostlook.h"
#include "host/ui/spineditplus.h"
#include "host/ui/waitanimation.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QDate>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>

namespace xpl {

namespace {
// Builds a widget owned by its parent, so nothing here deletes it. The geometry is relative to
// that parent, not to the screen.
template <class W> W *make(QWidget *parent, const char *name, const QRect &geometry, bool bold = false)
{
    auto *widget = new W(parent);
    widget->setObjectName(QString::fromLatin1(name));
    widget->setGeometry(geometry);
    widget->setFont(formFont(bold));
    return widget;
}

// Adds a caption to what make builds, bold unless told otherwise. The branch is chosen at compile
// time because a group box has setTitle and no setText; captions are read as UTF-8 for their
// accented letters.
template <class W>
W *captioned(QWidget *parent, const char *name, const char *caption, const QRect &geometry, bool bold = true)
{
    W *widget = make<W>(parent, name, geometry, bold);
    if constexpr (std::is_base_of_v<QGroupBox, W>)
        widget->setTitle(QString::fromUtf8(caption));
    else
        widget->setText(QString::fromUtf8(caption));
    return widget;
}

// Fields the user types in have the tooltip background; the read-only name edits the face colour.
void paintBackground(QWidget *widget, QPalette::ColorRole role)
{
    // Works on a copy of the widget's palette, so no other widget changes colour. The role's
    // colour is read once, at this call.
    QPalette palette = widget->palette();
    palette.setColor(QPalette::Base, palette.color(role));
    widget->setPalette(palette);
    widget->setAutoFillBackground(true);
}

// Starts disabled to match the "all" choice each radio pair begins with; choosing "Lista" in the
// pair enables it.
TButtonFlat *lookupButton(QWidget *parent, const char *name, const QRect &geometry)
{
    auto *button = make<TButtonFlat>(parent, name, geometry);
    button->setGlyph(searchGlyph());
    button->setHint(QStringLiteral("Pesquisar"));
    button->setEnabled(false);
    return button;
}

TSpinEditPlus *weekSpin(QWidget *parent, const char *name, int y)
{
    auto *spin = make<TSpinEditPlus>(parent, name, QRect(54, y, 43, 21));
    // Week 53 exists only in some years, so the range admits it and dateFromWeek lowers it to 52
    // when the year has no such week.
    spin->setRange(1, 53);
    spin->setValue(1);
    paintBackground(spin, QPalette::ToolTipBase);
    return spin;
}

TDateEditPlus *dateEdit(QWidget *parent, const char *name, int y)
{
    auto *edit = make<TDateEditPlus>(parent, name, QRect(102, y, 100, 21));
    edit->setValidDateColor(Qt::blue);
    // The list starts at Sunday, and the position in it decides which day a name stands for.
    edit->setWeekDayNames({QStringLiteral("Domingo"), QStringLiteral("Segunda"), QString::fromUtf8("Terça"),
                           QStringLiteral("Quarta"), QStringLiteral("Quinta"), QStringLiteral("Sexta"),
                           QString::fromUtf8("Sábado")});
    paintBackground(edit, QPalette::ToolTipBase);
    return edit;
}

QLineEdit *weekDayNameEdit(QWidget *parent, const char *name, int y)
{
    auto *edit = make<QLineEdit>(parent, name, QRect(205, y, 100, 21));
    // Output only: the date handlers write the weekday name here.
    edit->setEnabled(false);
    paintBackground(edit, QPalette::Button);
    return edit;
}
} // namespace

// Order matters here: grbDadosRel must already exist, as most controls are its children, and every
// control must be created before the radio groups and the tab order at the end refer to it.
void TfrmExportaListaPr::buildLayout()
{
    setWindowTitle(QString::fromUtf8("Exportação da Lista de Preços"));
    setWindowIcon(applicationIcon());
    resize(572, 296);
    grbDadosRel->setTitle(QString());

    // Region group.
    grbFilial = captioned<QGroupBox>(grbDadosRel, "grbFilial", "Região", QRect(5, 7, 193, 69));
    rbtTodas = captioned<QRadioButton>(grbFilial, "rbtTodas", "Todas", QRect(6, 18, 60, 17));
    rbtLista = captioned<QRadioButton>(grbFilial, "rbtLista", "Lista", QRect(6, 43, 60, 17));
    sbtFilial = lookupButton(grbFilial, "sbtFilial", QRect(75, 40, 21, 21));

    // Validity group.
    grbDtEntrega =
        captioned<QGroupBox>(grbDadosRel, "grbDtEntrega", "Data de Validade", QRect(196, 7, 312, 69));
    lblInicial = captioned<QLabel>(grbDtEntrega, "lblInicial", "Inicial", QRect(6, 18, 45, 17));
    lblFinal = captioned<QLabel>(grbDtEntrega, "lblFinal", "Final", QRect(6, 43, 45, 17));
    speSemanaIni = weekSpin(grbDtEntrega, "speSemanaIni", 15);
    depDtInicial = dateEdit(grbDtEntrega, "depDtInicial", 15);
    edtNmSemInicial = weekDayNameEdit(grbDtEntrega, "edtNmSemInicial", 15);
    speSemanaFin = weekSpin(grbDtEntrega, "speSemanaFin", 40);
    depDtFinal = dateEdit(grbDtEntrega, "depDtFinal", 40);
    edtNmSemFinal = weekDayNameEdit(grbDtEntrega, "edtNmSemFinal", 40);
    // An untouched date edit holds today's date.
    depDtInicial->SetDate(QDate::currentDate());
    depDtFinal->SetDate(QDate::currentDate());

    // Buyer group.
    grbComprador = captioned<QGroupBox>(grbDadosRel, "grbComprador", "Comprador", QRect(4, 76, 504, 43));
    rbtTodosComp = captioned<QRadioButton>(grbComprador, "rbtTodosComp", "Todos", QRect(6, 18, 60, 17));
    rbtListaComp = captioned<QRadioButton>(grbComprador, "rbtListaComp", "Lista", QRect(76, 18, 55, 17));
    sbtComprador = lookupButton(grbComprador, "sbtComprador", QRect(135, 15, 21, 21));
    chbDirPorFilial = captioned<QCheckBox>(
        grbComprador, "chbDirPorFilial", "Copiar Lista de Preços para as Unidades", QRect(239, 16, 261, 17));
    // Hidden, yet kept in the tab chain below; Qt passes over hidden widgets when Tab is pressed.
    chbDirPorFilial->setVisible(false);

    // Price-list row.
    lblLista = captioned<QLabel>(grbDadosRel, "lblLista", "Lista de Preços", QRect(4, 127, 95, 17));
    rbtTodasLista = captioned<QRadioButton>(grbDadosRel, "rbtTodasLista", "Todas", QRect(102, 127, 62, 17));
    rbtListaLista = captioned<QRadioButton>(grbDadosRel, "rbtListaLista", "Lista", QRect(172, 127, 55, 17));
    sbtLista = lookupButton(grbDadosRel, "sbtLista", QRect(231, 124, 21, 21));

    // The separator's bottom line divides the filters from the folder row.
    bvlSep = make<QFrame>(grbDadosRel, "bvlSep", QRect(2, 15, 509, 138));
    bvlSep->setFrameShape(QFrame::NoFrame);
    auto *line = new QFrame(bvlSep);
    line->setFrameShape(QFrame::HLine);
    line->setFrameShadow(QFrame::Sunken);
    // With the frame's top at 15, the line lies at y 151 of the data group: below the price-list
    // button, which ends at 145, and above the folder row, which starts at 159.
    line->setGeometry(0, 136, 509, 2);
    // The frame spans the same area as the filter groups. Left on top of its siblings, it would
    // take the mouse clicks meant for them.
    bvlSep->lower();

    // Folder row.
    lblDirDestino =
        captioned<QLabel>(grbDadosRel, "lblDirDestino", "Diretório Destino", QRect(6, 162, 108, 17));
    medDiretorio = make<QLineEdit>(grbDadosRel, "medDiretorio", QRect(109, 159, 371, 21));
    paintBackground(medDiretorio, QPalette::ToolTipBase);
    btpDiretorio = make<TBtnPesquisa>(grbDadosRel, "btpDiretorio", QRect(486, 159, 21, 21));
    btpDiretorio->setGlyph(searchGlyph());
    btpDiretorio->setHint(QStringLiteral("Pesquisar"));
    btpDiretorio->setShowHint(false);
    btpDiretorio->setAssociatedEdit(medDiretorio);

    // The base form's images sit under the validity group; one supplies the export glyph.
    Image1->setParent(grbDadosRel);
    // This point falls inside grbDtEntrega, which covers x 196 to 508 and y 7 to 76 of the same
    // parent.
    Image1->move(372, 46);
    Image2->setParent(grbDadosRel);
    Image2->move(372, 46);
    Image1->setVisible(false);
    Image2->setVisible(false);

    // Error panel, above the progress area: no outer bevel, border width 2, the list filling it.
    auto *errorPanel = make<TPanel>(this, "panErro", QRect(0, 187, 572, 77));
    errorPanel->setBevelOuter(TPanel::Bevel::None);
    errorPanel->setBorderWidth(2);
    panErro = errorPanel;
    // The contents rectangle is read after the bevel and border are set, so the list gets the area
    // they leave free.
    lsbErros = make<QListWidget>(panErro, "lsbErros", panErro->contentsRect());

    // Wait panel over the lower part of the data group and the error panel: a raised panel with
    // a border of 3, filled by panAguarda (lowered outside, raised inside).
    auto *waitPanel = make<TPanel>(this, "panEspera", QRect(168, 168, 300, 100));
    waitPanel->setBevelOuter(TPanel::Bevel::Raised);
    waitPanel->setBorderWidth(3);
    panEspera = waitPanel;
    auto *waitInner = make<TPanel>(panEspera, "panAguarda", panEspera->contentsRect());
    waitInner->setBevelOuter(TPanel::Bevel::Lowered);
    waitInner->setBevelInner(TPanel::Bevel::Raised);
    panAguarda = waitInner;
    lblEspera = captioned<QLabel>(panAguarda, "lblEspera", "Preparando Dados para a Exportação",
                                  QRect(39, 8, 214, 17));
    anmEspera = make<TAnimate>(panAguarda, "anmEspera", QRect(120, 32, 48, 50));
    anmEspera->setStopFrame(23);
    anmEspera->setActive(false);
    panEspera->setVisible(false);
    // The panel overlaps grbDadosRel and panErro, its siblings, so it must be topmost to be seen
    // whole once it is shown.
    panEspera->raise();

    sbtImportExport->setHint(QStringLiteral("Exportar"));

    // Three independent choices.
    mRegionGroup = new QButtonGroup(this);
    // A QButtonGroup is exclusive by default: checking one button unchecks its partner and leaves
    // the other two pairs alone.
    mRegionGroup->addButton(rbtTodas);
    mRegionGroup->addButton(rbtLista);
    mBuyerGroup = new QButtonGroup(this);
    mBuyerGroup->addButton(rbtTodosComp);
    mBuyerGroup->addButton(rbtListaComp);
    mPriceListGroup = new QButtonGroup(this);
    mPriceListGroup->addButton(rbtTodasLista);
    mPriceListGroup->addButton(rbtListaLista);
    // These calls emit toggled, so a choice handler connected before this point would run during
    // the layout. The lookup buttons already have the matching disabled state without it.
    rbtTodas->setChecked(true);
    rbtTodosComp->setChecked(true);
    rbtTodasLista->setChecked(true);
    // In each pair only the checked button is a tab stop, so Tab enters a pair at its choice.
    for (QRadioButton *radio :
         {rbtTodas, rbtLista, rbtTodosComp, rbtListaComp, rbtTodasLista, rbtListaLista}) {
        // Holds the pointer by value, since the loop variable is gone when the signal fires. With
        // the radio as the connection's context, the connection ends with the button.
        const auto followCheck = [radio](bool checked) {
            radio->setFocusPolicy(checked ? Qt::StrongFocus : Qt::ClickFocus);
        };
        // Applied once by hand because the initial checks came before the connection. At the start
        // rbtTodas is a tab stop and rbtLista takes focus by click only; checking rbtLista swaps
        // the two.
        followCheck(radio->isChecked());
        connect(radio, &QAbstractButton::toggled, radio, followCheck);
    }

    // Tab order: region, validity, buyer, price list, folder, then the error list.
    QWidget *order[] = {rbtTodas,      rbtLista,     speSemanaIni, depDtInicial,    speSemanaFin,
                        depDtFinal,    rbtTodosComp, rbtListaComp, chbDirPorFilial, rbtTodasLista,
                        rbtListaLista, medDiretorio, lsbErros};
    // Each call places one widget after the previous one, so the links must be made front to back.
    // The 13 entries give 12 calls; testing i + 1 stops before reading past the end.
    for (std::size_t i = 0; i + 1 < std::size(order); ++i)
        setTabOrder(order[i], order[i + 1]);
    // The weekday names stay out of the tab chain even if the edits are enabled later.
    edtNmSemInicial->setFocusPolicy(Qt::NoFocus);
    edtNmSemFinal->setFocusPolicy(Qt::NoFocus);
}

// Stretches the error panel across the window and down to the progress area, with its top fixed
// where buildLayout put it.
void TfrmExportaListaPr::resizeEvent(QResizeEvent *event)
{
    // The base form goes first, so that the position of panProgresso read below is the one it has
    // after the base's own handling.
    TfrmPadrImportExport::resizeEvent(event);
    // A resize can arrive before buildLayout has made the panel; there is nothing to place then.
    if (!panErro)
        return;
    const int top = 187;
    // With panProgresso at y 264 the height is 77, as built. At y 150 the difference would be -37,
    // and the limit makes it 0.
    panErro->setGeometry(0, top, width(), qMax(panProgresso->y() - top, 0));
    // Must follow the panel's new geometry, from which the contents rectangle is computed.
    lsbErros->setGeometry(panErro->contentsRect());
}

} // namespace xpl
