// The panel's bevels: a raised bevel is light at the top left and dark at the bottom right, a
// lowered one the other way round, and the client area lies inside bevels and border.
#include "host/ui/bevelpanel.h"

#include <QImage>
#include <QTest>

using namespace xpl;

namespace {
// Reduces a pixel to its HSL lightness, so that edges are compared by brightness and no exact
// palette colour is needed.
int lightness(const QImage &image, int x, int y)
{
    return QColor(image.pixel(x, y)).lightness();
}
} // namespace

class BevelPanelTest : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // The expected margin is the border width plus one pixel for each bevel that is not None: 1 +
    // 3 = 4 for the wait panel, 1 + 1 + 0 = 2 for the inner one.
    void bevelsAndClientArea_data()
    {
        QTest::addColumn<int>("outer");
        QTest::addColumn<int>("inner");
        QTest::addColumn<int>("border");
        QTest::addColumn<int>("margin");
        QTest::newRow("wait panel") << int(TPanel::Bevel::Raised) << int(TPanel::Bevel::None) << 3 << 4;
        QTest::newRow("inner wait panel")
            << int(TPanel::Bevel::Lowered) << int(TPanel::Bevel::Raised) << 0 << 2;
        QTest::newRow("error panel") << int(TPanel::Bevel::None) << int(TPanel::Bevel::None) << 2 << 2;
    }

    void bevelsAndClientArea()
    {
        QFETCH(int, outer);
        QFETCH(int, inner);
        QFETCH(int, border);
        QFETCH(int, margin);
        TPanel panel;
        panel.setBevelOuter(TPanel::Bevel(outer));
        panel.setBevelInner(TPanel::Bevel(inner));
        panel.setBorderWidth(border);
        panel.resize(60, 40);
        QCOMPARE(panel.contentsRect(), QRect(margin, margin, 60 - 2 * margin, 40 - 2 * margin));

        const QImage image = panel.grab().toImage();
        // Samples the left edge five pixels below the top and the right edge five above the
        // bottom, clear of the corners. At 0 these are (0, 5) and (59, 34) of the 60 by 40 panel.
        // A bevel of None is not checked.
        const auto check = [&](int bevel, int at) {
            const int topLeft = lightness(image, at, at + 5);
            const int bottomRight = lightness(image, 59 - at, 39 - at - 5);
            if (TPanel::Bevel(bevel) == TPanel::Bevel::Raised)
                QVERIFY2(topLeft > bottomRight, qPrintable(QStringLiteral("raised at %1").arg(at)));
            else if (TPanel::Bevel(bevel) == TPanel::Bevel::Lowered)
                QVERIFY2(topLeft < bottomRight, qPrintable(QStringLiteral("lowered at %1").arg(at)));
        };
        check(outer, 0);
        // The inner bevel starts inside the outer line and the border: at 1 + 0 = 1 for the inner
        // wait panel.
        const int innerAt = (TPanel::Bevel(outer) == TPanel::Bevel::None ? 0 : 1) + border;
        check(inner, innerAt);
    }
};

QTEST_MAIN(BevelPanelTest)
#include "bevelpanel_test.moc"
