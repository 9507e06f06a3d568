#include "engine/export/directexport.h"

#include "engine/export/tablereport.h"
#include "engine/exportrun.h"
#include "engine/exportselection.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "platform/contract/exchangefields.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dbf/dbftable.h"
#include "platform/net/servercall.h"
#include "platform/sql/adoibquery.h"

#include <algorithm>
#include <limits>
#include <span>
#include <vector>

namespace xpl {

namespace {

// The central purchasing branch found for the user's branch; empty when the query found none.
QString centralBranchCode(const TADOIBQuery &query)
{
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
    DirectRows(const ExportRun &run, DbfTable &table)
        : mRun(run), mTable(table), mCollectionText(run.msg(QStringLiteral("Coleta"))),
          mReasonKey(QStringLiteral("FormPgto_Erro")), mReasonText(run.msg(mReasonKey))
    {
    }

    void started(qint64 count) override { mCount = count; }
    // The count may come after the first rows: the bar's maximum is set when it is known.
    void total(qint64 count) override
    {
        mCount = count;
        if (mRows > 0)
            mRun.screen().setProgressMaximum(progressMaximum(count));
    }
    void fields(const QList<FieldDef> &fields) override { mFields = fields; }
    void waiting() override { mRun.screen().refreshMainWindow(); }

    void row(const RowValues &values) override
    {
        if (mRows == 0)
            beginLoop();
        ++mRows;
        DbfTable &table = mTable;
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
        ExportScreen &screen = mRun.screen();
        for (const QString &line : errorListLines(rejectedRow, mCollectionText))
            screen.appendErrorLine(line);
        screen.selectErrorLine(screen.errorLineCount() - 1);
        screen.repaintErrorList();
        mRun.rowRejected(std::move(rejectedRow));
        table.cancel();
    }

    qint64 rows() const { return mRows; }

    // After the stream: when the count said otherwise (the data changed while it was taken), the
    // bar still ends at the rows that came.
    void finish()
    {
        if (mRows == 0 || mCount == mRows)
            return;
        mRun.screen().setProgressMaximum(progressMaximum(mRows));
        mRun.screen().setProgressPosition(progressMaximum(mRows));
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
        ExportScreen &screen = mRun.screen();
        screen.setProgressPosition(0);
        screen.setProgressMaximum(progressMaximum(mCount)); // 0 while the count is not known
        screen.setStatusText(mRun.msg(QStringLiteral("Exp_Preparando")));
        screen.setWaitPanelVisible(false);
        screen.refreshMainWindow();

        DbfTable &table = mTable;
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

    const ExportRun &mRun;
    DbfTable &mTable;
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

void ExportarDireto(const ExportRun &run, TNetConnection &server, ExportSelection &selection,
                    const TADOIBQuery &centralBranch, DbfTable &table,
                    const std::function<void()> &afterServerWork)
{
    ExportScreen &screen = run.screen();
    DirectRows rows(run, table);
    const ServerReply answer = callServerRows(
        server, calls::GetListaPreco,
        {ServerArg::ref(selection.stRegiao), ServerArg::value(centralBranchCode(centralBranch)),
         ServerArg::date(screen.date(ScreenControl::depDtInicial)),
         ServerArg::date(screen.date(ScreenControl::depDtFinal)), ServerArg::value(QStringLiteral("2")),
         ServerArg::ref(selection.stComprador), ServerArg::ref(selection.stLista)},
        rows);
    CheckResultServ(answer, true, 0);
    if (afterServerWork)
        afterServerWork();
    rows.finish();
    if (rows.rows() == 0)
        MensErroMsg(run.messages(), QStringLiteral("NaoExporta"));

    const qint64 written = table.recordCount();
    table.close();
    screen.setStatusText({});
    reportTableWritten(run, table, table.filePath(), static_cast<int>(written));
}

} // namespace xpl
