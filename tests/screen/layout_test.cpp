// What the user sees of the screen: captions that fit their controls in the font actually used,
// group-box titles on the frame line, hints, tab order and the message table.
#include "support/screen/formdriver.h"
#include "support/screen/screenfixture.h"

#include "host/base/weekcalendar.h"
#include "host/ui/btnpesquisa.h"
#include "host/ui/buttonflat.h"
#include "host/ui/dateeditplus.h"
#include "host/ui/hostlook.h"
#include "host/ui/spineditplus.h"
#include "screen/exportalistapr.h"

#include <QApplication>
#include <QCheckBox>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTest>

using namespace xpl;
using namespace xpl::test;

namespace {

// Families with the metrics the pixel layout was drawn for.
const QStringList metricFamilies = {QStringLiteral("MS Sans Serif"), QStringLiteral("Microsoft Sans Serif"),
                                    QStringLiteral("Liberation Sans"), QStringLiteral("Arial")};

// The width a control needs to show its whole caption, or -1 when it shows none.
int neededWidth(const QWidget *widget)
{
    // The widget's type is tried case by case, and an empty label gives -1, so the caller skips it
    // instead of measuring padding.
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text().isEmpty() ? -1 : label->sizeHint().width();
    // One branch covers radio buttons and check boxes, since both derive from QAbstractButton;
    // their size hint includes the indicator beside the text.
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget)) {
        // A TButtonFlat gives -1 even when it has text, so neither its width nor its font is
        // checked by captionsFitTheirControls.
        if (button->text().isEmpty() || qobject_cast<const TButtonFlat *>(widget))
            return -1;
        return button->sizeHint().width();
    }
    // For a group box the minimum size hint is the one that counts the title's width; if the box
    // has a layout, the layout's minimum counts too.
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title().isEmpty() ? -1 : group->minimumSizeHint().width();
    // Any other widget, such as a line edit or a plain container, counts as having no caption.
    return -1;
}

// Gives the text quoted in a failure message. It tests the same types as neededWidth, so a type
// added there needs a branch here too, or the message shows an empty caption.
QString captionOf(const QWidget *widget)
{
    if (const auto *label = qobject_cast<const QLabel *>(widget))
        return label->text();
    if (const auto *button = qobject_cast<const QAbstractButton *>(widget))
        return button->text();
    if (const auto *group = qobject_cast<const QGroupBox *>(widget))
        return group->title();
    return {};
}

} // namespace

// Qt Test runs each private slot as a test and feeds a slot from the one of the same name ending
// in _data. Each test opens its own screen through its own ScreenFixture, so a date, focus or
// radio button changed in one cannot reach the next; only the application-wide look is shared.
class LayoutTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once, before the first test, so that every screen is created after the look is applied
    // and is measured with it.
    void initTestCase() { applyHostLook(*qApp); }

    // Every caption, in the main view and in regional mode (the branch-copy box shown), fits its
    // control at the layout's geometry, and every control uses the one font of the window.
    void captionsFitTheirControls_data()
    {
        // The column name and type must match the QFETCH in the test, which finds the value by
        // name.
        QTest::addColumn<QString>("idSisDos");
        QTest::newRow("direct") << QStringLiteral("2");
        QTest::newRow("regional") << QStringLiteral("3");
    }

    void captionsFitTheirControls()
    {
        QFETCH(QString, idSisDos);
        ScreenFixture fixture(idSisDos);
        TfrmExportaListaPr *s = fixture.open();
        // The box must be hidden exactly when the mode is not "3": row "2" expects true, row "3"
        // expects false. isHidden reads the widget's own state, so it does not depend on whether a
        // parent is on display.
        QCOMPARE(FormDriver(s).chbDirPorFilial()->isHidden(), idSisDos != QLatin1String("3"));
        s->setWaitPanelVisible(true);

        // QFontInfo describes the font the system really picked, while QFont would only repeat the
        // one asked for. This label's font is the reference for all the others.
        const QFontInfo baseFont(s->lblCodTela->font());
        // Checked before any measuring: with another family the widths would differ from the
        // layout's for reasons unrelated to the screen, and the failures below would mislead.
        QVERIFY2(metricFamilies.contains(baseFont.family()),
                 qPrintable(QStringLiteral("the form's font resolved to %1; install fonts-liberation")
                                .arg(baseFont.family())));
        // Counts the captions really compared, so that the test cannot pass just because the loop
        // skipped everything.
        int measured = 0;
        // The search goes through all levels and returns hidden widgets as well, so a caption is
        // measured even while its control is not displayed.
        for (QWidget *widget : s->findChildren<QWidget *>()) {
            const int needed = neededWidth(widget);
            if (needed < 0)
                continue;
            ++measured;
            const QString name = widget->objectName();
            // An exact fit passes: a caption needing 80 px is accepted in a control 80 px wide and
            // refused in one of 79.
            QVERIFY2(needed <= widget->width(),
                     qPrintable(QStringLiteral("%1: \"%2\" needs %3 px, the control is %4 px wide")
                                    .arg(name, captionOf(widget))
                                    .arg(needed)
                                    .arg(widget->width())));
            const QFontInfo used(widget->font());
            // Only family and pixel size are compared, so a bold caption still passes here; its
            // greater width is already part of the size hint checked above.
            QVERIFY2(used.family() == baseFont.family() && used.pixelSize() == baseFont.pixelSize(),
                     qPrintable(QStringLiteral("%1 uses %2 %3 px, the form %4 %5 px")
                                    .arg(name, used.family())
                                    .arg(used.pixelSize())
                                    .arg(baseFont.family())
                                    .arg(baseFont.pixelSize())));
            // Group boxes are left out of the height check; the place of their titles is tested in
            // groupTitlesSitOnTheFrameLine.
            if (!qobject_cast<QGroupBox *>(widget))
                QVERIFY2(widget->fontMetrics().height() <= widget->height(),
                         qPrintable(QStringLiteral("%1: the text is taller than the control").arg(name)));
        }
        // Labels, radio buttons, the check box, the group titles and the wait panel's caption.
        QVERIFY(measured >= 16);
        // The window carries the system's own icon, not the toolkit's.
        QCOMPARE(s->windowIcon().pixmap(32).toImage(), applicationIcon().pixmap(32).toImage());
    }

    // The group titles sit on the frame line, and the first row of each group lies below it.
    void groupTitlesSitOnTheFrameLine()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        for (QGroupBox *group : {form.grbFilial(), form.grbDtEntrega(), form.grbComprador()}) {
            // QGroupBox fills its own style option in a protected method, so the test builds an
            // equal one by hand. The fields must match what the box uses when it paints, or the
            // rectangles would describe a different box.
            QStyleOptionGroupBox option;
            option.initFrom(group);
            option.text = group->title();
            option.lineWidth = 1;
            option.subControls = QStyle::SC_GroupBoxFrame | QStyle::SC_GroupBoxLabel;
            option.textAlignment = group->alignment();
            // Both rectangles are in the group box's own coordinates, the same ones in which the y
            // of a direct child is given, so all three can be compared directly.
            const QRect frame =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxFrame, group);
            const QRect label =
                group->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, group);
            const QString name = group->objectName();
            // Both limits are strict. With a title 13 px high starting at 0, bottom() is 12, so a
            // frame line at 6 passes while one at 0 or 12 fails.
            QVERIFY2(frame.top() > label.top() && frame.top() < label.bottom(),
                     qPrintable(QStringLiteral("%1: frame line at %2, title from %3 to %4")
                                    .arg(name)
                                    .arg(frame.top())
                                    .arg(label.top())
                                    .arg(label.bottom())));
            // Only direct children are taken, because a deeper widget's y is relative to its own
            // parent. A small overlap is allowed: with the title's bottom at 12, a child at 10
            // passes and one at 9 fails.
            for (QWidget *child : group->findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
                QVERIFY2(child->y() > label.bottom() - 3,
                         qPrintable(QStringLiteral("%1 starts at %2, into the title of %3 (bottom %4)")
                                        .arg(child->objectName())
                                        .arg(child->y())
                                        .arg(name)
                                        .arg(label.bottom())));
        }
    }

    // Checks the stored hint and the tooltip separately, since a button may hold a hint that it
    // does not show.
    void hintsAsTheLayoutSays()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        struct Case
        {
            TButtonFlat *button;
            const char *hint;
            // False means that the hint is still stored but the tooltip must be empty, as for
            // btpDiretorio.
            bool shown;
        };
        const Case cases[] = {
            {form.sbtFilial(), "Pesquisar", true},  {form.sbtComprador(), "Pesquisar", true},
            {form.sbtLista(), "Pesquisar", true},   {form.btpDiretorio(), "Pesquisar", false},
            {s->sbtImportExport, "Exportar", true},
        };
        for (const Case &c : cases) {
            const QString name = c.button->objectName();
            QCOMPARE(c.button->hint(), QString::fromLatin1(c.hint));
            QVERIFY2(
                c.button->toolTip() == (c.shown ? QString::fromLatin1(c.hint) : QString()),
                qPrintable(name + QStringLiteral(" tooltip \"") + c.button->toolTip() + QLatin1Char('"')));
            // Tests the Tab bit alone, so a button that takes focus by click still passes. This
            // agrees with tabOrder, where none of these buttons is a stop.
            QVERIFY2(!(c.button->focusPolicy() & Qt::TabFocus),
                     qPrintable(name + QStringLiteral(" takes Tab")));
        }
    }

    // Tab walks region, validity, buyer, price list, folder, then the error list; only the checked
    // radio button of each pair is a stop, the branch-copy box only when shown.
    void tabOrder_data()
    {
        // Each list of stops begins with the starting control and ends with the same one, which
        // proves that Tab comes back round after the last control.
        QTest::addColumn<QString>("idSisDos");
        QTest::addColumn<bool>("listsChosen");
        QTest::addColumn<QStringList>("stops");
        const QStringList head = {QStringLiteral("rbtTodas"), QStringLiteral("speSemanaIni"),
                                  QStringLiteral("depDtInicial"), QStringLiteral("speSemanaFin"),
                                  QStringLiteral("depDtFinal")};
        const QStringList tail = {QStringLiteral("medDiretorio"), QStringLiteral("lsbErros"),
                                  QStringLiteral("rbtTodas")};
        QTest::newRow("direct") << QStringLiteral("2") << false
                                << head +
                                       QStringList{QStringLiteral("rbtTodosComp"),
                                                   QStringLiteral("rbtTodasLista")} +
                                       tail;
        // The only difference from the direct row is chbDirPorFilial between the buyer and the
        // price list, which makes 11 entries instead of 10.
        QTest::newRow("regional") << QStringLiteral("3") << false
                                  << head +
                                         QStringList{QStringLiteral("rbtTodosComp"),
                                                     QStringLiteral("chbDirPorFilial"),
                                                     QStringLiteral("rbtTodasLista")} +
                                         tail;
        QStringList lists =
            head + QStringList{QStringLiteral("rbtListaComp"), QStringLiteral("rbtListaLista")} + tail;
        // The shared head and tail name rbtTodas, but with lists chosen rbtLista is the checked
        // button of that pair. Both ends are replaced, indexes 0 and 9 of the 10 entries, as the
        // walk starts and finishes there.
        lists.replace(0, QStringLiteral("rbtLista"));
        lists.replace(lists.size() - 1, QStringLiteral("rbtLista"));
        QTest::newRow("lists chosen") << QStringLiteral("2") << true << lists;
    }

    void tabOrder()
    {
        QFETCH(QString, idSisDos);
        QFETCH(bool, listsChosen);
        QFETCH(QStringList, stops);
        ScreenFixture fixture(idSisDos);
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        // Without an active window QApplication has no focus widget, and the key clicks below
        // would have no target.
        QVERIFY(QTest::qWaitForWindowActive(s));
        if (listsChosen) {
            // The answers must be in place before the radio buttons are checked, because checking
            // them is what brings up the lookups.
            fixture.dialogs.picks = {std::nullopt, std::nullopt}; // the lookups are cancelled
            form.rbtLista()->setChecked(true);
            form.rbtListaComp()->setChecked(true);
            form.rbtListaLista()->setChecked(true);
        }
        // The walk has to start on the checked button of the pair, the one named first in the
        // row's stops.
        QWidget *first = listsChosen ? static_cast<QWidget *>(form.rbtLista()) : form.rbtTodas();
        first->setFocus(Qt::TabFocusReason);
        QVERIFY(first->hasFocus());
        QStringList walked{first->objectName()};
        // Starts at 1 because the first control is already in the list: 10 stops take 9 presses of
        // Tab.
        for (qsizetype i = 1; i < stops.size(); ++i) {
            // The key goes to whichever widget has the focus now, so each press continues from
            // where the last one landed.
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget *focus = QApplication::focusWidget();
            // The date edit's inner line edit stands for it.
            while (focus && focus->objectName().isEmpty())
                focus = focus->parentWidget();
            // Lost focus is recorded as an entry, so the comparison of the whole lists shows at
            // which step it happened.
            walked << (focus ? focus->objectName() : QStringLiteral("(none)"));
        }
        QCOMPARE(walked, stops);
    }

    // A typed 0 in a week spin is taken as week 1 (the date moves to its first or last day) and
    // the spin shows 1 once it is left; the spins hold only 1 to 53.
    void weekSpinsHoldOnlyOneToFiftyThree()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        const FormDriver form(s);
        QVERIFY(QTest::qWaitForWindowActive(s));
        // Read before any typing moves the dates; the expected dates of both sides are worked out
        // in this year.
        const int year = form.depDtInicial()->GetDate().year();
        struct Side
        {
            TSpinEditPlus *spin;
            TDateEditPlus *date;
            // Passed on to DataSemana: "I" for the first day of the week, "F" for the last.
            const char *kind;
        };
        for (const Side &side : {Side{form.speSemanaIni(), form.depDtInicial(), "I"},
                                 Side{form.speSemanaFin(), form.depDtFinal(), "F"}}) {
            side.spin->setFocus(Qt::TabFocusReason);
            // Cleared first so that 0 is the whole text; digits left in the spin could otherwise
            // join it and form another number.
            side.spin->setText(QString());
            QTest::keyClicks(side.spin, QStringLiteral("0"));
            // Value and date are checked while the spin still has the focus, which shows that they
            // follow the typing and do not wait for the exit.
            QCOMPARE(side.spin->value(), 1);
            QCOMPARE(side.date->GetDate(), DataSemana(1, QString::fromLatin1(side.kind), year));
            // The folder edit serves only as somewhere else to go. The text is compared after this
            // because the spin rewrites it when it is left.
            form.medDiretorio()->setFocus(Qt::TabFocusReason);
            QCOMPARE(side.spin->text(), QStringLiteral("1"));
            QCOMPARE(side.spin->minimum(), 1);
            QCOMPARE(side.spin->maximum(), 53);
        }
    }

    // The message table holds the 31 texts, in this order, each read by its key.
    void messageTableHoldsEveryTextInOrder()
    {
        ScreenFixture fixture;
        TfrmExportaListaPr *s = fixture.open();
        // The texts are compared character by character, spaces and line breaks included, so a
        // change to the wording or order in the screen's table has to be made here too.
        const std::pair<const char *, const char *> entries[] = {
            {"Regiao_Deve", "Região deve ser informada."},
            {"Nao_Ha_Filial", "Não há filial cadastrada."},
            {"DtIni_Deve", "Data de validade inicial deve ser informada."},
            {"DtFin_Deve", "Data de validade final deve ser informada."},
            {"DtIni_Me", "Data de validade inicial deve ser menor ou igual a data de validade final."},
            {"Dir_Deve", "Diretório destino deve ser informado."},
            {"Dir_Inv", "Diretório não existe."},
            {"NaoExporta", "Não há dado(s) a serem exportado(s)."},
            {"ExportaOk", "A exportação  foi realizada com sucesso."},
            {"Imp_Erro", "Relcionamento de imposto DOS/Windows não encontrado."},
            {"FormPgto_Erro", "Relacionamento de formas de pagamento DOS/Windows não encontrado."},
            {"Coleta", "Coleta"},
            {"ExportaOkComErro", "A exportação da lista de preços foi concluída com erros."},
            {"Not_File", "Estrutura de arquivos de origem não encontrada."},
            {"DBF_Incorreto", "O arquivo usado para a exportação não pôde ser usado pelo sistema."},
            {"Conf", "Confirma operação?"},
            {"DIR_N", "Diretório não pode ser utilizado."},
            {"Subst_Arq",
             "Já existe lista de preços exportada para o diretório informado. Deseja continuar?"},
            {"Filial", "Filial"},
            {"Comp_N_Inf", "Comprador deve ser informado."},
            {"Comp_cad", "Não há comprador cadastrado."},
            {"Comprador", "Comprador"},
            {"Exp_Preparando", "Exportando Lista de Preços..."},
            {"Exp_Regiao", "Exportando Lista de Preços para a Região %s..."},
            {"Nao_Ha_Regiao", "Não há região cadastrada."},
            {"Regiao", "Região"},
            {"Exp_Filial", "Copiando Lista de Preços para a Filial %s..."},
            {"ERRO_ZIP",
             "Os dados para serem exportados não puderam ser compactados no servidor de aplicação "
             "para envio.\r\n"},
            {"ListaPreco", "Lista de Preços|Não há lista de preços gerada para o filtro de região, data de "
                           "validade e comprador."},
            {"Lista_N_Inf", "Lista de Preços deve ser informada."},
            {"Download_Failure", "Ocorreu uma falha na conexão FTP com o servidor.\r\nDeseja reconectar?"},
        };
        const QStringList &lines = s->msgPadrao.lines();
        // Must come before the loop, which uses an index into lines to read entries: with a longer
        // table it would read past the end of the array. A failed QCOMPARE leaves the test at
        // once.
        QCOMPARE(lines.size(), qsizetype(std::size(entries)));
        for (qsizetype i = 0; i < lines.size(); ++i) {
            const QString key = QString::fromUtf8(entries[i].first);
            const QString text = QString::fromUtf8(entries[i].second);
            // Each entry is one string, key, bar and text, even where the text itself contains a
            // line break, as ERRO_ZIP does.
            QCOMPARE(lines[i], key + QLatin1Char('|') + text);
            // The text of ListaPreco contains a bar of its own, so the lookup must cut only at the
            // first one and return "Lista de Preços|Não há lista..." whole.
            QCOMPARE(s->msgPadrao.Msg(key), text);
        }
    }
};

// Supplies main with the application object that widgets need. The moc include after it brings in
// the meta-object code for a class declared in a source file, without which the slots would not be
// found.
QTEST_MAIN(LayoutTest)
#include "layout_test.moc"
