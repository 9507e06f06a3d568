#pragma once

// Small steps for driving the real screen in tests: an active window so that focus is real,
// focus moves, typing and reading the company database the server writes.

#include "host/ui/btnpesquisa.h"
#include "host/ui/buttonflat.h"
#include "host/ui/dateeditplus.h"
#include "host/ui/spineditplus.h"
#include "host/ui/waitanimation.h"
#include "platform/sql/databaselease.h"
#include "screen/exportalistapr.h"
#include "support/exportdialogs.h"
#include "support/screen/screenfixture.h"

#include <QApplication>
#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QRadioButton>
#include <QSqlDatabase>
#include <QSqlQuery>
#include <QTest>
#include <QVariant>

namespace xpl::test {

// The form's own controls and export context, for tests only: a control is found by its object
// name (the name the screen knows it by), the context through the friendship the form grants.
class FormDriver
{
public:
    explicit FormDriver(TfrmExportaListaPr *form) : mForm(form) {}

    ExportContext &ctx() const { return mForm->ctx; }
    const ExportSelection &selection() const { return mForm->ctx.selection(); }

    // Handlers a test runs directly, to see what they throw or do without the handler guard.
    void sbtCompradorClick() const { mForm->sbtCompradorClick(); }
    void btpDiretorioClick() const { mForm->btpDiretorioClick(); }
    void tblU400AfterInsert() const { mForm->tblU400AfterInsert(); }

    QGroupBox *grbFilial() const { return control<QGroupBox>("grbFilial"); }
    QRadioButton *rbtTodas() const { return control<QRadioButton>("rbtTodas"); }
    QRadioButton *rbtLista() const { return control<QRadioButton>("rbtLista"); }
    TButtonFlat *sbtFilial() const { return control<TButtonFlat>("sbtFilial"); }
    QGroupBox *grbDtEntrega() const { return control<QGroupBox>("grbDtEntrega"); }
    QLabel *lblInicial() const { return control<QLabel>("lblInicial"); }
    QLabel *lblFinal() const { return control<QLabel>("lblFinal"); }
    TSpinEditPlus *speSemanaIni() const { return control<TSpinEditPlus>("speSemanaIni"); }
    TDateEditPlus *depDtInicial() const { return control<TDateEditPlus>("depDtInicial"); }
    QLineEdit *edtNmSemInicial() const { return control<QLineEdit>("edtNmSemInicial"); }
    TSpinEditPlus *speSemanaFin() const { return control<TSpinEditPlus>("speSemanaFin"); }
    TDateEditPlus *depDtFinal() const { return control<TDateEditPlus>("depDtFinal"); }
    QLineEdit *edtNmSemFinal() const { return control<QLineEdit>("edtNmSemFinal"); }
    QGroupBox *grbComprador() const { return control<QGroupBox>("grbComprador"); }
    QRadioButton *rbtTodosComp() const { return control<QRadioButton>("rbtTodosComp"); }
    QRadioButton *rbtListaComp() const { return control<QRadioButton>("rbtListaComp"); }
    TButtonFlat *sbtComprador() const { return control<TButtonFlat>("sbtComprador"); }
    QCheckBox *chbDirPorFilial() const { return control<QCheckBox>("chbDirPorFilial"); }
    QLabel *lblLista() const { return control<QLabel>("lblLista"); }
    QRadioButton *rbtTodasLista() const { return control<QRadioButton>("rbtTodasLista"); }
    QRadioButton *rbtListaLista() const { return control<QRadioButton>("rbtListaLista"); }
    TButtonFlat *sbtLista() const { return control<TButtonFlat>("sbtLista"); }
    QFrame *bvlSep() const { return control<QFrame>("bvlSep"); }
    QLabel *lblDirDestino() const { return control<QLabel>("lblDirDestino"); }
    QLineEdit *medDiretorio() const { return control<QLineEdit>("medDiretorio"); }
    TBtnPesquisa *btpDiretorio() const { return control<TBtnPesquisa>("btpDiretorio"); }
    QFrame *panErro() const { return control<QFrame>("panErro"); }
    QListWidget *lsbErros() const { return control<QListWidget>("lsbErros"); }
    QFrame *panEspera() const { return control<QFrame>("panEspera"); }
    QFrame *panAguarda() const { return control<QFrame>("panAguarda"); }
    QLabel *lblEspera() const { return control<QLabel>("lblEspera"); }
    TAnimate *anmEspera() const { return control<TAnimate>("anmEspera"); }

private:
    // A control that is missing or of another kind stops the test: each name is the form's.
    template <class W> W *control(const char *name) const
    {
        W *widget = dynamic_cast<W *>(mForm->findChild<QWidget *>(QLatin1String(name)));
        if (!widget)
            qFatal("the form has no control %s of the expected kind", name);
        return widget;
    }

    TfrmExportaListaPr *mForm;
};

// Opens the screen and makes it the active window, so focus and exits happen as for a user.
inline TfrmExportaListaPr *openActive(ScreenFixture &fixture)
{
    TfrmExportaListaPr *screen = fixture.open();
    if (!screen)
        return nullptr;
    screen->show();
    screen->activateWindow();
    if (!QTest::qWaitForWindowActive(screen))
        return nullptr;
    return screen;
}

// Moves the focus as the Tab key does; leaving a field runs its exit handler.
inline void focusOn(QWidget *widget)
{
    widget->setFocus(Qt::TabFocusReason);
    QApplication::processEvents();
}

// Replaces the text of a focused line edit by typing, as a user does.
inline void typeInto(QLineEdit *edit, const QString &text)
{
    focusOn(edit);
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

// The form's progress bar and wait panel, for ScreenStateDialogs::snapshot.
inline std::function<ScreenSnapshot()> formSnapshot(TfrmExportaListaPr *screen)
{
    return [screen] {
        return ScreenSnapshot{screen->pgbProgresso->value(), screen->pgbProgresso->maximum(),
                              FormDriver(screen).panEspera()->isVisible()};
    };
}

// One value of the company database (the file the server and the screen share).
inline QVariant scalar(const QString &sql)
{
    DatabaseLease lease{QString()}; // the host opens its connection per use
    QSqlQuery query(lease.database());
    if (!query.exec(sql) || !query.next())
        return {};
    return query.value(0);
}

} // namespace xpl::test
