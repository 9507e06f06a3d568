/*
 * Drives the real dialogs of WidgetDialogService through the DialogService interface. Each test
 * first hands whenModalOpens a callback, then makes the call that opens the dialog; the callback
 * inspects the open dialog and closes it, and the test then checks the answer the call returns.
 * The callback has to be set first, because the call does not return while the dialog is open. A
 * failed QVERIFY inside a callback leaves only the callback, so flags such as inspected show that
 * it got as far as intended.
 */
#include "whenmodalopens.h"

#include "host/ui/lookupdialog.h"
#include "host/ui/lookupmodel.h"
#include "host/ui/widgetdialogservice.h"

#include <QDialogButtonBox>
#include <QDir>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

using namespace xpl;

namespace {
// The base request that the lookup tests copy and alter. Keys come from column 0, so an answer
// holds codes such as "001", not names. The last number of a column is its width in characters,
// which lookupPicksRows checks for the name column.
LookupRequest supplierRequest()
{
    LookupRequest request;
    request.title = QStringLiteral("Fornecedores");
    request.emptyText = QStringLiteral("Nenhum fornecedor cadastrado.");
    request.columns = {{QStringLiteral("CODIGO"), QStringLiteral("Código"), 6},
                       {QStringLiteral("NOME"), QStringLiteral("Nome"), 30}};
    request.rows = {{QStringLiteral("001"), QStringLiteral("Alfa Ltda")},
                    {QStringLiteral("002"), QStringLiteral("Beta S/A")},
                    {QStringLiteral("003"), QStringLiteral("Gama ME")}};
    request.keyColumn = 0;
    return request;
}

// Finds the button by object name at any depth of the dialog. On a missing button QVERIFY2 marks
// the test as failed and returns from this helper only, not from its caller.
void click(QWidget *dialog, const char *buttonName)
{
    auto *button = dialog->findChild<QPushButton *>(QString::fromLatin1(buttonName));
    QVERIFY2(button, buttonName);
    QTest::mouseClick(button, Qt::LeftButton);
}

// Compares the whole text including the mnemonic mark, so the caller passes "&Sim", not "Sim".
// Gives nullptr when no button matches, which the caller has to check.
QPushButton *buttonWithText(QWidget *box, const QString &text)
{
    for (QPushButton *button : box->findChildren<QPushButton *>()) {
        if (button->text() == text)
            return button;
    }
    return nullptr;
}
} // namespace

class DialogsTest : public QObject
{
    Q_OBJECT

    WidgetDialogService mService;

private Q_SLOTS:
    // QtTest runs init() before and cleanup() after each test function and each data row, so every
    // run starts with the service installed and none stays installed afterwards.
    void init() { DialogService::install(&mService); }
    void cleanup() { DialogService::install(nullptr); }

    // The table shows the rows, the preselected keys checked (padding ignored); the user checks
    // one more with the keyboard and the keys come back in row order.
    void lookupPicksRows()
    {
        LookupRequest request = supplierRequest();
        // The trailing blank is deliberate: "003 " must still check the row whose key is "003".
        request.preselectedKeys = {QStringLiteral("003 ")};
        bool inspected = false;
        test::whenModalOpens([&](QWidget *modal) {
            auto *dialog = qobject_cast<LookupDialog *>(modal);
            QVERIFY(dialog);
            auto *table = dialog->findChild<QTableView *>(QStringLiteral("tblLookup"));
            auto *empty = dialog->findChild<QLabel *>(QStringLiteral("lblVazio"));
            QVERIFY(table && empty);
            QVERIFY(table->isVisible());
            QVERIFY(!empty->isVisible());
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Fornecedores"));
            QCOMPARE(table->model()->rowCount(), 3);
            QCOMPARE(table->model()->headerData(1, Qt::Horizontal).toString(), QStringLiteral("Nome"));
            QCOMPARE(table->model()->index(1, 1).data().toString(), QStringLiteral("Beta S/A"));
            QCOMPARE(table->model()->index(2, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Checked));
            QCOMPARE(table->model()->index(0, 0).data(Qt::CheckStateRole).toInt(), int(Qt::Unchecked));
            // Thirty characters of names fit in the name column.
            QVERIFY(table->columnWidth(1) >= 30 * table->fontMetrics().averageCharWidth());

            // The current cell is in the name column, not the key column: Space must toggle the
            // check of the row from there too. Row 0 is "001", so the answer becomes "001" and
            // "003".
            table->setCurrentIndex(table->model()->index(0, 1));
            QTest::keyClick(table, Qt::Key_Space);
            // Set after the last check and before the click that closes the dialog, so it stays
            // false if any check above returned early.
            inspected = true;
            click(dialog, "btnOk");
        });
        const std::optional<QStringList> picked = DialogService::instance().lookup(request);
        QVERIFY(inspected);
        QVERIFY(picked.has_value());
        QCOMPARE(*picked, (QStringList{QStringLiteral("001"), QStringLiteral("003")}));
    }

    // The real sign-in dialog: the branch shown, the user given, Entrar only with both fields
    // filled, the password not echoed; Cancelar gives nothing.
    void signInDialog()
    {
        SignInRequest request;
        request.branch = QStringLiteral("0003");
        request.user = QStringLiteral("ana");
        bool inspected = false;
        test::whenModalOpens([&](QWidget *dialog) {
            QCOMPARE(dialog->windowTitle(), QStringLiteral("Entrar no sistema"));
            auto *branch = dialog->findChild<QLabel *>(QStringLiteral("lblFilial"));
            auto *user = dialog->findChild<QLineEdit *>(QStringLiteral("edtUsuario"));
            auto *password = dialog->findChild<QLineEdit *>(QStringLiteral("edtSenha"));
            auto *ok = dialog->findChild<QPushButton *>(QStringLiteral("btnEntrar"));
            QVERIFY(branch && user && password && ok);
            QCOMPARE(branch->text(), QStringLiteral("0003"));
            QCOMPARE(user->text(), QStringLiteral("ana"));
            QCOMPARE(password->echoMode(), QLineEdit::Password);
            // The user name is already filled in from the request, so the empty password alone
            // keeps the button disabled.
            QVERIFY(!ok->isEnabled());
            // Typed key by key, as a user would, so the button has to follow the edits. The blank
            // and the '@' must come back unchanged in the answer.
            QTest::keyClicks(password, QStringLiteral("s3nh@ forte"));
            QVERIFY(ok->isEnabled());
            inspected = true;
            click(dialog, "btnEntrar");
        });
        const std::optional<SignInAnswer> answer = DialogService::instance().signIn(request);
        QVERIFY(inspected);
        QVERIFY(answer.has_value());
        QCOMPARE(answer->user, QStringLiteral("ana"));
        QCOMPARE(answer->password, QStringLiteral("s3nh@ forte"));

        // Cancelling the same request gives no value at all, although the user name was filled in.
        test::whenModalOpens([&](QWidget *dialog) { click(dialog, "btnCancelar"); });
        QVERIFY(!DialogService::instance().signIn(request).has_value());
    }

    // In the "none" row the expected list is empty, but it is still an answer: OK with nothing
    // checked differs from cancelling.
    void lookupCheckAllAndNone_data()
    {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QStringList>("keys");
        QTest::newRow("all") << QStringLiteral("btnMarcarTodos")
                             << QStringList{QStringLiteral("001"), QStringLiteral("002"),
                                            QStringLiteral("003")};
        QTest::newRow("none") << QStringLiteral("btnDesmarcarTodos") << QStringList();
    }

    void lookupCheckAllAndNone()
    {
        QFETCH(QString, button);
        QFETCH(QStringList, keys);
        LookupRequest request = supplierRequest();
        // Starting with only "002" checked makes both buttons do real work: one has to add "001"
        // and "003", the other has to clear "002".
        request.preselectedKeys = {QStringLiteral("002")};
        test::whenModalOpens([&](QWidget *dialog) {
            // The temporary byte array lives until the end of this full expression, so the pointer
            // stays valid for the whole call to click().
            click(dialog, button.toLatin1().constData());
            click(dialog, "btnOk");
        });
        const std::optional<QStringList> picked = DialogService::instance().lookup(request);
        QVERIFY(picked.has_value());
        QCOMPARE(*picked, keys);
    }

    void lookupCancelled_data()
    {
        QTest::addColumn<bool>("escape");
        QTest::newRow("Cancelar") << false;
        QTest::newRow("Escape") << true;
    }

    // Cancelling returns no answer at all, even with rows checked.
    void lookupCancelled()
    {
        QFETCH(bool, escape);
        LookupRequest request = supplierRequest();
        request.preselectedKeys = {QStringLiteral("001")};
        bool driven = false;
        test::whenModalOpens([&](QWidget *dialog) {
            driven = true;
            // Escape is sent to the table, not to the dialog, since that is where a user working
            // in the list has the focus; the key must still cancel the dialog.
            if (escape)
                QTest::keyClick(dialog->findChild<QTableView *>(QStringLiteral("tblLookup")), Qt::Key_Escape);
            else
                click(dialog, "btnCancelar");
        });
        QVERIFY(!DialogService::instance().lookup(request).has_value());
        // An empty result alone would not prove much: this shows that the dialog did open and that
        // the callback ran.
        QVERIFY(driven);
    }

    // No rows: the empty-list text instead of the table; OK answers an empty pick.
    void lookupWithoutRows()
    {
        LookupRequest request = supplierRequest();
        // Only the rows go; the columns and the empty-list text stay in the request.
        request.rows.clear();
        bool inspected = false;
        test::whenModalOpens([&](QWidget *dialog) {
            auto *empty = dialog->findChild<QLabel *>(QStringLiteral("lblVazio"));
            QVERIFY(empty);
            // isVisible() is true only while the parent dialog is shown as well, so this has to be
            // checked inside the callback, before the dialog closes.
            QVERIFY(empty->isVisible());
            QCOMPARE(empty->text(), QStringLiteral("Nenhum fornecedor cadastrado."));
            QVERIFY(!dialog->findChild<QTableView *>(QStringLiteral("tblLookup"))->isVisible());
            inspected = true;
            click(dialog, "btnOk");
        });
        const std::optional<QStringList> picked = DialogService::instance().lookup(request);
        QVERIFY(inspected);
        QVERIFY(picked.has_value());
        // The optional holds a value, an empty list: the user confirmed that nothing was picked.
        QVERIFY(picked->isEmpty());
    }

    // Many rows go through the same path: every key comes back, in order.
    void lookupManyRows()
    {
        LookupRequest request = supplierRequest();
        request.rows.clear();
        // Keys are padded with zeros to six digits, so row 7 has the key "000007" and the last row
        // "049999".
        for (int i = 0; i < 50000; ++i)
            request.rows.push_back(
                {QString::number(i).rightJustified(6, QLatin1Char('0')), QStringLiteral("Nome")});
        // Given last key first, while the expected answer has "000007" first: the order comes from
        // the rows, not from this list.
        request.preselectedKeys = {QStringLiteral("049999"), QStringLiteral("000007")};
        test::whenModalOpens([&](QWidget *dialog) { click(dialog, "btnOk"); });
        const std::optional<QStringList> picked = DialogService::instance().lookup(request);
        QVERIFY(picked.has_value());
        QCOMPARE(*picked, (QStringList{QStringLiteral("000007"), QStringLiteral("049999")}));
    }

    // Enum and flag values travel as int, which QtTest columns accept without registering a type;
    // messageButtons() casts them back for the call. Escape depends on the buttons offered: No
    // when there are only Yes and No, Cancel when that button is present.
    void messageButtons_data()
    {
        QTest::addColumn<int>("type");
        QTest::addColumn<int>("buttons");
        QTest::addColumn<QString>("press"); // button text, or "<Esc>"
        QTest::addColumn<int>("icon");
        QTest::addColumn<int>("result");
        const int yesNo = int(MessageButton::Yes | MessageButton::No);
        const int yesNoCancel = int(MessageButton::Yes | MessageButton::No | MessageButton::Cancel);
        QTest::newRow("confirm yes") << int(MessageType::Confirmation) << yesNo << QStringLiteral("&Sim")
                                     << int(QMessageBox::Question) << ModalResult::Yes;
        QTest::newRow("confirm no") << int(MessageType::Confirmation) << yesNo << QStringLiteral("&Não")
                                    << int(QMessageBox::Question) << ModalResult::No;
        QTest::newRow("escape answers no")
            << int(MessageType::Confirmation) << yesNo << QStringLiteral("<Esc>")
            << int(QMessageBox::Question) << ModalResult::No;
        QTest::newRow("escape answers cancel")
            << int(MessageType::Warning) << yesNoCancel << QStringLiteral("<Esc>")
            << int(QMessageBox::Warning) << ModalResult::Cancel;
        QTest::newRow("error ok") << int(MessageType::Error) << int(MessageButton::Ok) << QStringLiteral("OK")
                                  << int(QMessageBox::Critical) << ModalResult::Ok;
        QTest::newRow("information ok")
            << int(MessageType::Information) << int(MessageButton::Ok) << QStringLiteral("OK")
            << int(QMessageBox::Information) << ModalResult::Ok;
    }

    void messageButtons()
    {
        QFETCH(int, type);
        QFETCH(int, buttons);
        QFETCH(QString, press);
        QFETCH(int, icon);
        QFETCH(int, result);
        bool inspected = false;
        test::whenModalOpens([&](QWidget *modal) {
            auto *box = qobject_cast<QMessageBox *>(modal);
            QVERIFY(box);
            QCOMPARE(box->text(), QStringLiteral("Confirma a exportação?"));
            QCOMPARE(int(box->icon()), icon);
            inspected = true;
            // Escape goes to the box itself and already closes it, so the callback returns before
            // it looks for a button with that text.
            if (press == QStringLiteral("<Esc>")) {
                QTest::keyClick(box, Qt::Key_Escape);
                return;
            }
            QPushButton *button = buttonWithText(box, press);
            // "<Esc>" aside, each text must match a button exactly, so this also checks the
            // Portuguese captions.
            QVERIFY(button);
            QTest::mouseClick(button, Qt::LeftButton);
        });
        const int answer = DialogService::instance().message(QStringLiteral("Confirma a exportação?"),
                                                             MessageType(type), MessageButtons(buttons), 0);
        QVERIFY(inspected);
        QCOMPARE(answer, result);
    }

    // Each folder name is tried with Enter and with the button, since both must accept a folder
    // that does not exist. In the "cancel" row the exists value is not used: the test returns
    // before comparing it.
    void selectDirectory_data()
    {
        QTest::addColumn<QString>("typed"); // relative to the start folder; empty: cancel
        QTest::addColumn<bool>("exists");
        QTest::addColumn<bool>("byButton"); // the choose button instead of Enter
        QTest::newRow("existing folder") << QStringLiteral("precos") << true << false;
        QTest::newRow("new folder, not created") << QStringLiteral("nova") << false << false;
        QTest::newRow("existing folder by the button") << QStringLiteral("precos") << true << true;
        QTest::newRow("new folder by the button") << QStringLiteral("nova") << false << true;
        QTest::newRow("cancel") << QString() << true << false;
    }

    // A typed folder is returned as typed; one that does not exist is accepted without a
    // question and is not created.
    void selectDirectory()
    {
        QFETCH(QString, typed);
        QFETCH(bool, exists);
        QFETCH(bool, byButton);
        QTemporaryDir root;
        QVERIFY(root.isValid());
        // Only "precos" is made beforehand; "nova" must not exist, neither now nor after the
        // dialog has closed.
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("precos")));
        bool driven = false;
        bool asked = false;
        test::whenModalOpens([&](QWidget *modal) {
            auto *dialog = qobject_cast<QFileDialog *>(modal);
            QVERIFY(dialog);
            driven = true;
            // A question box opened by the dialog would block the key press below: answer it,
            // remembering that it appeared.
            auto *watch = new QTimer(dialog);
            // The timer keeps firing in the nested event loop of a question box, when the callback
            // itself is held up. Being a child of the dialog, it ends with it, while asked lives
            // in the test function and outlasts both.
            connect(watch, &QTimer::timeout, dialog, [&asked] {
                if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                    asked = true;
                    box->reject();
                }
            });
            watch->start(10);
            if (typed.isEmpty()) {
                dialog->reject();
                return;
            }
            // This name and "buttonBox" below belong to the widgets inside Qt's own file dialog. A
            // native system dialog has no such children, so the test relies on the service using
            // the Qt one.
            auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit"));
            QVERIFY(name);
            name->setText(typed);
            if (byButton) {
                // The button takes a folder to be made as Enter does: it is not greyed for it.
                auto *buttons = dialog->findChild<QDialogButtonBox *>(QStringLiteral("buttonBox"));
                QVERIFY(buttons);
                // The button is found by its standard role, so the test does not depend on its
                // caption.
                QPushButton *choose = buttons->button(QDialogButtonBox::Open);
                QVERIFY(choose);
                QVERIFY(choose->isEnabled());
                choose->click();
                return;
            }
            QTest::keyClick(name, Qt::Key_Return);
        });
        const std::optional<QString> chosen = DialogService::instance().selectDirectory(root.path());
        QVERIFY(driven);
        // Also covers the question box that the timer dismissed: the folder might still be
        // returned after it, but no question may appear.
        QVERIFY(!asked);
        if (typed.isEmpty()) {
            QVERIFY(!chosen.has_value());
            return;
        }
        QVERIFY(chosen.has_value());
        const QString expected = QDir(root.path()).filePath(typed);
        // Both sides are cleaned and use forward slashes, so that native separators or a redundant
        // slash in the answer do not count as a difference.
        QCOMPARE(QDir::cleanPath(QDir::fromNativeSeparators(*chosen)), QDir::cleanPath(expected));
        // For "nova" this must be false: the dialog returns the path without creating the folder.
        QCOMPARE(QFileInfo::exists(expected), exists);
    }
};

QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
