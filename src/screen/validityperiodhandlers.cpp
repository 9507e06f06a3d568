// The validity period: two dates and two week numbers that follow each other. A handler that
// must not react to a change made by the program tests whether its control has the focus.
#include "screen/exportalistapr.h"

#include "engine/selection/inputchecks.h"
#include "host/base/strings.h"
#include "host/base/weekcalendar.h"
#include "host/ui/dateeditplus.h"
#include "host/ui/fieldexit.h"
#include "host/ui/guard.h"
#include "host/ui/spineditplus.h"

#include <QLineEdit>

namespace xpl {

namespace {
constexpr int highestWeek = 53;

// The year a typed week belongs to: the one of the date shown before the change, or this
// year when the date edit holds no date.
int weekYear(const TDateEditPlus *dateEdit)
{
    const QDate shown = dateEdit->GetDate();
    return shown.isValid() ? shown.year() : QDate::currentDate().year();
}

// Moves the date to the first ("I") or last ("F") day of the week typed in the spin. Writing a
// clamped value back into the spin runs this again for it, which gives the same date.
void dateFromWeek(TSpinEditPlus *spin, TDateEditPlus *dateEdit, const QString &kind)
{
    const int year = weekYear(dateEdit);
    if (spin->value() > highestWeek)
        spin->setValue(highestWeek);
    if (spin->value() == highestWeek && NumeroSemana(QDate(year, 12, 31)) == 52)
        spin->setValue(52);
    dateEdit->SetDate(DataSemana(spin->value(), kind, year));
    if (spin->text().isEmpty())
        dateEdit->clear();
}
} // namespace

void TfrmExportaListaPr::wireValidityPeriod()
{
    connectGuarded(depDtInicial, &TDateEditPlus::textChanged, this, [this] { depDtInicialChange(); });
    connectGuarded(depDtFinal, &TDateEditPlus::textChanged, this, [this] { depDtFinalChange(); });
    connectGuarded(depDtInicial, &TDateEditPlus::dateChanged, this, [this] { depDtInicialDateChange(); });
    connectGuarded(depDtFinal, &TDateEditPlus::dateChanged, this, [this] { depDtFinalDateChange(); });
    mFieldExits->watch(depDtInicial);
    mFieldExits->watch(depDtFinal);
    connectGuarded(depDtInicial, &TDateEditPlus::exited, this,
                   [this] { mFieldExits->exited(depDtInicial, [this] { depDtInicialExit(); }); });
    connectGuarded(depDtFinal, &TDateEditPlus::exited, this,
                   [this] { mFieldExits->exited(depDtFinal, [this] { depDtFinalExit(); }); });
    connectGuarded(speSemanaIni, &TSpinEditPlus::changed, this, [this] { speSemanaIniChange(); });
    connectGuarded(speSemanaFin, &TSpinEditPlus::changed, this, [this] { speSemanaFinChange(); });
    speSemanaIni->setKeyPressHandler([this](QChar &key) { guarded([&] { speSemanaIniKeyPress(key); }); });
    speSemanaFin->setKeyPressHandler([this](QChar &key) { guarded([&] { speSemanaFinKeyPress(key); }); });
}

void TfrmExportaListaPr::speSemanaIniChange()
{
    if (!speSemanaIni->hasFocus())
        return;
    dateFromWeek(speSemanaIni, depDtInicial, QStringLiteral("I"));
    ResetPriceListChoice();
}

void TfrmExportaListaPr::speSemanaFinChange()
{
    if (speSemanaFin->hasFocus())
        dateFromWeek(speSemanaFin, depDtFinal, QStringLiteral("F"));
    // Unlike the initial side, a change made by the program drops the price-list choice too.
    ResetPriceListChoice();
}

void TfrmExportaListaPr::depDtInicialDateChange()
{
    const QDate date = depDtInicial->GetDate();
    edtNmSemInicial->setText(NomeSemana(date));
    if (depDtInicial->hasFocus())
        speSemanaIni->setText(QString()); // filled again when the date edit is left
    else if (EmptyString(depDtInicial->text()))
        speSemanaIni->setText(QString());
    else if (!speSemanaIni->hasFocus())
        speSemanaIni->setValue(NumeroSemana(date));
}

void TfrmExportaListaPr::depDtFinalDateChange()
{
    // The final week follows the date only when the date edit is left.
    edtNmSemFinal->setText(NomeSemana(depDtFinal->GetDate()));
}

void TfrmExportaListaPr::depDtInicialExit()
{
    Vd_DtIni(*this, msgPadrao, false);
    if (!EmptyString(depDtInicial->text()) && depDtInicial->IsDateValid())
        speSemanaIni->setValue(NumeroSemana(depDtInicial->GetDate()));
}

void TfrmExportaListaPr::depDtFinalExit()
{
    Vd_DtFin(*this, msgPadrao, false);
    if (!EmptyString(depDtFinal->text()) && depDtFinal->IsDateValid())
        speSemanaFin->setValue(NumeroSemana(depDtFinal->GetDate()));
}

void TfrmExportaListaPr::speSemanaIniKeyPress(QChar &key)
{
    if (key == QLatin1Char('-'))
        key = QChar();
}

void TfrmExportaListaPr::speSemanaFinKeyPress(QChar &key)
{
    if (key == QLatin1Char('-'))
        key = QChar();
}

} // namespace xpl
