// The export command's result, driven through a recording screen (no form) in the demo world:
// how it ended, with which message, the tables written and the rows rejected, as the files and
// the screen's events show them.
#include "engine/export/exportcommand.h"
#include "engine/selection/inputchecks.h"
#include "host/base/abort.h"
#include "support/dbfread.h"
#include "support/enginefixture.h"
#include "support/files.h"

#include <QFile>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace xpl;
using namespace xpl::test;

namespace {

std::string str(const QString &text)
{
    return text.toStdString();
}

// The engine in the demo world, opened as the screen opens; price list 8 (twelve prices in SUD,
// 162 and 166 with payment terms without a DOS code).
class ExportResultTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        mFixture = std::make_unique<EngineFixture>();
        mFixture->activate();
        mFixture->ctx.selection().stLista = QStringLiteral("'8'");
    }
    void TearDown() override { mFixture.reset(); }

    QString table() const { return mFixture->exportFolder() + QStringLiteral("/U400.dbf"); }
    QString config() const { return mFixture->exportFolder() + QStringLiteral("/EXPORTA.CFG"); }

    void mapEveryPaymentTerm()
    {
        mFixture->exec(
            QStringLiteral("UPDATE FORMAPGTO SET CDFORMAPGTODOS = '045' WHERE CDFORMAPGTO = '0006'"));
        mFixture->exec(
            QStringLiteral("UPDATE FORMAPGTO SET CDFORMAPGTODOS = '099' WHERE CDFORMAPGTO = '0007'"));
    }

    std::unique_ptr<EngineFixture> mFixture;
};

TEST_F(ExportResultTest, AGoodExportNamesItsTableAndEndsWithExportaOk)
{
    mapEveryPaymentTerm();
    const ExportResult result = ExportCommand(mFixture->ctx);

    EXPECT_EQ(result.outcome, ExportOutcome::Exported);
    EXPECT_TRUE(result.exported());
    EXPECT_EQ(str(result.messageKey), "ExportaOk");
    EXPECT_EQ(result.message, mFixture->messages.Msg(QStringLiteral("ExportaOk")));
    EXPECT_EQ(mFixture->dialogs.texts.last(), result.message);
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
    ASSERT_EQ(mFixture->screen.tables.size(), 1u);
    EXPECT_EQ(mFixture->screen.tables[0].path, result.tables[0].path);
    EXPECT_NO_THROW(result.rethrowFailure());
}

TEST_F(ExportResultTest, RejectedRowsAreDataAndTheirErrorLinesStayAsShown)
{
    const ExportResult result = ExportCommand(mFixture->ctx);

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
        const QString names = mFixture->query(
            QStringLiteral("SELECT P.NMPRODUTO || '|' || F.NMRAZSOCFORN FROM COLETAPRECO C "
                           "JOIN PRODUTO P ON P.CDPRODUTO = C.CDPRODUTO "
                           "JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED WHERE C.NRCOLEPRECO = %1")
                .arg(row.collection));
        EXPECT_EQ(row.product + QLatin1Char('|') + row.supplier, names);
        EXPECT_EQ(str(row.reasonKey), "FormPgto_Erro");
        EXPECT_EQ(row.reason, mFixture->messages.Msg(QStringLiteral("FormPgto_Erro")));
        // The event came with the same row.
        ASSERT_LT(i, mFixture->screen.rejectedRows.size());
        EXPECT_EQ(mFixture->screen.rejectedRows[i].collection, row.collection);
        expectedLines
            << QStringLiteral("Coleta%1  /  %2  /  %3").arg(row.collection, row.product, row.supplier)
            << QStringLiteral("      ") + row.reason << QStringLiteral(" ");
    }
    EXPECT_EQ(mFixture->screen.errorLines, expectedLines);
    EXPECT_EQ(mFixture->screen.selectedErrorLine, static_cast<int>(expectedLines.size()) - 1);
    // What the result makes of its rows is what the error list shows.
    QStringList fromResult;
    for (const RejectedRow &row : result.rejectedRows)
        fromResult += errorListLines(row, mFixture->messages.Msg(QStringLiteral("Coleta")));
    EXPECT_EQ(fromResult, expectedLines);
}

TEST_F(ExportResultTest, AResultDialogThatCannotBeShownEndsAsAFailure)
{
    mapEveryPaymentTerm();
    const QString done = mFixture->messages.Msg(QStringLiteral("ExportaOk"));
    mFixture->dialogs.onMessage = [&done](const ScriptedDialogs::Shown &shown) {
        if (shown.text == done)
            throw std::runtime_error("no display");
    };
    const ExportResult result = ExportCommand(mFixture->ctx);

    EXPECT_EQ(result.outcome, ExportOutcome::Failed);
    EXPECT_TRUE(result.messageKey.isEmpty()) << str(result.messageKey);
    EXPECT_EQ(str(result.message), "no display");
    EXPECT_TRUE(result.failure);
    // What was done before stays told: the table and the configuration file.
    EXPECT_TRUE(result.configurationWritten);
    ASSERT_EQ(result.tables.size(), 1u);
    EXPECT_EQ(result.tables[0].rows, 12);
    EXPECT_THROW(result.rethrowFailure(), std::runtime_error);
}

// Every way the command ends without exporting: outcome, message key, and that the failure
// kept in the result is the one shown.
struct Ending
{
    const char *name;
    std::function<void(EngineFixture &)> arrange;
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
    ending.arrange(*mFixture);
    const ExportResult result = ExportCommand(mFixture->ctx);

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
    ASSERT_FALSE(mFixture->dialogs.texts.isEmpty());
    EXPECT_EQ(result.message, mFixture->dialogs.texts.last());
    try {
        result.rethrowFailure();
        ADD_FAILURE() << "no failure raised again";
    } catch (const EAbort &abort) {
        EXPECT_EQ(abort.text(), result.message);
        EXPECT_EQ(abort.key(), result.messageKey);
    }
}

const Ending endings[] = {
    {"declined", [](EngineFixture &f) { f.dialogs.answers = {ModalResult::No}; }, ExportOutcome::Declined, "",
     false},
    {"no_region", [](EngineFixture &f) { f.ctx.selection().stRegiao.clear(); }, ExportOutcome::InputRejected,
     "Regiao_Deve", true},
    {"no_final_date", [](EngineFixture &f) { f.screen.finalDate = QDate(); }, ExportOutcome::InputRejected,
     "DtFin_Deve", true},
    {"date_refused_by_the_edit",
     [](EngineFixture &f) {
         f.screen.dateCheck = [](ScreenControl) {
             MensErro(QStringLiteral("Data inválida: '31/02/2026'."), true);
         };
     },
     ExportOutcome::InputRejected, kDateEditRefusal, true},
    {"folder_missing", [](EngineFixture &f) { f.screen.folder = f.folder() + QStringLiteral("/nao-existe"); },
     ExportOutcome::InputRejected, "Dir_Inv", true},
    // A file where the folder should be is told as such, not as a missing folder.
    {"folder_is_a_file",
     [](EngineFixture &f) {
         const QString file = f.folder() + QStringLiteral("/arquivo.txt");
         ASSERT_TRUE(writeFile(file, "não é uma pasta"));
         f.screen.folder = file;
     },
     ExportOutcome::InputRejected, kFolderIsFile, true},
    {"template_folder_as_destination", [](EngineFixture &f) { f.screen.folder = f.templateFolder(); },
     ExportOutcome::InputRejected, "DIR_N", true},
    {"nothing_in_the_period",
     [](EngineFixture &f) {
         f.screen.initialDate = QDate(2030, 1, 1);
         f.screen.finalDate = QDate(2030, 1, 31);
     },
     ExportOutcome::NothingToExport, "NaoExporta", true},
    {"template_missing",
     [](EngineFixture &f) { QFile::remove(f.templateFolder() + QStringLiteral("/U400.dbf")); },
     ExportOutcome::Failed, "Not_File", true},
    // The folder check reaches the server: its failure is no refused input.
    {"server_gone", [](EngineFixture &f) { f.server().stop(); }, ExportOutcome::Failed, "", true},
};

INSTANTIATE_TEST_SUITE_P(Endings, ExportEndings, ::testing::ValuesIn(endings),
                         [](const ::testing::TestParamInfo<Ending> &info) {
                             return std::string(info.param.name);
                         });

} // namespace
