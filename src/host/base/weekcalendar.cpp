#include "host/base/weekcalendar.h"

#include <algorithm>

namespace xpl {

namespace {
// Days since the Sunday that starts the date's week (Qt numbers Monday 1 to Sunday 7).
int daysSinceSunday(const QDate &date)
{
    return date.dayOfWeek() % 7;
}

QDate sundayOf(const QDate &date)
{
    return date.addDays(-daysSinceSunday(date));
}

// The year a Sunday-to-Saturday week belongs to: the year of its Wednesday.
int weekYear(const QDate &date)
{
    return sundayOf(date).addDays(3).year();
}

// Sunday of week 1: the week that holds the year's first Wednesday.
QDate firstWeekSunday(int year)
{
    const QDate jan1(year, 1, 1);
    const int toWednesday = (3 - daysSinceSunday(jan1) + 7) % 7;
    return jan1.addDays(toWednesday - 3);
}
} // namespace

int WeeksInYear(int year)
{
    const QDate first = firstWeekSunday(year);
    const QDate next = firstWeekSunday(year + 1);
    return static_cast<int>(first.daysTo(next) / 7);
}

int NumeroSemana(const QDate &date)
{
    if (!date.isValid())
        return 0;
    const int year = date.year();
    const int owner = weekYear(date);
    if (owner < year)
        return 1;
    if (owner > year)
        return WeeksInYear(year);
    return static_cast<int>(firstWeekSunday(year).daysTo(sundayOf(date)) / 7) + 1;
}

QDate DataSemana(int week, const QString &kind, int year)
{
    const int weeks = WeeksInYear(year);
    week = std::clamp(week, 1, weeks);
    const QDate sunday = firstWeekSunday(year).addDays(7 * (week - 1));
    if (kind.compare(QLatin1String("F"), Qt::CaseInsensitive) == 0)
        return week == weeks ? QDate(year, 12, 31) : sunday.addDays(6);
    return week == 1 ? QDate(year, 1, 1) : sunday;
}

QString NomeSemana(const QDate &date)
{
    static const char16_t *const names[] = {u"Domingo", u"Segunda", u"Terça", u"Quarta",
                                            u"Quinta",  u"Sexta",   u"Sábado"};
    if (!date.isValid())
        return {};
    return QString::fromUtf16(names[daysSinceSunday(date)]);
}

} // namespace xpl
