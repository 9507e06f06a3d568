// Qt's own texts reach the user in Portuguese once the host's look is applied: the folder dialog
// every user opens, the edit fields' context menu and the message boxes' buttons.
#include "host/ui/hostlook.h"
#include "host/ui/widgetdialogservice.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMessageBox>
#include <QTest>
#include <QTimer>

using namespace xpl;

namespace {

// Visible texts of a widget's buttons, labels and menu entries, mnemonics removed.
QStringList textsOf(const QWidget *widget)
{
    QStringList texts;
    // The search covers all levels below the widget, but not the widget itself.
    for (const QAbstractButton *button : widget->findChildren<QAbstractButton *>())
        texts << button->text();
    for (const QLabel *label : widget->findChildren<QLabel *>())
        texts << label->text();
    // Menu entries are actions, not child buttons or labels, so they need their own pass.
    if (const auto *menu = qobject_cast<const QMenu *>(widget)) {
        for (const QAction *action : menu->actions())
            texts << action->text();
    }
    for (QString &text : texts) {
        text.remove(QLatin1Char('&'));
        // A menu entry may carry its shortcut after a tab: "&Copiar\tCtrl+C" becomes "Copiar".
        text = text.section(QLatin1Char('\t'), 0, 0).trimmed();
    }
    // Icon-only buttons and separators leave empty strings; without them an empty list means that
    // no text was found.
    texts.removeAll(QString());
    return texts;
}

// Qt's English texts the user would otherwise see.
const QStringList english = {
    QStringLiteral("Look in:"),   QStringLiteral("Choose"),     QStringLiteral("Cancel"),
    QStringLiteral("New Folder"), QStringLiteral("Directory:"), QStringLiteral("Files of type:"),
    QStringLiteral("Undo"),       QStringLiteral("Redo"),       QStringLiteral("Cut"),
    QStringLiteral("Copy"),       QStringLiteral("Paste"),      QStringLiteral("Delete"),
    QStringLiteral("Select All"), QStringLiteral("Yes"),        QStringLiteral("No"),
    QStringLiteral("Back"),       QStringLiteral("Forward"),    QStringLiteral("Parent Directory"),
    QStringLiteral("Detail View")};

QString englishIn(const QStringList &texts)
{
    // Whole texts are compared, so "Cancelar" does not match "Cancel". The result is the first
    // match, or an empty string when there is none.
    for (const QString &text : texts) {
        if (english.contains(text))
            return text;
    }
    return {};
}

} // namespace

class QtTextsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Runs once before the tests, so the look is in place before any dialog or menu is built.
    void initTestCase() { applyHostLook(*qApp); }

    void folderDialogSpeaksPortuguese()
    {
        WidgetDialogService dialogs;
        QStringList seen;
        // The call below blocks in the dialog's own event loop, so the timer is set first and
        // fires from inside that loop.
        QTimer::singleShot(200, qApp, [&seen] {
            if (QWidget *dialog = QApplication::activeModalWidget()) {
                seen = textsOf(dialog);
                // Tool buttons may show only an icon, which leaves the tooltip as their one
                // readable text.
                for (QWidget *tool : dialog->findChildren<QWidget *>())
                    if (!tool->toolTip().isEmpty())
                        seen << tool->toolTip();
                // Rejecting ends the blocking call, which then returns no directory.
                static_cast<QDialog *>(dialog)->reject();
            }
        });
        QVERIFY(!dialogs.selectDirectory(QDir::tempPath()));
        // An empty list would contain no English either and let the next check pass for nothing.
        QVERIFY(!seen.isEmpty());
        QVERIFY2(englishIn(seen).isEmpty(),
                 qPrintable(englishIn(seen) + QStringLiteral(" in ") + seen.join(u'|')));
        // Asks for a Portuguese text by name, since a lack of known English alone would not prove
        // a translation.
        QVERIFY2(seen.contains(QStringLiteral("Cancelar")), qPrintable(seen.join(u'|')));
    }

    void editContextMenuSpeaksPortuguese()
    {
        QLineEdit edit;
        edit.setText(QStringLiteral("texto"));
        // The caller owns this menu, so the pointer deletes it.
        std::unique_ptr<QMenu> menu(edit.createStandardContextMenu());
        const QStringList texts = textsOf(menu.get());
        // Makes sure that the menu has entries worth checking.
        QVERIFY(texts.size() >= 5);
        QVERIFY2(englishIn(texts).isEmpty(), qPrintable(texts.join(u'|')));
    }

    void questionButtonsSpeakPortuguese()
    {
        WidgetDialogService dialogs;
        QStringList seen;
        QTimer::singleShot(200, qApp, [&seen] {
            if (QWidget *box = QApplication::activeModalWidget()) {
                seen = textsOf(box);
                // Closes the box so that message() can return; the answer itself is not used.
                static_cast<QDialog *>(box)->reject();
            }
        });
        dialogs.message(QStringLiteral("Confirma operação?"), MessageType::Confirmation,
                        MessageButton::Yes | MessageButton::No, 0);
        QVERIFY2(englishIn(seen).isEmpty(), qPrintable(seen.join(u'|')));
    }
};

QTEST_MAIN(QtTextsTest)
#include "qttexts_test.moc"
