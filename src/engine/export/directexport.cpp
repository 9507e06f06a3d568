#include "engine/export/directexport.h"

#include "engine/export/tablereport.h"
#include "engine/exportcontext.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "platform/contract/exchangefields.h"

#include <span>
#include <vector>

namespace xpl {

namespace {

// The reply's field of that name; a reply without it cannot be exported.
int replyField(const ClientDataSet &reply, const QString &name)
{
    const int index = reply.fieldIndex(name);
    if (index < 0)
        throw HostError(QStringLiteral("Campo %1 não encontrado na resposta do servidor de aplicação (%2).\n"
                                       "Verifique se o servidor de aplicação está atualizado.")
                            .arg(name, reply.name()));
    return index;
}

// The central purchasing branch found for the user's branch; empty when the query found none.
QString centralBranch(ExportContext &ctx)
{
    TADOIBQuery &query = ctx.qryCentralCmp;
    if (!query.isActive() || query.eof())
        return {};
    return query.fieldAsString(QStringLiteral("CDFILIAL"));
}

struct CopiedField
{
    DbfField target;
    int source = -1;
    FieldType type = FieldType::String; // of the reply's field
};

} // namespace

void ExportarDireto(ExportContext &ctx)
{
    ExportScreen &screen = ctx.screen;
    ClientDataSet &reply = ctx.cdsListaPreco;
    DbfTable &table = ctx.tblU400;

    reply.close();
    const ServerReply answer = ctx.netExportListPr.call(
        QStringLiteral("GetListaPreco"),
        {ServerArg::ref(ctx.stRegiao), ServerArg::value(centralBranch(ctx)),
         ServerArg::date(screen.date(ScreenControl::depDtInicial)),
         ServerArg::date(screen.date(ScreenControl::depDtFinal)), ServerArg::value(QStringLiteral("2")),
         ServerArg::ref(ctx.stComprador), ServerArg::ref(ctx.stLista)});
    reply.loadFromPacket(CheckResultServ(answer, true, 0));
    if (reply.isEmpty())
        MensErroMsg(ctx.msgPadrao, QStringLiteral("NaoExporta"));

    screen.setProgressPosition(0);
    screen.setProgressMaximum(reply.recordCount());
    screen.setStatusText(ctx.msgPadrao.Msg(QStringLiteral("Exp_Preparando")));
    reply.first();
    screen.setWaitPanelVisible(false);
    screen.refreshMainWindow();

    table.open();
    // Fields are looked up once; the loop then only copies values.
    const std::span<const ExchangeField> copied = directExportFields();
    std::vector<CopiedField> fields(copied.size());
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const QString name = copied[i].qName();
        fields[i].target = table.field(name);
        fields[i].source = replyField(reply, name);
        fields[i].type = reply.fieldDefs().at(fields[i].source).type;
    }
    const int flag = replyField(reply, QStringLiteral("stErroFormPgto"));
    // A text flag reads as its own bytes; other types are compared as they read as text.
    const FieldType flagType = reply.fieldDefs().at(flag).type;
    const bool flagIsText = flagType == FieldType::String || flagType == FieldType::Integer;
    // Read only for rejected rows, so a reply without them fails only when it has such a row.
    int collection = -1;
    int product = -1;
    int supplier = -1;
    const QString collectionText = ctx.msgPadrao.Msg(QStringLiteral("Coleta"));
    const QString reasonKey = QStringLiteral("FormPgto_Erro");
    const QString reasonText = ctx.msgPadrao.Msg(reasonKey);

    while (!reply.eof()) {
        table.insert();
        // Values as the reply reads them as text; most go in without building that text.
        for (CopiedField &field : fields) {
            if (!field.target.setCanonical(field.type, reply.valueText(field.source)))
                field.target.setAsString(reply.valueAsString(field.source));
        }
        const bool rejected =
            flagIsText ? reply.valueText(flag) == "1" : reply.valueAsString(flag) == QLatin1String("1");
        if (!rejected) {
            table.post();
        } else {
            if (collection < 0) {
                collection = replyField(reply, QStringLiteral("NRCOLEPRECO"));
                product = replyField(reply, QStringLiteral("NMPRODUTO"));
                supplier = replyField(reply, QStringLiteral("NMRAZSOCFORN"));
            }
            RejectedRow row{reply.valueAsString(collection), reply.valueAsString(product),
                            reply.valueAsString(supplier), reasonKey, reasonText};
            for (const QString &line : errorListLines(row, collectionText))
                screen.appendErrorLine(line);
            screen.selectErrorLine(screen.errorLineCount() - 1);
            screen.repaintErrorList();
            ctx.exportResult.rejectedRows.push_back(row);
            screen.rowRejected(ctx.exportResult.rejectedRows.back());
            table.cancel();
        }
        reply.next();
    }
    const qint64 rows = table.recordCount();
    table.close();
    screen.setStatusText({});
    reportTableWritten(ctx, table, table.filePath(), static_cast<int>(rows));
}

} // namespace xpl
