/*
 * Converts dates and numbers to text and back with the patterns of one settings value, and holds
 * the copy used by the whole process. Invalid dates become empty text, and unreadable text becomes
 * nullopt. The shared copy has no lock, so set it before other threads read it.
 */
#include "platform/core/formatsettings.h"

#include <QDateTime>
#include <QLocale>
#include <cmath>

namespace xpl {

namespace {
FormatSettings &processSettings()
{
    // Built on first use, so it is ready even for code that runs during static initialisation.
    static FormatSettings settings;
    return settings;
}
} // namespace

const FormatSettings &FormatSettings::current()
{
    return processSettings();
}

void FormatSettings::setCurrent(const FormatSettings &settings)
{
    // Assigns in place, so references obtained earlier from current() see the new values.
    processSettings() = settings;
}

QString FormatSettings::formatDate(const QDate &date) const
{
    return date.isValid() ? date.toString(dateFormat) : QString();
}

QString FormatSettings::formatDateTime(const QDateTime &dateTime) const
{
    return dateTime.isValid() ? dateTime.toString(dateTimeFormat) : QString();
}

std::optional<QDate> FormatSettings::parseDate(const QString &text) const
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    QDate date = QDate::fromString(trimmed, dateFormat);
    if (!date.isValid()) {
        // A text with a time does not fit the date pattern, so the longer pattern gets a second
        // try.
        const QDateTime dt = QDateTime::fromString(trimmed, dateTimeFormat);
        if (dt.isValid())
            date = dt.date();
    }
    if (!date.isValid())
        return std::nullopt;
    return date;
}

QString FormatSettings::formatNumber(double value, int decimals) const
{
    // Fixed notation always; the shortest form that reads back as the same double when no
    // decimals are asked for.
    QString text = QString::number(value, 'f', decimals < 0 ? QLocale::FloatingPointShortest : decimals);
    // QString::number writes '.' in any locale and no thousands separators, so this touches the
    // decimal point alone: 1234.5 becomes 1234,5 when the separator is a comma.
    if (decimalSeparator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), decimalSeparator);
    return text;
}

std::optional<double> FormatSettings::parseNumber(const QString &text) const
{
    QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return std::nullopt;
    if (decimalSeparator != QLatin1Char('.')) {
        // With a comma as separator, "1.234" could mean 1234, so a dot is refused instead of being
        // read as 1.234.
        if (trimmed.contains(QLatin1Char('.')))
            return std::nullopt;
        trimmed.replace(decimalSeparator, QLatin1Char('.'));
    }
    bool ok = false;
    const double value = trimmed.toDouble(&ok);
    if (!ok || !std::isfinite(value))
        return std::nullopt;
    return value;
}

} // namespace xpl
