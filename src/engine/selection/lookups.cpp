/*
 * Lets the user pick regions, buyers and price lists, each pick being read from and written back
 * to a key-list text of the selection. Regions and buyers come from queries reopened for every
 * lookup, while price lists come from the application server and stay in cdsPesqLista between
 * calls. priceListLookup therefore offers what the last successful fetchPriceLists loaded, and the
 * fetch has to come first.
 */
#include "engine/selection/lookups.h"

#include "engine/exportscreen.h"
#include "engine/exportselection.h"
#include "engine/fielddecl.h"
#include "engine/selection/pesquisalista.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "host/base/messages.h"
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

// Joins the two messages into the "title|empty text" form that buildLookupRequest splits at the
// first bar, so a bar inside the title message would cut the title short.
QString joinedCaption(const TMessages &messages, const char *titleKey, const char *emptyKey)
{
    return messages.Msg(QLatin1String(titleKey)) + QLatin1Char('|') + messages.Msg(QLatin1String(emptyKey));
}
} // namespace

SelectionLookups::SelectionLookups()
{
    using namespace decl;
    qryRegiao.SQL =
        lines({"SELECT", "  CDREGIAO,", "  NMREGIAO", "FROM", "  REGIAO", "ORDER BY", "  CDREGIAO"});
    qryRegiao.setDeclaredFields({text("CDREGIAO", 3, "Código"), text("NMREGIAO", 30, "Nome")});

    qryPesqComp.SQL = lines(
        {"SELECT", "  COMPRADOR.CDOPERADOR,", "  OPERADOR.NMOPERADOR", "FROM", "  COMPRADOR,", "  OPERADOR",
         "WHERE", "  COMPRADOR.CDOPERADOR = OPERADOR.CDOPERADOR", "ORDER BY", "  COMPRADOR.CDOPERADOR"});
    qryPesqComp.setDeclaredFields({text("CDOPERADOR", 12, "Código", 14), text("NMOPERADOR", 40, "Nome")});

    // IDMARCADO has no label, which keeps it out of the lookup's columns. NRSEQPRELIST must keep
    // its name, because priceListLookup passes it as the key field.
    cdsPesqLista.setDeclaredFields({
        text("IDMARCADO", 1),
        text("NRSEQPRELIST", 10, "Nº da Lista", 13),
        text("DSPREVLIST", 50, "Observação"),
        dateTime("DTINIVALLIST", "Validade Inicial"),
        dateTime("DTFINVALLIST", "Validade Final"),
        dateTime("DTCOMPPREV", "Data", 21),
        text("CDOPERADOR", 12, "Operador", 15),
        text("NMOPERADOR", 40, "Nome do Operador"),
    });
}

void SelectionLookups::regionLookup(const TMessages &messages, QString &regions)
{
    // Closed first so that each lookup reads the table anew rather than showing the rows of an
    // earlier one.
    qryRegiao.close();
    qryRegiao.open();
    PesquisaLista(dtsRegiao, QStringLiteral("CDREGIAO"), joinedCaption(messages, "Regiao", "Nao_Ha_Regiao"),
                  false, regions);
}

void SelectionLookups::buyerLookup(const TMessages &messages, QString &buyers)
{
    qryPesqComp.close();
    qryPesqComp.open();
    // MensErroMsg leaves by EAbort here, so PesquisaLista is not reached and buyers keeps its
    // value.
    if (qryPesqComp.isEmpty())
        MensErroMsg(messages, QStringLiteral("Comp_cad"));
    PesquisaLista(dtsPesqComp, QStringLiteral("CDOPERADOR"), joinedCaption(messages, "Comprador", "Comp_cad"),
                  false, buyers);
}

void SelectionLookups::fetchPriceLists(TNetConnection &server, ExportScreen &screen,
                                       ExportSelection &selection, bool allRegions, bool allBuyers)
{
    // Locals, because the call takes the flags by reference. With all regions but two picked
    // buyers, regionFlag is "T", buyerFlag is empty and stComprador carries the two keys.
    QString regionFlag = allRegions ? QStringLiteral("T") : QString();
    QString buyerFlag = allBuyers ? QStringLiteral("T") : QString();
    const QDate initial = screen.date(ScreenControl::depDtInicial);
    const QDate last = screen.date(ScreenControl::depDtFinal);

    // Constructed ahead of the server call so that its destructor stops the animation on a normal
    // return and also when the result check or the load throws.
    WaitAnimation wait(screen);
    // The references come back holding the server's values only from a call that succeeded;
    // what the server leaves in the flags is dropped with them.
    const QByteArray packet = CheckResultServ(
        callServer(server, calls::GetPesqLista,
                   {ServerArg::ref(selection.stRegiao), ServerArg::ref(regionFlag), ServerArg::date(initial),
                    ServerArg::date(last), ServerArg::ref(selection.stComprador), ServerArg::ref(buyerFlag)}),
        true, 0);
    // A packet that does not load must not cost the rows of the previous lookup.
    const QByteArray previous = cdsPesqLista.isActive() ? cdsPesqLista.toPacket() : QByteArray();
    try {
        cdsPesqLista.loadFromPacket(packet);
    } catch (...) {
        // A data set that was not active before left previous empty, so there is nothing to put
        // back. The load failure still goes on to the caller.
        if (!previous.isEmpty())
            cdsPesqLista.loadFromPacket(previous);
        throw;
    }
}

void SelectionLookups::priceListLookup(const TMessages &messages, QString &lists)
{
    // Nothing is fetched here, so changed filters or dates show only after another
    // fetchPriceLists.
    PesquisaLista(dtsPesqLista, QStringLiteral("NRSEQPRELIST"), messages.Msg(QStringLiteral("ListaPreco")),
                  false, lists);
}

} // namespace xpl
