// The export command's result, driven through a recording screen (no form) in the demo world:
// how it ended, with which message, the tables written and the rows rejected, as the files and
// the screen's events show them.
#include "engine/export/exportcommand.h"
#include "engine/exportcontext.h"
#include "engine/messagetable.h"
#include "engine/selection/inputchecks.h"
#include "host/base/abort.h"
#include "host/base/checkresult.h"
#include "host/base/environment.h"
#include "support/dbfread.h"
#include "support/demoworld.h"
#include "support/recordingscreen.h"
#include "support/scripteddialogs.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

using namespace xpl;
using namespace xpl::test;

namespace {

std::string str(const QString &text)
{
    return text.toStdString();
}

// A demo world hosted in this process, and a context on a recording screen opened as the screen's
// first activation opens it: general parameters, remembered folder, all regions and buyers.
class ExportResultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mWorld = std::make_unique<DemoWorld>();
        mWorld->openHost();
        mScreen.folder = mWorld->exportFolder();
        mScreen.initialDate = QDate(2026, 12, 1);
        mScreen.finalDate = QDate(2026, 12, 31);
        mCtx = std::make_unique<ExportContext>(mScreen, mMessages);
        mCtx->netExportListPr.OnBeforeConnect = [](TNetConnection &connection) {
            connection.setHost(WebURL());
            connection.setPort(WebPort());
        };
        mCtx->netExportListPr.connect();
        mCtx->cdsParamGeral.loadFromPacket(CheckResultServ(
            mCtx->netExportListPr.call(QStringLiteral("GetParamGeral"), {ServerArg::value(QString())}), true,
            0));
        mCtx->cdsDiretorios.loadFromPacket(
            CheckResultServ(mCtx->netExportListPr.call(QStringLiteral("GetDiretorios"),
                                                       {ServerArg::value(ExportContext::screenCode())}),
                            true, 0));
        mCtx->stRegiao = QStringLiteral("T");
        mCtx->stComprador = QStringLiteral("T");
        mCtx->stLista = QStringLiteral("'8'"); // twelve prices in SUD; 162 and 166 without a DOS term
    }

    void TearDown() override
    {
        mCtx.reset();
        mWorld.reset();
    }

    QString table() const { return mWorld->exportFolder() + QStringLiteral("/U400.dbf"); }
    QString config() const { return mWorld->exportFolder() + QStringLiteral("/EXPORTA.CFG"); }

    void mapEveryPaymentTerm()
    {
        mWorld->exec(
            QStringLiteral("UPDATE FORMAPGTO SET CDFORMAPGTODOS = '045' WHERE CDFORMAPGTO = '0006'"));
        mWorld->exec(
            QStringLiteral("UPDATE FORMAPGTO SET CDFORMAPGTODOS = '099' WHERE CDFORMAPGTO = '0007'"));
    }

    ScriptedDialogs mDialogs;
    std::unique_ptr<DemoWorld> mWorld;
    RecordingScreen mScreen;
    TMessages mMessages{exportaListaPrMessages()};
    std::unique_ptr<ExportContext> mCtx;
};

TEST_F(ExportResultTest, AGoodExportNamesItsTableAndEndsWithExportaOk)
{
    mapEveryPaymentTerm();
    const ExportResult result = ExportCommand(*mCtx);

    EXPECT_EQ(result.outcome, ExportOutcome::Exported);
    EXPECT_TRUE(result.exported());
    EXPECT_EQ(str(result.messageKey), "ExportaOk");
    EXPECT_EQ(result.message, mMessages.Msg(QStringLiteral("ExportaOk")));
    EXPECT_EQ(mDialogs.texts.last(), result.message);
    EXPECT_FALSE(result.failure);
    EXPECT_FALSE(result.regional);
    EXPECT_TRUE(result.configurationWritten);
    EXPECT_TRUE(QFile::exists(config()));
    EXPECT_GE(result.durationMs, 0);
    EXPECT_TRUE(result.rejectedRows.empty());
    ASSERT_EQ(result.tables.size(), 1u);
    EXPECT_EQ(str(result.tables[0].path), str(table()));
    EXPECT_EQ(result.tables[0].rows, 12);
    EXPECT_EQ(readDbf(table()).value(QStringLiteral("headerCount")).toInt(), result.tables[0].rows);
    // The screen heard of the same table.
    ASSERT_EQ(mScreen.tables.size(), 1u);
    EXPECT_EQ(mScreen.tables[0].path, result.tables[0].path);
    EXPECT_NO_THROW(result.rethrowFailure());
}

TEST_F(ExportResultTest, RejectedRowsAreDataAndTheirErrorLinesStayAsShown)
{
    const ExportResult result = ExportCommand(*mCtx);

    EXPECT_EQ(result.outcome, ExportOutcome::ExportedWithRejections);
    EXPECT_EQ(str(result.messageKey), "ExportaOkComErro");
    EXPECT_FALSE(result.configurationWritten);
    EXPECT_FALSE(QFile::exists(config()));
    ASSERT_EQ(result.tables.size(), 1u);
    EXPECT_EQ(result.tables[0].rows, 10);
    EXPECT_EQ(readDbf(table()).value(QStringLiteral("headerCount")).toInt(), 10);

    ASSERT_EQ(result.rejectedRows.size(), 2u);
    const char *const collections[] = {"162", "166"};
    QStringList expectedLines;
    for (std::size_t i = 0; i < result.rejectedRows.size(); ++i) {
        const RejectedRow &row = result.rejectedRows[i];
        EXPECT_EQ(str(row.collection), collections[i]);
        const QString names = mWorld->query(
            QStringLiteral("SELECT P.NMPRODUTO || '|' || F.NMRAZSOCFORN FROM COLETAPRECO C "
                           "JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO "
                           "JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED WHERE C.NRCOLEPRECO = %1")
                .arg(row.collection));
        EXPECT_EQ(row.product + QLatin1Char('|') + row.supplier, names);
        EXPECT_EQ(str(row.reasonKey), "FormPgto_Erro");
        EXPECT_EQ(row.reason, mMessages.Msg(QStringLiteral("FormPgto_Erro")));
        // The event came with the same row.
        ASSERT_LT(i, mScreen.rejectedRows.size());
        EXPECT_EQ(mScreen.rejectedRows[i].collection, row.collection);
        expectedLines
            << QStringLiteral("Coleta%1  /  %2  /  %3").arg(row.collection, row.product, row.supplier)
            << QStringLiteral("      ") + row.reason << QStringLiteral(" ");
    }
    EXPECT_EQ(mScreen.errorLines, expectedLines);
    EXPECT_EQ(mScreen.selectedErrorLine, static_cast<int>(expectedLines.size()) - 1);
    // What the result makes of its rows is what the error list shows.
    QStringList fromResult;
    for (const RejectedRow &row : result.rejectedRows)
        fromResult += errorListLines(row, mMessages.Msg(QStringLiteral("Coleta")));
    EXPECT_EQ(fromResult, expectedLines);
}

// Every way the command ends without exporting: outcome, message key, and that the failure
// kept in the result is the one shown.
struct Ending
{
    const char *name;
    std::function<void(ExportResultTest &, DemoWorld &, RecordingScreen &, ExportContext &,
                       ScriptedDialogs &)>
        arrange;
    ExportOutcome outcome;
    const char *key; // "": none
    bool failure;    // an exception is kept
};

class ExportEndings : public ExportResultTest, public ::testing::WithParamInterface<Ending>
{
};

TEST_P(ExportEndings, AreToldByTheResult)
{
    const Ending &ending = GetParam();
    ending.arrange(*this, *mWorld, mScreen, *mCtx, mDialogs);
    const ExportResult result = ExportCommand(*mCtx);

    EXPECT_EQ(result.outcome, ending.outcome);
    EXPECT_EQ(str(result.messageKey), ending.key);
    EXPECT_EQ(static_cast<bool>(result.failure), ending.failure);
    EXPECT_FALSE(result.exported());
    EXPECT_FALSE(result.configurationWritten);
    EXPECT_FALSE(QFile::exists(config()));
    EXPECT_TRUE(result.tables.empty());
    if (ending.outcome == ExportOutcome::Declined) {
        EXPECT_TRUE(result.message.isEmpty());
        return;
    }
    // The text kept is the last one shown, and the failure raised again is the same abort.
    ASSERT_FALSE(mDialogs.texts.isEmpty());
    EXPECT_EQ(result.message, mDialogs.texts.last());
    try {
        result.rethrowFailure();
        ADD_FAILURE() << "no failure raised again";
    } catch (const EAbort &abort) {
        EXPECT_EQ(abort.text(), result.message);
        EXPECT_EQ(abort.key(), result.messageKey);
    }
}

const Ending endings[] = {
    {"declined", [](auto &, auto &, auto &, auto &, ScriptedDialogs &d) { d.answers = {ModalResult::No}; },
     ExportOutcome::Declined, "", false},
    {"no_region", [](auto &, auto &, auto &, ExportContext &c, auto &) { c.stRegiao.clear(); },
     ExportOutcome::InputRejected, "Regiao_Deve", true},
    {"no_final_date", [](auto &, auto &, RecordingScreen &s, auto &, auto &) { s.finalDate = QDate(); },
     ExportOutcome::InputRejected, "DtFin_Deve", true},
    {"date_refused_by_the_edit",
     [](auto &, auto &, RecordingScreen &s, auto &, auto &) {
         s.dateCheck = [](ScreenControl) { MensErro(QStringLiteral("Data inválida: '31/02/2026'."), true); };
     },
     ExportOutcome::InputRejected, kDateEditRefusal, true},
    {"folder_missing",
     [](auto &, DemoWorld &w, RecordingScreen &s, auto &, auto &) {
         s.folder = w.folder() + QStringLiteral("/nao-existe");
     },
     ExportOutcome::InputRejected, "Dir_Inv", true},
    {"template_folder_as_destination",
     [](auto &, DemoWorld &w, RecordingScreen &s, auto &, auto &) { s.folder = w.templateFolder(); },
     ExportOutcome::InputRejected, "DIR_N", true},
    {"nothing_in_the_period",
     [](auto &, auto &, RecordingScreen &s, auto &, auto &) {
         s.initialDate = QDate(2030, 1, 1);
         s.finalDate = QDate(2030, 1, 31);
     },
     ExportOutcome::NothingToExport, "NaoExporta", true},
    {"template_missing",
     [](auto &, DemoWorld &w, auto &, auto &, auto &) {
         QFile::remove(w.templateFolder() + QStringLiteral("/U400.dbf"));
     },
     ExportOutcome::Failed, "Not_File", true},
    // The folder check reaches the server: its failure is no refused input.
    {"server_gone", [](auto &, DemoWorld &w, auto &, auto &, auto &) { w.server().stop(); },
     ExportOutcome::Failed, "", true},
};

INSTANTIATE_TEST_SUITE_P(Endings, ExportEndings, ::testing::ValuesIn(endings),
                         [](const ::testing::TestParamInfo<Ending> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
