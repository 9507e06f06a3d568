#include "engine/selection/inputchecks.h"

#include "engine/exportscreen.h"
#include "engine/exportselection.h"
#include "engine/screenstate.h"
#include "host/base/abort.h"
#include "host/base/messages.h"
#include "host/base/strings.h"

#include <QDir>
#include <QFileInfo>

namespace xpl {

namespace {
// The common frame of the checks: any failure puts the focus on the control, then goes on.
template <class F> void checked(ExportScreen &screen, ScreenControl control, F &&check)
{
    try {
        check();
    } catch (...) {
        screen.setFocus(control);
        throw;
    }
}

void fail(const TMessages &messages, const char *key)
{
    MensErroMsg(messages, QLatin1String(key));
}

// The date edit's own check. What it refuses is the user's input, as the check messages are,
// so its abort goes on under the key kDateEditRefusal.
void checkDateEdit(ExportScreen &screen, ScreenControl dateEdit)
{
    try {
        screen.checkValidDate(dateEdit);
    } catch (const EAbort &abort) {
        if (!abort.key().isEmpty())
            throw;
        throw EAbort(abort.text(), QLatin1String(kDateEditRefusal));
    }
}

} // namespace

void Vd_Regiao(ExportScreen &screen, const TMessages &messages, const ExportSelection &selection)
{
    checked(screen, ScreenControl::rbtLista, [&] {
        if (selection.stRegiao.isEmpty())
            fail(messages, "Regiao_Deve");
    });
}

void Vd_DtIni(ExportScreen &screen, const TMessages &messages, bool mandatory)
{
    checked(screen, ScreenControl::depDtInicial, [&] {
        const bool empty = EmptyString(screen.dateText(ScreenControl::depDtInicial));
        if (empty && mandatory)
            fail(messages, "DtIni_Deve");
        if (!empty && mandatory && !EmptyString(screen.dateText(ScreenControl::depDtFinal))) {
            // A text that is no date is the validity check's to report, not a wrong order.
            const QDate initial = screen.date(ScreenControl::depDtInicial);
            const QDate last = screen.date(ScreenControl::depDtFinal);
            if (initial.isValid() && last.isValid() && last < initial)
                fail(messages, "DtIni_Me");
        }
        checkDateEdit(screen, ScreenControl::depDtInicial);
    });
}

void Vd_DtFin(ExportScreen &screen, const TMessages &messages, bool mandatory)
{
    checked(screen, ScreenControl::depDtFinal, [&] {
        if (mandatory && EmptyString(screen.dateText(ScreenControl::depDtFinal)))
            fail(messages, "DtFin_Deve");
        checkDateEdit(screen, ScreenControl::depDtFinal);
    });
}

void Vd_Comprador(ExportScreen &screen, const TMessages &messages, const ExportSelection &selection)
{
    checked(screen, ScreenControl::rbtListaComp, [&] {
        if (screen.buyerListChecked() && selection.stComprador.isEmpty())
            fail(messages, "Comp_N_Inf");
    });
}

void Vd_Lista(ExportScreen &screen, const TMessages &messages, const ExportSelection &selection)
{
    checked(screen, ScreenControl::rbtListaLista, [&] {
        if (screen.priceListListChecked() && selection.stLista.isEmpty())
            fail(messages, "Lista_N_Inf");
    });
}

void Vd_Diretorio(ExportScreen &screen, const TMessages &messages, ScreenState &state, TNetConnection &server,
                  bool mandatory)
{
    checked(screen, ScreenControl::medDiretorio, [&] {
        QString folder = screen.folderText();
        // Only blanks count as empty here: "/" is a folder on this system.
        if (folder.trimmed().isEmpty()) {
            if (mandatory)
                fail(messages, "Dir_Deve");
            return;
        }
        const QFileInfo info(folder);
        if (info.exists() && !info.isDir())
            MensErro(QStringLiteral("O destino %1 é um arquivo, não um diretório.")
                         .arg(QDir::toNativeSeparators(folder)),
                     true, QLatin1String(kFolderIsFile));
        if (!info.isDir())
            fail(messages, "Dir_Inv");
        // Resolved here, against the folder it was just found in: the template copy changes the
        // current directory, and the copy, the tables, the remembered folder and the export
        // configuration must all mean this one.
        if (QDir::isRelativePath(folder)) {
            folder = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
            screen.setFolderText(folder);
        }
        state.rememberFolder(server, folder);
    });
}

} // namespace xpl
