#pragma once

#include <QDate>
#include <QString>

namespace xpl {

// Week rule of the host calendar. Weeks run from Sunday to Saturday. A Sunday-to-Saturday week
// belongs to the year that holds its Wednesday, so a year has 52 or 53 such weeks, numbered from 1.
// Days at the start of a year that fall in a week belonging to the year before count as week 1;
// days at its end that fall in a week belonging to the next year count as its last week. Hence
// 31 December always gives the year's number of weeks, every date has a week from 1 to 53, and
// DataSemana(NumeroSemana(d), "I", y) <= d <= DataSemana(NumeroSemana(d), "F", y) for d in year y.

// Number of weeks (52 or 53) of a year.
int WeeksInYear(int year);

// Week number of a date, 1 to 53; 0 for an invalid date.
int NumeroSemana(const QDate &date);

// First ("I") or last ("F") day of a week of a year; the week is brought into 1..WeeksInYear.
// Week 1 starts on 1 January and the last week ends on 31 December.
QDate DataSemana(int week, const QString &kind, int year);

// Week-day name of a date ("Domingo" to "Sábado"); empty for an invalid date.
QString NomeSemana(const QDate &date);

} // namespace xpl
