#include "engine/selection/inputchecks.h"

#include "engine/exportcontext.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "host/base/strings.h"
#include "platform/net/servercall.h"

#include <QDir>
#include <QFileInfo>

namespace xpl {

namespace {
// The common frame of the checks: any failure puts the focus on the control, then goes on.
template <class F> void checked(ExportContext &ctx, ScreenControl control, F &&check)
{
    try {
        check();
    } catch (...) {
        ctx.screen.setFocus(control);
        throw;
    }
}

void fail(ExportContext &ctx, const char *key)
{
    MensErroMsg(ctx.msgPadrao, QLatin1String(key));
}

// The date edit's own check. What it refuses is the user's input, as the check messages are,
// so its abort goes on under the key kDateEditRefusal.
void checkDateEdit(ExportContext &ctx, ScreenControl dateEdit)
{
    try {
        ctx.screen.checkValidDate(dateEdit);
    } catch (const EAbort &abort) {
        if (!abort.key().isEmpty())
            throw;
        throw EAbort(abort.text(), QLatin1String(kDateEditRefusal));
    }
}

// Writes the folder into the directory record; an edit that fails is dropped again.
void storeFolder(ClientDataSet &directories, const QString &folder)
{
    directories.edit();
    try {
        if (directories.fieldAsString(QStringLiteral("CDPROGRAMA")).isEmpty())
            directories.setFieldAsString(QStringLiteral("CDPROGRAMA"), ExportContext::screenCode());
        directories.setFieldAsString(QStringLiteral("DSDIRETORIO"), folder);
        directories.post();
    } catch (...) {
        if (directories.isEditing())
            directories.cancel();
        throw;
    }
}
} // namespace

void Vd_Regiao(ExportContext &ctx)
{
    checked(ctx, ScreenControl::rbtLista, [&] {
        if (ctx.stRegiao.isEmpty())
            fail(ctx, "Regiao_Deve");
    });
}

void Vd_DtIni(ExportContext &ctx, bool mandatory)
{
    checked(ctx, ScreenControl::depDtInicial, [&] {
        ExportScreen &screen = ctx.screen;
        const bool empty = EmptyString(screen.dateText(ScreenControl::depDtInicial));
        if (empty && mandatory)
            fail(ctx, "DtIni_Deve");
        if (!empty && mandatory && !EmptyString(screen.dateText(ScreenControl::depDtFinal))) {
            // A text that is no date is the validity check's to report, not a wrong order.
            const QDate initial = screen.date(ScreenControl::depDtInicial);
            const QDate last = screen.date(ScreenControl::depDtFinal);
            if (initial.isValid() && last.isValid() && last < initial)
                fail(ctx, "DtIni_Me");
        }
        checkDateEdit(ctx, ScreenControl::depDtInicial);
    });
}

void Vd_DtFin(ExportContext &ctx, bool mandatory)
{
    checked(ctx, ScreenControl::depDtFinal, [&] {
        if (mandatory && EmptyString(ctx.screen.dateText(ScreenControl::depDtFinal)))
            fail(ctx, "DtFin_Deve");
        checkDateEdit(ctx, ScreenControl::depDtFinal);
    });
}

void Vd_Comprador(ExportContext &ctx)
{
    checked(ctx, ScreenControl::rbtListaComp, [&] {
        if (ctx.screen.buyerListChecked() && ctx.stComprador.isEmpty())
            fail(ctx, "Comp_N_Inf");
    });
}

void Vd_Lista(ExportContext &ctx)
{
    checked(ctx, ScreenControl::rbtListaLista, [&] {
        if (ctx.screen.priceListListChecked() && ctx.stLista.isEmpty())
            fail(ctx, "Lista_N_Inf");
    });
}

void Vd_Diretorio(ExportContext &ctx, bool mandatory)
{
    checked(ctx, ScreenControl::medDiretorio, [&] {
        QString folder = ctx.screen.folderText();
        // Only blanks count as empty here: "/" is a folder on this system.
        if (folder.trimmed().isEmpty()) {
            if (mandatory)
                fail(ctx, "Dir_Deve");
            return;
        }
        const QFileInfo info(folder);
        if (info.exists() && !info.isDir())
            MensErro(QStringLiteral("O destino %1 é um arquivo, não um diretório.")
                         .arg(QDir::toNativeSeparators(folder)),
                     true, QLatin1String(kFolderIsFile));
        if (!info.isDir())
            fail(ctx, "Dir_Inv");
        // Resolved here, against the folder it was just found in: the template copy changes the
        // current directory, and the copy, the tables, the remembered folder and the export
        // configuration must all mean this one.
        if (QDir::isRelativePath(folder)) {
            folder = QDir::cleanPath(QDir::current().absoluteFilePath(folder));
            ctx.screen.setFolderText(folder);
        }

        storeFolder(ctx.cdsDiretorios, folder);
        const QString stored = ctx.cdsDiretorios.fieldAsString(QStringLiteral("DSDIRETORIO"));
        CheckResultServ(callServer(ctx.netExportListPr, calls::SetDiretorio,
                                   {ServerArg::value(ExportContext::screenCode()), ServerArg::value(stored)}),
                        true, 0);
    });
}

} // namespace xpl
