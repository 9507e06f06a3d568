// Checks on leaving a field: they run for the field that had the focus, once, never for one
// that never had it and never inside each other; closing the screen is never held up by them.
#include "support/screen/formdriver.h"
#include "support/screen/screenfixture.h"

#include "host/ui/dateeditplus.h"
#include "screen/exportalistapr.h"
#include "screen/package.h"

#include <QLineEdit>
#include <QTest>

using namespace xpl;
using namespace xpl::test;

class FieldExitTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Two fields that both refuse: leaving the first shows its message once and keeps the
    // focus there; the second, which never had the focus, checks nothing.
    void refusedExitDoesNotCheckAFieldThatNeverHadTheFocus()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        QVERIFY(QTest::qWaitForWindowActive(s));
        form.depDtInicial()->setText(QStringLiteral("31/02/2026"));
        form.medDiretorio()->setText(fixture.folder() + QStringLiteral("/nao-existe"));
        form.medDiretorio()->setFocus(Qt::OtherFocusReason);
        QVERIFY(form.medDiretorio()->hasFocus());
        form.depDtInicial()->setFocus(Qt::MouseFocusReason);
        QCOMPARE(fixture.dialogs.texts, QStringList{QString::fromUtf8("Diretório não existe.")});
        QVERIFY(form.medDiretorio()->hasFocus());
    }

    // With the server down and the focus in the folder edit, closing the screen closes it, with
    // at most the one report of the failed folder memory and no check run again.
    void screenClosesWithTheFocusInTheFolderEditAndTheServerDown()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        QVERIFY(QTest::qWaitForWindowActive(s));
        form.medDiretorio()->setText(fixture.exportFolder());
        form.medDiretorio()->setFocus(Qt::OtherFocusReason);
        QVERIFY(form.medDiretorio()->hasFocus());
        fixture.server().stop();
        form.ctx().server().disconnect();
        QPointer<TfrmExportaListaPr> screen(s);
        s->close();
        for (int i = 0; i < 5; ++i) {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
        QVERIFY(!screen);
        QVERIFY(!boIdCriado);
        QVERIFY2(fixture.dialogs.texts.size() <= 1,
                 qPrintable(fixture.dialogs.texts.join(QLatin1Char('\n'))));
        for (const QString &text : fixture.dialogs.texts) {
            // Nothing answered: the report says so and does not pass it off as the server's error.
            QVERIFY2(text.startsWith(QString::fromUtf8("Nenhum servidor de aplicação respondeu em ")),
                     qPrintable(text));
        }
    }

    // Leaving the folder edit with the server down reports that no server answered at its address.
    void leavingTheFolderEditWithTheServerDownSaysNothingAnswered()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        QVERIFY(QTest::qWaitForWindowActive(s));
        const int port = fixture.server().port();
        form.medDiretorio()->setText(fixture.exportFolder());
        form.medDiretorio()->setFocus(Qt::OtherFocusReason);
        fixture.server().stop();
        form.ctx().server().disconnect();
        form.depDtInicial()->setFocus(Qt::TabFocusReason);
        QCOMPARE(fixture.dialogs.texts.size(), 1);
        const QString text = fixture.dialogs.texts.first();
        QVERIFY2(text.startsWith(
                     QStringLiteral("Nenhum servidor de aplicação respondeu em 127.0.0.1:%1").arg(port)),
                 qPrintable(text));
        QVERIFY(form.medDiretorio()->hasFocus());
    }
};

QTEST_MAIN(FieldExitTest)
#include "fieldexit_test.moc"
