// A real progress bar stepped through many rows: it is told only when what it draws changes,
// yet its position is exact at every step and it ends at its maximum.
#include "host/ui/progresssteps.h"

#include <QProgressBar>
#include <QSignalSpy>
#include <QTest>

using namespace xpl;

class ProgressStepsTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void stepsAreExactButTheBarIsToldOnlyOfVisibleChanges_data()
    {
        QTest::addColumn<int>("maximum");
        QTest::addColumn<int>("width");
        QTest::newRow("a million rows") << 1000000 << 300;
        QTest::newRow("fewer rows than pixels") << 50 << 300;
        QTest::newRow("one row") << 1 << 300;
    }
    void stepsAreExactButTheBarIsToldOnlyOfVisibleChanges()
    {
        QFETCH(int, maximum);
        QFETCH(int, width);
        QProgressBar bar;
        bar.resize(width, 20);
        ProgressSteps steps(&bar);
        steps.setPosition(0);
        steps.setMaximum(maximum);
        QSignalSpy told(&bar, &QProgressBar::valueChanged);
        int lastPercent = 0;
        for (int i = 1; i <= maximum; ++i) {
            steps.step();
            QCOMPARE(steps.position(), i);
            // Every change of the percentage text reaches the bar.
            const int percent = int(qint64(i) * 100 / maximum);
            if (percent != lastPercent) {
                QCOMPARE(int(qint64(bar.value()) * 100 / maximum), percent);
                lastPercent = percent;
            }
        }
        QCOMPARE(bar.value(), maximum);
        QVERIFY2(told.count() <= std::min(maximum, width + 101), qPrintable(QString::number(told.count())));
    }

    // Rows that come before their count: the bar is busy (maximum 0) and told nothing; once the
    // maximum is known it shows the rows counted meanwhile and still ends at its maximum.
    void aBusyBarCountsWithoutBeingToldAndEndsAtTheMaximumLearntLater()
    {
        QProgressBar bar;
        bar.resize(300, 20);
        ProgressSteps steps(&bar);
        steps.setPosition(0);
        steps.setMaximum(0);
        QSignalSpy told(&bar, &QProgressBar::valueChanged);
        for (int i = 1; i <= 5000; ++i)
            steps.step();
        QCOMPARE(told.count(), 0);
        QCOMPARE(steps.position(), 5000);
        steps.setMaximum(20000);
        for (int i = 5001; i <= 20000; ++i)
            steps.step();
        QCOMPARE(steps.position(), 20000);
        QCOMPARE(bar.value(), 20000);
        QVERIFY2(told.count() <= 300 + 101, qPrintable(QString::number(told.count())));
    }

    void aValueSetOnTheBarIsTakenOver()
    {
        QProgressBar bar;
        ProgressSteps steps(&bar);
        steps.setMaximum(10);
        steps.setPosition(4);
        bar.setValue(bar.minimum()); // the base form's reset
        QCOMPARE(steps.position(), 0);
        steps.step();
        QCOMPARE(steps.position(), 1);
        // Past the maximum the bar keeps its value, as it does when told directly.
        steps.setPosition(10);
        steps.step();
        QCOMPARE(steps.position(), 10);
    }
};

QTEST_MAIN(ProgressStepsTest)
#include "progresssteps_test.moc"
