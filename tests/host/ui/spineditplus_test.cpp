/*
 * Drives the spin edit with real key events and checks its text, its value and its signals. Text
 * and value are separate here: the text may be empty or out of range while value() already reads a
 * number, and the bounds are applied to the text on leaving the field or stepping with the arrows.
 * Each test opens a Window, waits until it is active, because focus and Tab depend on that, then
 * sets range and text before typing.
 */
#include "host/ui/spineditplus.h"

#include <QLineEdit>
#include <QSignalSpy>
#include <QTest>
#include <QVBoxLayout>

using namespace xpl;

class SpinEditTest : public QObject
{
    Q_OBJECT

private:
    // A window with the spin edit and a second field to move the focus to.
    struct Window
    {
        // Must stay the first member: the two fields below take its address as parent while they
        // are initialised, and it deletes them at the end.
        QWidget window;
        TSpinEditPlus *spin = new TSpinEditPlus(&window);
        // Created after the spin edit, which makes it the next stop for the Tab key.
        QLineEdit *other = new QLineEdit(&window);

        Window()
        {
            auto *layout = new QVBoxLayout(&window);
            layout->addWidget(spin);
            layout->addWidget(other);
            window.show();
            // Activation is only requested here and arrives later, so each test waits for it
            // before it sets the focus.
            window.activateWindow();
        }
    };

private Q_SLOTS:
    // Clearing the field leaves it empty, also after the focus leaves it.
    void emptyTextStays()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.spin->setRange(1, 53);
        w.spin->setValue(12);
        // The spies start after the value 12 is set, so that change is not counted.
        QSignalSpy changes(w.spin, &TSpinEditPlus::changed);
        QSignalSpy exits(w.spin, &TSpinEditPlus::exited);
        w.spin->setFocus();
        // With everything selected, one Backspace removes both digits in a single change.
        w.spin->selectAll();
        QTest::keyClick(w.spin, Qt::Key_Backspace);
        QVERIFY(w.spin->text().isEmpty());
        // An empty field reads as 0, even though the minimum is 1.
        QCOMPARE(w.spin->value(), 0);
        QCOMPARE(changes.count(), 1);

        QTest::keyClick(w.spin, Qt::Key_Tab);
        QVERIFY(w.other->hasFocus());
        QCOMPARE(exits.count(), 1);
        // Leaving an empty field does not fill in the minimum, unlike leaving a typed 0.
        QVERIFY(w.spin->text().isEmpty());

        w.spin->setText(QStringLiteral("7"));
        w.spin->setText(QString());
        QVERIFY(w.spin->text().isEmpty());
        // One change each from the Backspace, the "7" and the second clearing; leaving the field
        // added none.
        QCOMPARE(changes.count(), 3);
    }

    // A value above the maximum reaches the change handler as typed; the screen clamps it.
    void typedValueAboveMaximumReachesHandler()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.spin->setRange(1, 53);
        w.spin->setText(QString());
        QList<int> seen;
        // Connected after the field is cleared, so the list holds only what typing causes.
        connect(w.spin, &TSpinEditPlus::changed, w.spin, [&] {
            seen.append(w.spin->value());
            if (w.spin->value() > 53)
                w.spin->setValue(53);
        });
        w.spin->setFocus();
        QTest::keyClicks(w.spin, QStringLiteral("60"));
        // The "6" gives 6, the "0" makes it 60, and the handler's correction reports 53.
        QCOMPARE(seen, (QList<int>{6, 60, 53}));
        QCOMPARE(w.spin->text(), QStringLiteral("53"));
    }

    // A typed 0 reads as the minimum at once and becomes it when the field is left; a value above
    // the maximum left as typed becomes the maximum.
    void outOfBoundsTextIsCorrectedWhenTakenAndLeft_data()
    {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<int>("valueWhileTyped");
        QTest::addColumn<QString>("textAfterLeaving");
        QTest::newRow("zero") << QStringLiteral("0") << 1 << QStringLiteral("1");
        QTest::newRow("zeros") << QStringLiteral("00") << 1 << QStringLiteral("1");
        // The two bounds differ while typing: a value too low reads as the minimum at once, one
        // too high reads as typed until the field is left.
        QTest::newRow("above") << QStringLiteral("60") << 60 << QStringLiteral("53");
        // A value within the range keeps its text, leading zero included.
        QTest::newRow("within") << QStringLiteral("07") << 7 << QStringLiteral("07");
    }

    void outOfBoundsTextIsCorrectedWhenTakenAndLeft()
    {
        QFETCH(QString, typed);
        QFETCH(int, valueWhileTyped);
        QFETCH(QString, textAfterLeaving);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.spin->setRange(1, 53);
        // Emptied first, so that the typed keys are the whole text.
        w.spin->setText(QString());
        w.spin->setFocus();
        QTest::keyClicks(w.spin, typed);
        // Read before the Tab, while the text is still as typed.
        QCOMPARE(w.spin->value(), valueWhileTyped);
        QTest::keyClick(w.spin, Qt::Key_Tab);
        QVERIFY(w.other->hasFocus());
        QCOMPARE(w.spin->text(), textAfterLeaving);
    }

    void typedCharacters_data()
    {
        QTest::addColumn<int>("minimum");
        QTest::addColumn<bool>("dropMinus");
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("text");
        // The minimum decides about the minus sign: 0 refuses it, -10 lets it in unless the hook
        // drops it.
        QTest::newRow("digits") << 0 << false << QStringLiteral("123") << QStringLiteral("123");
        QTest::newRow("letters refused") << 0 << false << QStringLiteral("1a2,b") << QStringLiteral("12");
        QTest::newRow("minus refused without negatives")
            << 0 << false << QStringLiteral("-5") << QStringLiteral("5");
        QTest::newRow("minus kept with negatives")
            << -10 << false << QStringLiteral("-5") << QStringLiteral("-5");
        QTest::newRow("minus dropped by the hook")
            << -10 << true << QStringLiteral("-5") << QStringLiteral("5");
        // The hook gets the minus in the middle too, and the digits around it join to 42.
        QTest::newRow("only the minus dropped")
            << -10 << true << QStringLiteral("4-2") << QStringLiteral("42");
    }

    void typedCharacters()
    {
        QFETCH(int, minimum);
        QFETCH(bool, dropMinus);
        QFETCH(QString, typed);
        QFETCH(QString, text);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.spin->setRange(minimum, 100);
        w.spin->setText(QString());
        QString offered;
        if (dropMinus) {
            w.spin->setKeyPressHandler([&](QChar &key) {
                offered.append(key);
                if (key == QLatin1Char('-'))
                    key = QChar();
            });
        }
        w.spin->setFocus();
        QTest::keyClicks(w.spin, typed);
        QCOMPARE(w.spin->text(), text);
        if (dropMinus)
            QCOMPARE(offered, typed);
    }

    // The hook may also replace a key: the replacement is what gets typed.
    void keyReplacedByHook()
    {
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.spin->setText(QString());
        w.spin->setKeyPressHandler([](QChar &key) {
            // The field refuses letters, so "1o" can only become "10" if the hook acts before that
            // filter.
            if (key == QLatin1Char('o'))
                key = QLatin1Char('0');
        });
        w.spin->setFocus();
        QTest::keyClicks(w.spin, QStringLiteral("1o"));
        QCOMPARE(w.spin->text(), QStringLiteral("10"));
    }

    void arrowKeysStepWithinBounds_data()
    {
        QTest::addColumn<QString>("start");
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("presses");
        QTest::addColumn<QString>("text");
        QTest::newRow("up") << QStringLiteral("1") << int(Qt::Key_Up) << 1 << QStringLiteral("2");
        // Three presses from 2 reach 3 and then stay there; the range is 1 to 3.
        QTest::newRow("up stops at max")
            << QStringLiteral("2") << int(Qt::Key_Up) << 3 << QStringLiteral("3");
        QTest::newRow("down stops at min")
            << QStringLiteral("2") << int(Qt::Key_Down) << 3 << QStringLiteral("1");
        // An empty field reads as 0, so one step up gives 1.
        QTest::newRow("up from empty") << QString() << int(Qt::Key_Up) << 1 << QStringLiteral("1");
        // One below 60 is still above the range, so the step ends at the maximum, 3.
        QTest::newRow("down from above max")
            << QStringLiteral("60") << int(Qt::Key_Down) << 1 << QStringLiteral("3");
    }

    void arrowKeysStepWithinBounds()
    {
        QFETCH(QString, start);
        QFETCH(int, key);
        QFETCH(int, presses);
        QFETCH(QString, text);
        Window w;
        QVERIFY(QTest::qWaitForWindowActive(&w.window));
        w.spin->setRange(1, 3);
        // Setting the text does not apply the bounds, which lets a row start empty or at 60.
        w.spin->setText(start);
        w.spin->setFocus();
        for (int i = 0; i < presses; ++i)
            QTest::keyClick(w.spin, Qt::Key(key));
        QCOMPARE(w.spin->text(), text);
    }
};

// Supplies main() with the application object that widgets need; the generated moc code is
// included after it because the test class is declared in a source file.
QTEST_MAIN(SpinEditTest)
#include "spineditplus_test.moc"
