#include "cli/terminalscreen.h"

#include "cli/interruption.h"
#include "host/base/abort.h"
#include "platform/core/formatsettings.h"

#include <cmath>

namespace xpl {

namespace {
constexpr int barWidth = 30;
constexpr qint64 redrawIntervalMs = 100;

// Minutes and seconds, or hours when the wait is that long.
QString duration(double seconds)
{
    const qint64 whole = static_cast<qint64>(std::ceil(seconds));
    if (whole >= 3600)
        return QStringLiteral("%1:%2:%3")
            .arg(whole / 3600)
            .arg(whole / 60 % 60, 2, 10, QLatin1Char('0'))
            .arg(whole % 60, 2, 10, QLatin1Char('0'));
    return QStringLiteral("%1:%2").arg(whole / 60).arg(whole % 60, 2, 10, QLatin1Char('0'));
}
} // namespace

TerminalScreen::TerminalScreen(Inputs inputs, std::FILE *out, bool interactive)
    : mInputs(std::move(inputs)), mOut(out), mInteractive(interactive)
{
    mStarted.start();
    mLastDraw.start();
}

QString TerminalScreen::folderText() const
{
    return mInputs.folder;
}

QString TerminalScreen::dateText(ScreenControl dateEdit) const
{
    return dateEdit == ScreenControl::depDtFinal ? mInputs.finalDate : mInputs.initialDate;
}

QDate TerminalScreen::date(ScreenControl dateEdit) const
{
    return FormatSettings::current().parseDate(dateText(dateEdit)).value_or(QDate());
}

void TerminalScreen::checkValidDate(ScreenControl dateEdit)
{
    // The date edit's own check: an empty text passes, anything else must be a date.
    const QString text = dateText(dateEdit);
    if (text.trimmed().isEmpty() || FormatSettings::current().parseDate(text).has_value())
        return;
    MensErro(QStringLiteral("Data inválida: '%1'.").arg(text), true);
}

void TerminalScreen::setStatusText(const QString &text)
{
    // A new step of the export: where SIGINT/SIGTERM stop it (never while it is put at rest).
    if (!text.isEmpty())
        throwIfInterrupted();
    if (text == mStatus)
        return;
    mStatus = text;
    if (!text.isEmpty())
        line(text);
}

void TerminalScreen::setProgressMaximum(int maximum)
{
    mMaximum = maximum;
    if (mPosition > 0) { // learnt while the rows come: the lines or the bar go on from here
        showProgress(false);
        return;
    }
    mLastTenth = 0;
    mStarted.restart();
}

void TerminalScreen::setProgressPosition(int position)
{
    mPosition = position;
    if (position == 0) {
        // Back at rest: a bar still drawn stays as the last word on its rows.
        finishLine();
        return;
    }
    showProgress(false);
}

void TerminalScreen::advance()
{
    throwIfInterrupted();
    setProgressPosition(mPosition + 1);
}

void TerminalScreen::setWaitPanelVisible(bool visible)
{
    if (visible && !mWaitShown)
        line(QStringLiteral("Preparando Dados para a Exportação"));
    mWaitShown = visible;
}

void TerminalScreen::finishLine()
{
    if (!mBarDrawn)
        return;
    std::fputc('\n', mOut);
    std::fflush(mOut);
    mBarDrawn = false;
}

void TerminalScreen::line(const QString &text)
{
    finishLine();
    std::fprintf(mOut, "%s\n", text.toUtf8().constData());
    std::fflush(mOut);
}

void TerminalScreen::showProgress(bool force)
{
    const bool known = mMaximum > 0; // 0: the rows are coming before their count
    const int maximum = qMax(mMaximum, mPosition);
    const bool done = known && mPosition >= maximum;
    if (!mInteractive) {
        if (!known)
            return; // the lines start with the count
        // A line at every further tenth of the rows, and at the last one.
        const int tenth = maximum > 0 ? static_cast<int>(qint64(mPosition) * 10 / maximum) : 10;
        if (!force && tenth == mLastTenth && !done)
            return;
        if (done && mLastTenth == 10)
            return;
        mLastTenth = tenth;
        line(QStringLiteral("Linhas: %1/%2 (%3%)").arg(mPosition).arg(maximum).arg(tenth * 10));
        return;
    }
    if (!force && !done && mLastDraw.elapsed() < redrawIntervalMs)
        return;
    mLastDraw.restart();
    const int filled = !known        ? 0
                       : maximum > 0 ? static_cast<int>(qint64(mPosition) * barWidth / maximum)
                                     : barWidth;
    const double seconds = mStarted.elapsed() / 1000.0;
    const double rate = seconds > 0 ? mPosition / seconds : 0;
    QString text = QStringLiteral("\r[%1%2] %3/%4 linhas")
                       .arg(QString(filled, QLatin1Char('#')), QString(barWidth - filled, QLatin1Char('-')))
                       .arg(mPosition)
                       .arg(known ? QString::number(maximum) : QStringLiteral("?"));
    if (rate > 0)
        text += QStringLiteral("  %1 linhas/s").arg(qRound64(rate));
    if (rate > 0 && known) {
        text += done ? QStringLiteral("  tempo %1").arg(duration(std::floor(seconds)))
                     : QStringLiteral("  restam %1").arg(duration((maximum - mPosition) / rate));
    }
    // Erase what a longer earlier bar left at the end of the line.
    text += QStringLiteral("\x1b[K");
    std::fputs(text.toUtf8().constData(), mOut);
    std::fflush(mOut);
    mBarDrawn = true;
}

} // namespace xpl
