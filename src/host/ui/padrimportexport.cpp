/*
 * Builds the common import/export form from its Ui class and republishes the child widgets as
 * public pointers for the derived screens. FormCreate must be called after construction, since it
 * resets the form through the virtual screenCode. Closing first asks FormCloseQuery and then runs
 * FormClose, both through guarded.
 */
#include "host/ui/padrimportexport.h"

#include "host/ui/buttonflat.h"
#include "host/ui/glyphs.h"
#include "host/ui/guard.h"
#include "host/ui/hostlook.h"
#include "ui_padrimportexport.h"

#include <QCloseEvent>

namespace xpl {

TfrmPadrImportExport::TfrmPadrImportExport(QWidget *parent)
    : QWidget(parent), mUi(std::make_unique<::Ui::TfrmPadrImportExport>())
{
    mUi->setupUi(this);
    setFont(formFont());
    setMinimumSize(572, 296);
    resize(572, 296);

    // These pointers are aliases: the widgets belong to the form's Qt object tree and must not be
    // deleted through them.
    grbDadosRel = mUi->grbDadosRel;
    panMenu = mUi->panMenu;
    panBotoes = mUi->panBotoes;
    sbtImportExport = mUi->sbtImportExport;
    panProgresso = mUi->panProgresso;
    pgbProgresso = mUi->pgbProgresso;
    lblStatus = mUi->lblStatus;
    Image1 = mUi->Image1;
    Image2 = mUi->Image2;
    lblCodTela = mUi->lblCodTela;

    Image1->setPixmap(exportGlyph());
    Image2->setPixmap(importGlyph());
    sbtImportExport->setGlyph(Image1->pixmap());
    sbtImportExport->setHint(QStringLiteral("Exportar"));
}

// Defined here because unique_ptr needs the complete Ui class to destroy it, and the header only
// declares that class.
TfrmPadrImportExport::~TfrmPadrImportExport() = default;

void TfrmPadrImportExport::FormCreate()
{
    pgbProgresso->setValue(pgbProgresso->minimum());
    setStatusText(QString());
    lblCodTela->setText(screenCode());
    // A screen may have put its own picture in Image1 before calling this.
    sbtImportExport->setGlyph(Image1->pixmap());
}

void TfrmPadrImportExport::setStatusText(const QString &text)
{
    lblStatus->setText(text);
}

QString TfrmPadrImportExport::statusText() const
{
    return lblStatus->text();
}

void TfrmPadrImportExport::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    const int height = panProgresso->height();
    // The panel keeps its height and sticks to the bottom edge. Its children leave one pixel free
    // on each side: a 572 wide form gives them x 1 and width 570.
    panProgresso->setGeometry(0, this->height() - height, width(), height);
    lblStatus->setGeometry(1, lblStatus->y(), width() - 2, lblStatus->height());
    pgbProgresso->setGeometry(1, pgbProgresso->y(), width() - 2, pgbProgresso->height());
}

void TfrmPadrImportExport::closeEvent(QCloseEvent *event)
{
    // Starting from false keeps the form open if the query ends without delivering an answer.
    bool allowed = false;
    guarded([&] { allowed = FormCloseQuery(); });
    if (!allowed) {
        event->ignore();
        return;
    }
    guarded([this] { FormClose(); });
    event->accept();
}

} // namespace xpl
