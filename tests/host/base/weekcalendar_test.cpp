#include "host/base/weekcalendar.h"

#include <gtest/gtest.h>

using namespace xpl;

namespace {

struct YearCase
{
    int year;
    int weeks;      // weeks of the year, the week of 31 December
    QDate week1End; // last day of week 1
};

class WeekRule : public ::testing::TestWithParam<YearCase>
{
};

TEST_P(WeekRule, WeeksCoverTheYearWithoutGapsOrOverlap)
{
    const YearCase c = GetParam();
    EXPECT_EQ(WeeksInYear(c.year), c.weeks);
    EXPECT_EQ(NumeroSemana(QDate(c.year, 12, 31)), c.weeks);
    EXPECT_EQ(NumeroSemana(QDate(c.year, 1, 1)), 1);
    EXPECT_EQ(DataSemana(1, QStringLiteral("I"), c.year), QDate(c.year, 1, 1));
    EXPECT_EQ(DataSemana(1, QStringLiteral("F"), c.year), c.week1End);
    EXPECT_EQ(DataSemana(c.weeks, QStringLiteral("F"), c.year), QDate(c.year, 12, 31));

    // Every day lies inside its own week, and each week starts the day after the previous ends.
    QDate expectedStart(c.year, 1, 1);
    for (int week = 1; week <= c.weeks; ++week) {
        const QDate start = DataSemana(week, QStringLiteral("I"), c.year);
        const QDate end = DataSemana(week, QStringLiteral("F"), c.year);
        ASSERT_EQ(start, expectedStart) << "week " << week;
        ASSERT_LE(start, end);
        for (QDate d = start; d <= end; d = d.addDays(1))
            ASSERT_EQ(NumeroSemana(d), week) << d.toString(Qt::ISODate).toStdString();
        expectedStart = end.addDays(1);
    }
    EXPECT_EQ(expectedStart, QDate(c.year + 1, 1, 1));
}

// Years chosen for each week-day of 1 January, leap and common, and both week counts.
INSTANTIATE_TEST_SUITE_P(Years, WeekRule,
                         ::testing::Values(YearCase{2020, 53, QDate(2020, 1, 4)},   // Wed, leap
                                           YearCase{2021, 52, QDate(2021, 1, 9)},   // Fri
                                           YearCase{2022, 52, QDate(2022, 1, 8)},   // Sat
                                           YearCase{2023, 52, QDate(2023, 1, 7)},   // Sun
                                           YearCase{2024, 52, QDate(2024, 1, 6)},   // Mon, leap
                                           YearCase{2025, 53, QDate(2025, 1, 4)},   // Wed
                                           YearCase{2026, 52, QDate(2026, 1, 10)},  // Thu
                                           YearCase{2000, 52, QDate(2000, 1, 8)},   // Sat, leap
                                           YearCase{2008, 53, QDate(2008, 1, 5)},   // Tue, leap
                                           YearCase{2028, 52, QDate(2028, 1, 8)})); // Sat, leap

TEST(WeekRule, OutOfRangeWeeksAreBroughtIntoTheYear)
{
    EXPECT_EQ(DataSemana(53, QStringLiteral("I"), 2026), DataSemana(52, QStringLiteral("I"), 2026));
    EXPECT_EQ(DataSemana(0, QStringLiteral("I"), 2026), QDate(2026, 1, 1));
    EXPECT_EQ(NumeroSemana(QDate()), 0);
}

TEST(WeekRule, WeekDayNamesStartOnSunday)
{
    EXPECT_EQ(NomeSemana(QDate(2026, 12, 20)), QStringLiteral("Domingo"));
    EXPECT_EQ(NomeSemana(QDate(2026, 12, 22)), QString::fromUtf8("Terça"));
    EXPECT_EQ(NomeSemana(QDate(2026, 12, 26)), QString::fromUtf8("Sábado"));
    EXPECT_TRUE(NomeSemana(QDate()).isEmpty());
}

} // namespace
