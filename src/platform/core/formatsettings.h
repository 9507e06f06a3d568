#pragma once

#include <QDate>
#include <QString>
#include <optional>

namespace xpl {

// The one formatting rule for values that travel as text: data-set fields read as text and
// text assigned to dBase fields both go through it, so every value survives the round trip.
// Independent of the machine's locale on purpose.
struct FormatSettings
{
    QChar decimalSeparator = QLatin1Char('.');
    QString dateFormat = QStringLiteral("dd/MM/yyyy"); // QDate::toString pattern
    QString dateTimeFormat = QStringLiteral("dd/MM/yyyy HH:mm:ss");

    // The settings in force for the whole process.
    static const FormatSettings &current();
    static void setCurrent(const FormatSettings &settings);

    QString formatDate(const QDate &date) const;
    QString formatDateTime(const QDateTime &dateTime) const;
    // A date written as the date format, or as the date-time format (time dropped). Empty text gives nullopt.
    std::optional<QDate> parseDate(const QString &text) const;

    QString formatNumber(double value, int decimals = -1) const; // -1: shortest exact form
    // A number written with the decimal separator, optional sign, no thousands separators.
    std::optional<double> parseNumber(const QString &text) const;
};

} // namespace xpl
