/*
 * Builds an import/export form and its helper widgets and checks them from outside, through object
 * names, public members and Qt events. Most tests make their widgets afresh as locals, so nothing
 * carries over between them. The wait panel is the exception: it works on application-wide state,
 * namely the registered main window and the nesting of activations, so its test must undo both
 * before it ends. FormCreate is called by hand where its effect is wanted; the form's constructor
 * alone has to supply the components.
 */
#include "host/ui/appwindow.h"
#include "host/ui/btnpesquisa.h"
#include "host/ui/buttonflat.h"
#include "host/ui/glyphs.h"
#include "host/ui/padrimportexport.h"
#include "host/ui/showavi.h"
#include "host/ui/waitanimation.h"

#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTest>

using namespace xpl;

namespace {
// A screen as the modules write them: its own code and its FormCreate calling the base first.
class SampleScreen : public TfrmPadrImportExport
{
public:
    QString screenCode() const override { return QStringLiteral("04810"); }
    void FormCreate() override
    {
        // The screen's own status comes after the base call, so it has the last word over whatever
        // the base sets up.
        TfrmPadrImportExport::FormCreate();
        setStatusText(QStringLiteral("Pronto"));
    }
    // A test sets mayClose to refuse or permit the closing, and counts in closed whether FormClose
    // was reached.
    bool FormCloseQuery() override { return mayClose; }
    void FormClose() override { ++closed; }

    bool mayClose = true;
    int closed = 0;
};

// True when every visible pixel is grey (red, green and blue equal).
bool allGrey(const QImage &image)
{
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            // Fully transparent pixels are skipped, because their stored colour is never seen.
            if (qAlpha(pixel) > 0 && (qRed(pixel) != qGreen(pixel) || qGreen(pixel) != qBlue(pixel)))
                return false;
        }
    }
    // An image without visible pixels, or a null one of height 0, also ends here, so true alone
    // does not prove that something was drawn.
    return true;
}
} // namespace

class FormTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void componentsByName_data()
    {
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("className");
        QTest::addColumn<QRect>("geometry"); // in form coordinates; null: not checked
        // The geometries fit together: 513 + 59 gives the form's width of 572, and the progress
        // panel's 264 + 32 gives its height of 296.
        QTest::newRow("grbDadosRel") << QStringLiteral("grbDadosRel") << QStringLiteral("QGroupBox")
                                     << QRect(0, 0, 513, 187);
        QTest::newRow("panMenu") << QStringLiteral("panMenu") << QStringLiteral("QFrame")
                                 << QRect(513, 0, 59, 187);
        QTest::newRow("panBotoes") << QStringLiteral("panBotoes") << QStringLiteral("QFrame") << QRect();
        // The metaobject reports the name with its namespace, unlike Qt's own classes in the other
        // rows.
        QTest::newRow("sbtImportExport")
            << QStringLiteral("sbtImportExport") << QStringLiteral("xpl::TButtonFlat") << QRect();
        QTest::newRow("panProgresso")
            << QStringLiteral("panProgresso") << QStringLiteral("QFrame") << QRect(0, 264, 572, 32);
        QTest::newRow("pgbProgresso")
            << QStringLiteral("pgbProgresso") << QStringLiteral("QProgressBar") << QRect();
        QTest::newRow("lblStatus") << QStringLiteral("lblStatus") << QStringLiteral("QLabel") << QRect();
        QTest::newRow("Image1") << QStringLiteral("Image1") << QStringLiteral("QLabel") << QRect();
        QTest::newRow("Image2") << QStringLiteral("Image2") << QStringLiteral("QLabel") << QRect();
        QTest::newRow("lblCodTela") << QStringLiteral("lblCodTela") << QStringLiteral("QLabel") << QRect();
    }

    void componentsByName()
    {
        QFETCH(QString, name);
        QFETCH(QString, className);
        QFETCH(QRect, geometry);
        TfrmPadrImportExport form;
        QCOMPARE(form.size(), QSize(572, 296));
        // The search goes through all levels, so a component nested in a panel is found too. The
        // check below stops the row before a null child is used.
        auto *child = form.findChild<QWidget *>(name);
        QVERIFY2(child, qPrintable(name));
        QCOMPARE(QString::fromLatin1(child->metaObject()->className()), className);
        // A default QRect has no width or height and counts as null, which skips the check. mapTo
        // is needed because a child's own position is relative to its parent, not to the form.
        if (!geometry.isNull())
            QCOMPARE(QRect(child->mapTo(&form, QPoint(0, 0)), child->size()), geometry);
    }

    void formCreateSetsBaseState()
    {
        SampleScreen form;
        // Both values are spoiled first, so the checks below see what FormCreate does and not the
        // initial state.
        form.pgbProgresso->setValue(40);
        form.setStatusText(QStringLiteral("Exportando..."));
        form.FormCreate();
        QCOMPARE(form.pgbProgresso->value(), 0);
        QCOMPARE(form.statusText(), QStringLiteral("Pronto"));
        QCOMPARE(form.lblCodTela->text(), QStringLiteral("04810"));
        // The form is never shown here, so the bar must have this width without any show event.
        QCOMPARE(form.pgbProgresso->width(), 570);
        // The export button wears Image1's picture, takes no focus and says what it does.
        QCOMPARE(form.sbtImportExport->glyph().toImage(), form.Image1->pixmap().toImage());
        QCOMPARE(form.sbtImportExport->focusPolicy(), Qt::NoFocus);
        QCOMPARE(form.sbtImportExport->toolTip(), QStringLiteral("Exportar"));
        QVERIFY(form.findChild<QWidget *>(QStringLiteral("msgPadrao")) == nullptr);
        QCOMPARE(form.msgPadrao.count(), 0);
    }

    void closeHooks()
    {
        SampleScreen form;
        form.show();
        form.mayClose = false;
        // close() returns false when the form refuses, and FormClose must then not run. The same
        // form can still be closed later.
        QVERIFY(!form.close());
        QCOMPARE(form.closed, 0);
        form.mayClose = true;
        QVERIFY(form.close());
        QCOMPARE(form.closed, 1);
    }

    // Disabled flat buttons show a grey copy of their picture; the lookup button follows its edit.
    void flatButtons()
    {
        TButtonFlat button;
        button.setGlyph(exportGlyph());
        const QSize size = button.iconSize();
        const QImage normal = button.icon().pixmap(size, QIcon::Normal).toImage();
        const QImage greyed = button.icon().pixmap(size, QIcon::Disabled).toImage();
        // This check gives the next one its meaning: a picture that was grey or blank from the
        // start would pass as greyed.
        QVERIFY(!allGrey(normal));
        QVERIFY(allGrey(greyed));

        QLineEdit edit;
        TBtnPesquisa search;
        search.setAssociatedEdit(&edit);
        QCOMPARE(search.associatedEdit(), &edit);
        QCOMPARE(search.focusPolicy(), Qt::NoFocus);
        QVERIFY(!search.glyph().isNull());
        // Only the edit is touched; the button has to notice the change by itself.
        edit.setEnabled(false);
        QVERIFY(!search.isEnabled());
        edit.setEnabled(true);
        QVERIFY(search.isEnabled());
    }

    void animationFrames()
    {
        TAnimate animation;
        animation.setStopFrame(5);
        QCOMPARE(animation.currentFrame(), 5);
        animation.setActive(true);
        QVERIFY(animation.isActive());
        // The frame advances only while events are processed, so this polls the event loop instead
        // of checking once.
        QTRY_VERIFY(animation.currentFrame() != 5);
        animation.setActive(false);
        // Stopping goes back to the stop frame, whichever frame was showing.
        QCOMPARE(animation.currentFrame(), 5);
        // A stop frame past the end is limited to the last index, frameCount - 1.
        animation.setStopFrame(100);
        QCOMPARE(animation.stopFrame(), TAnimate::frameCount - 1);
    }

    // The wait panel appears over the main window, nests, and goes away with the last call.
    void waitPanelNests()
    {
        QWidget mainWindow;
        mainWindow.resize(800, 600);
        mainWindow.show();
        QVERIFY(QTest::qWaitForWindowExposed(&mainWindow));
        setApplicationMainWindow(&mainWindow);

        // With no parent given, the panel goes to the main window registered above.
        ActiveShowAvi(nullptr, AviKind::PreparingData);
        QVERIFY(isShowAviActive());
        auto *panel = mainWindow.findChild<QFrame *>(QStringLiteral("panShowAvi"));
        QVERIFY(panel);
        // Both points are in the main window's coordinates; at 800 by 600 the centre is (399,
        // 299).
        QCOMPARE(panel->geometry().center(), mainWindow.rect().center());
        auto *animation = panel->findChild<TAnimate *>();
        QVERIFY(animation && animation->isActive());

        ActiveShowAvi(&mainWindow, 1);
        DeactiveShowAvi();
        QVERIFY(isShowAviActive());
        DeactiveShowAvi();
        QVERIFY(!isShowAviActive());
        // No events run in between, so the panel must stop being a child at once, not at some
        // later deletion.
        QVERIFY(!mainWindow.findChild<QFrame *>(QStringLiteral("panShowAvi")));
        DeactiveShowAvi(); // one too many: harmless
        QVERIFY(!isShowAviActive());
        // Shows that the surplus call left no debt: a count gone to -1 would only return to 0 here
        // and the panel would stay away.
        ActiveShowAvi(nullptr, AviKind::PreparingData);
        QVERIFY(isShowAviActive());
        DeactiveShowAvi();
        // The main window is a local about to be destroyed, so it must not stay registered.
        setApplicationMainWindow(nullptr);
    }
};

QTEST_MAIN(FormTest)
#include "form_test.moc"
