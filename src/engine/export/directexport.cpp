#include "engine/export/directexport.h"

#include "engine/export/tablereport.h"
#include "engine/exportcontext.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "platform/contract/exchangefields.h"
#include "platform/net/servercall.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

namespace xpl {

namespace {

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

// The reply's field of that name in a row stream's fields; a reply without it cannot be exported.
int replyField(const QList<FieldDef> &fields, const QString &name)
{
    for (int i = 0; i < fields.size(); ++i) {
        if (fields[i].name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    throw HostError(QStringLiteral("Campo %1 não encontrado na resposta do servidor de aplicação (%2).\n"
                                   "Verifique se o servidor de aplicação está atualizado.")
                        .arg(name, QStringLiteral("cdsListaPreco")));
}

// A reply value as the data set would read it as text.
QString asText(const QList<FieldDef> &fields, int field, std::string_view value)
{
    QString text;
    if (!canonicalAsString(fields[field].type, value, text))
        throw HostError(
            QStringLiteral("Valor inválido no campo %1 da resposta do servidor de aplicação: '%2'.\n"
                           "Verifique se o servidor de aplicação está atualizado.")
                .arg(fields[field].name, QString::fromUtf8(value.data(), qsizetype(value.size())).left(40)));
    return text;
}

// Writes the rows of GetListaPreco into the table as they arrive. The row loop's screen work
// (progress maximum, status line, wait panel, table open) starts with the first row, so an empty
// reply leaves the screen and the table as they were.
class DirectRows final : public RowReceiver
{
public:
    explicit DirectRows(ExportContext &ctx)
        : mCtx(ctx), mCollectionText(ctx.msgPadrao.Msg(QStringLiteral("Coleta"))),
          mReasonKey(QStringLiteral("FormPgto_Erro")), mReasonText(ctx.msgPadrao.Msg(mReasonKey))
    {
    }

    void started(qint64 count) override { mCount = count; }
    // The count may come after the first rows: the bar's maximum is set when it is known.
    void total(qint64 count) override
    {
        mCount = count;
        if (mRows > 0)
            mCtx.screen.setProgressMaximum(progressMaximum(count));
    }
    void fields(const QList<FieldDef> &fields) override { mFields = fields; }
    void waiting() override { mCtx.screen.refreshMainWindow(); }

    void row(const RowValues &values) override
    {
        if (mRows == 0)
            beginLoop();
        ++mRows;
        DbfTable &table = mCtx.tblU400;
        table.insert();
        // Values in their canonical form; most go in without building their text.
        for (CopiedField &field : mCopied) {
            const std::string_view value = values.value(field.source);
            if (!field.target.setCanonical(field.type, value))
                field.target.setAsString(values.isNull(field.source) ? QString()
                                                                     : asText(mFields, field.source, value));
        }
        const std::string_view flag = values.value(mFlag);
        const bool rejected = mFlagIsText ? flag == "1" : asText(mFields, mFlag, flag) == QLatin1String("1");
        if (!rejected) {
            table.post();
            return;
        }
        if (mCollection < 0) { // read only for rejected rows
            mCollection = replyField(mFields, QStringLiteral("NRCOLEPRECO"));
            mProduct = replyField(mFields, QStringLiteral("NMPRODUTO"));
            mSupplier = replyField(mFields, QStringLiteral("NMRAZSOCFORN"));
        }
        RejectedRow rejectedRow{text(values, mCollection), text(values, mProduct), text(values, mSupplier),
                                mReasonKey, mReasonText};
        ExportScreen &screen = mCtx.screen;
        for (const QString &line : errorListLines(rejectedRow, mCollectionText))
            screen.appendErrorLine(line);
        screen.selectErrorLine(screen.errorLineCount() - 1);
        screen.repaintErrorList();
        mCtx.exportResult.rejectedRows.push_back(std::move(rejectedRow));
        screen.rowRejected(mCtx.exportResult.rejectedRows.back());
        table.cancel();
    }

    qint64 rows() const { return mRows; }

    // After the stream: when the count said otherwise (the data changed while it was taken), the
    // bar still ends at the rows that came.
    void finish()
    {
        if (mRows == 0 || mCount == mRows)
            return;
        mCtx.screen.setProgressMaximum(progressMaximum(mRows));
        mCtx.screen.setProgressPosition(progressMaximum(mRows));
    }

private:
    static int progressMaximum(qint64 count)
    {
        return int(std::clamp<qint64>(count, 0, std::numeric_limits<int>::max()));
    }

    QString text(const RowValues &values, int field) const
    {
        return values.isNull(field) ? QString() : asText(mFields, field, values.value(field));
    }

    void beginLoop()
    {
        ExportScreen &screen = mCtx.screen;
        screen.setProgressPosition(0);
        screen.setProgressMaximum(progressMaximum(mCount)); // 0 while the count is not known
        screen.setStatusText(mCtx.msgPadrao.Msg(QStringLiteral("Exp_Preparando")));
        screen.setWaitPanelVisible(false);
        screen.refreshMainWindow();

        DbfTable &table = mCtx.tblU400;
        table.open();
        // Fields are looked up once; the loop then only copies values.
        const std::span<const ExchangeField> copied = directExportFields();
        mCopied.resize(copied.size());
        for (std::size_t i = 0; i < mCopied.size(); ++i) {
            const QString name = copied[i].qName();
            mCopied[i].target = table.field(name);
            mCopied[i].source = replyField(mFields, name);
            mCopied[i].type = mFields.at(mCopied[i].source).type;
        }
        mFlag = replyField(mFields, QStringLiteral("stErroFormPgto"));
        // A text flag reads as its own bytes; other types are compared as they read as text.
        const FieldType flagType = mFields.at(mFlag).type;
        mFlagIsText = flagType == FieldType::String || flagType == FieldType::Integer;
    }

    ExportContext &mCtx;
    QList<FieldDef> mFields;
    std::vector<CopiedField> mCopied;
    qint64 mCount = -1;
    qint64 mRows = 0;
    int mFlag = -1;
    bool mFlagIsText = true;
    int mCollection = -1;
    int mProduct = -1;
    int mSupplier = -1;
    const QString mCollectionText;
    const QString mReasonKey;
    const QString mReasonText;
};

} // namespace

void ExportarDireto(ExportContext &ctx)
{
    ExportScreen &screen = ctx.screen;
    DbfTable &table = ctx.tblU400;

    ctx.cdsListaPreco.close();
    DirectRows rows(ctx);
    const ServerReply answer = callServerRows(
        ctx.netExportListPr, calls::GetListaPreco,
        {ServerArg::ref(ctx.stRegiao), ServerArg::value(centralBranch(ctx)),
         ServerArg::date(screen.date(ScreenControl::depDtInicial)),
         ServerArg::date(screen.date(ScreenControl::depDtFinal)), ServerArg::value(QStringLiteral("2")),
         ServerArg::ref(ctx.stComprador), ServerArg::ref(ctx.stLista)},
        rows);
    CheckResultServ(answer, true, 0);
    rows.finish();
    if (rows.rows() == 0)
        MensErroMsg(ctx.msgPadrao, QStringLiteral("NaoExporta"));

    const qint64 written = table.recordCount();
    table.close();
    screen.setStatusText({});
    reportTableWritten(ctx, table, table.filePath(), static_cast<int>(written));
}

} // namespace xpl
