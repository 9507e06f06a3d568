#pragma once

#include "engine/exportcontext.h"
#include "engine/exportscreen.h"
#include "engine/selection/lookups.h"
#include "host/ui/padrimportexport.h"
#include "host/ui/progresssteps.h"

class QButtonGroup;
class QCheckBox;
class QFrame;
class QGroupBox;
class QKeyEvent;
class QLabel;
class QLineEdit;
class QListWidget;
class QRadioButton;

namespace xpl {

class TAnimate;
class TBtnPesquisa;
class TButtonFlat;
class FieldExitGate;
class TDateEditPlus;
class TSpinEditPlus;

namespace test {
class FormDriver;
}

// The price-list export screen: the user picks regions, buyers, a validity period and price
// lists, names a folder, and exports the price list into U400.dbf. The non-visual components
// and the selection state live in ctx, shared with the widget-free export routines; both are the
// form's own.
class TfrmExportaListaPr final : public TfrmPadrImportExport, public ExportScreen
{
    Q_OBJECT

public:
    // Builds the form and runs FormCreate; throws when the creation fails (nothing is left behind).
    explicit TfrmExportaListaPr(QWidget *parent = nullptr);
    ~TfrmExportaListaPr() override;

    // The lookups of the selections and the data they last read.
    const SelectionLookups &lookups() const { return mLookups; }

    // Lifecycle.
    void FormCreate() override;
    void FormActivate();
    void FormClose() override;

    // ExportScreen.
    QString folderText() const override;
    void setFolderText(const QString &folder) override;
    QString dateText(ScreenControl dateEdit) const override;
    QDate date(ScreenControl dateEdit) const override;
    void checkValidDate(ScreenControl dateEdit) override;
    bool regionListChecked() const override;
    bool buyerListChecked() const override;
    bool priceListListChecked() const override;
    bool copyToBranchesChecked() const override;
    void setFocus(ScreenControl control) override;
    void setStatusText(const QString &text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    int progressPosition() const override;
    void repaintProgress() override;
    void setWaitPanelVisible(bool visible) override;
    void startWaitAnimation() override;
    void stopWaitAnimation() override;
    void refreshMainWindow() override;
    void clearErrorList() override;
    void appendErrorLine(const QString &line) override;
    int errorLineCount() const override;
    void selectErrorLine(int index) override;
    void repaintErrorList() override;

protected:
    void changeEvent(QEvent *event) override;
    // The error panel takes the room between the data group and the progress area.
    void resizeEvent(QResizeEvent *event) override;

private:
    // Tests reach the controls, the context and the handlers through their own driver.
    friend class test::FormDriver;

    // The handlers of the controls and of the non-visual components, wired by the form itself.
    // Server connection.
    void netExportListPrBeforeConnect(TNetConnection &connection);

    // Selections and lookups.
    void rbtTodasClick();
    void rbtListaClick();
    void rbtListaKeyDown(QKeyEvent *event);
    void sbtFilialClick();
    void rbtTodosCompClick();
    void rbtListaCompClick();
    void rbtListaCompKeyDown(QKeyEvent *event);
    void sbtCompradorClick();
    void rbtTodasListaClick();
    void rbtListaListaClick();
    void rbtListaListaKeyDown(QKeyEvent *event);
    void sbtListaClick();
    void medDiretorioKeyDown(QKeyEvent *event);
    void depDtInicialChange();
    void depDtFinalChange();
    // Drops a price-list choice made earlier: the lists offered depend on the other filters.
    void ResetPriceListChoice();

    // Validity period and week numbers.
    void depDtInicialDateChange();
    void depDtFinalDateChange();
    void depDtInicialExit();
    void depDtFinalExit();
    void speSemanaIniChange();
    void speSemanaFinChange();
    void speSemanaIniKeyPress(QChar &key);
    void speSemanaFinKeyPress(QChar &key);

    // Checks and folder memory.
    void btpDiretorioClick();
    void medDiretorioExit();

    // Export.
    void sbtImportExportClick();
    void tblU400AfterInsert();

    ExportContext ctx;
    // Controls, named as the screen knows them (object names too).
    QGroupBox *grbFilial = nullptr;
    QRadioButton *rbtTodas = nullptr;
    QRadioButton *rbtLista = nullptr;
    TButtonFlat *sbtFilial = nullptr;
    QGroupBox *grbDtEntrega = nullptr;
    QLabel *lblInicial = nullptr;
    QLabel *lblFinal = nullptr;
    TSpinEditPlus *speSemanaIni = nullptr;
    TDateEditPlus *depDtInicial = nullptr;
    QLineEdit *edtNmSemInicial = nullptr;
    TSpinEditPlus *speSemanaFin = nullptr;
    TDateEditPlus *depDtFinal = nullptr;
    QLineEdit *edtNmSemFinal = nullptr;
    QGroupBox *grbComprador = nullptr;
    QRadioButton *rbtTodosComp = nullptr;
    QRadioButton *rbtListaComp = nullptr;
    TButtonFlat *sbtComprador = nullptr;
    QCheckBox *chbDirPorFilial = nullptr;
    QLabel *lblLista = nullptr;
    QRadioButton *rbtTodasLista = nullptr;
    QRadioButton *rbtListaLista = nullptr;
    TButtonFlat *sbtLista = nullptr;
    QFrame *bvlSep = nullptr;
    QLabel *lblDirDestino = nullptr;
    QLineEdit *medDiretorio = nullptr;
    TBtnPesquisa *btpDiretorio = nullptr;
    QFrame *panErro = nullptr; // the three panels are TPanel (bevelpanel.h)
    QListWidget *lsbErros = nullptr;
    QFrame *panEspera = nullptr;
    QFrame *panAguarda = nullptr;
    QLabel *lblEspera = nullptr;
    TAnimate *anmEspera = nullptr;

    void buildLayout();
    // Each concern wires its own handlers.
    void wireSelections();
    void wireValidityPeriod();
    void wireChecks();
    void wireExport();
    QWidget *controlOf(ScreenControl control) const;

    SelectionLookups mLookups;
    QButtonGroup *mRegionGroup = nullptr;
    QButtonGroup *mBuyerGroup = nullptr;
    QButtonGroup *mPriceListGroup = nullptr;
    bool mActivating = false;
    FieldExitGate *mFieldExits = nullptr; // when the exit checks of the fields run
    // pgbProgresso's position; the bar is told only when what it draws changes.
    ProgressSteps mProgress{pgbProgresso};
};

} // namespace xpl
