#include "engine/selection/lookups.h"

#include "engine/exportcontext.h"
#include "engine/selection/pesquisalista.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "platform/net/servercall.h"

namespace xpl {

namespace {
// The host's wait animation for as long as the object lives.
class WaitAnimation
{
public:
    explicit WaitAnimation(ExportScreen &screen) : mScreen(screen) { mScreen.startWaitAnimation(); }
    ~WaitAnimation() { mScreen.stopWaitAnimation(); }
    WaitAnimation(const WaitAnimation &) = delete;
    WaitAnimation &operator=(const WaitAnimation &) = delete;

private:
    ExportScreen &mScreen;
};

QString joinedCaption(const ExportContext &ctx, const char *titleKey, const char *emptyKey)
{
    return ctx.msgPadrao.Msg(QLatin1String(titleKey)) + QLatin1Char('|') +
           ctx.msgPadrao.Msg(QLatin1String(emptyKey));
}
} // namespace

void regionLookup(ExportContext &ctx)
{
    ctx.qryRegiao.close();
    ctx.qryRegiao.open();
    PesquisaLista(ctx.dtsRegiao, QStringLiteral("CDREGIAO"), joinedCaption(ctx, "Regiao", "Nao_Ha_Regiao"),
                  false, ctx.stRegiao);
}

void buyerLookup(ExportContext &ctx)
{
    ctx.qryPesqComp.close();
    ctx.qryPesqComp.open();
    if (ctx.qryPesqComp.isEmpty())
        MensErroMsg(ctx.msgPadrao, QStringLiteral("Comp_cad"));
    PesquisaLista(ctx.dtsPesqComp, QStringLiteral("CDOPERADOR"), joinedCaption(ctx, "Comprador", "Comp_cad"),
                  false, ctx.stComprador);
}

void fetchPriceLists(ExportContext &ctx, bool allRegions, bool allBuyers)
{
    QString regionFlag = allRegions ? QStringLiteral("T") : QString();
    QString buyerFlag = allBuyers ? QStringLiteral("T") : QString();
    const QDate initial = ctx.screen.date(ScreenControl::depDtInicial);
    const QDate last = ctx.screen.date(ScreenControl::depDtFinal);

    WaitAnimation wait(ctx.screen);
    // The references come back holding the server's values only from a call that succeeded;
    // what the server leaves in the flags is dropped with them.
    const QByteArray packet = CheckResultServ(
        callServer(ctx.netExportListPr, calls::GetPesqLista,
                   {ServerArg::ref(ctx.stRegiao), ServerArg::ref(regionFlag), ServerArg::date(initial),
                    ServerArg::date(last), ServerArg::ref(ctx.stComprador), ServerArg::ref(buyerFlag)}),
        true, 0);
    // A packet that does not load must not cost the rows of the previous lookup.
    const QByteArray previous = ctx.cdsPesqLista.isActive() ? ctx.cdsPesqLista.toPacket() : QByteArray();
    try {
        ctx.cdsPesqLista.loadFromPacket(packet);
    } catch (...) {
        if (!previous.isEmpty())
            ctx.cdsPesqLista.loadFromPacket(previous);
        throw;
    }
}

void priceListLookup(ExportContext &ctx)
{
    PesquisaLista(ctx.dtsPesqLista, QStringLiteral("NRSEQPRELIST"),
                  ctx.msgPadrao.Msg(QStringLiteral("ListaPreco")), false, ctx.stLista);
}

} // namespace xpl
