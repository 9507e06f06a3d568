// xplexport end to end: the real executable against a real application server on loopback, a
// demo company database made by xplmakedb and the template made by maketemplate; tables read
// back with dbfread.
#include "clienvironment.h"
#include "support/dbfread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <gtest/gtest.h>
#include <memory>

using namespace xpl::test;

namespace {

// Takes the literals as UTF-8 so accented text survives, and returns a list that can be joined
// with + to december() or to a path known only at run time.
QStringList args(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

// The whole of December 2026, wide enough to hold list 8, which is valid from 10 to 24 December.
// Tests add their own selection and --sim behind it.
QStringList december(const QString &folder)
{
    return {QStringLiteral("--diretorio"),    folder,
            QStringLiteral("--data-inicial"), QStringLiteral("01/12/2026"),
            QStringLiteral("--data-final"),   QStringLiteral("31/12/2026")};
}

// Streamed into assertions so that a failure shows the exit code and both output streams; a wrong
// exit code alone would not tell what the program complained about.
std::string describe(const CliRun &run)
{
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out.toStdString() + "\nstderr:\n" +
           run.err.toStdString();
}

// Hidden entries count too, so a stray dot file left by an export breaks the comparisons. The
// order by name makes the list comparable with a literal one, and an empty folder gives an empty
// list because "." and ".." are left out.
QStringList entries(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name);
}

// The unit prices of a table, sorted.
std::vector<double> unitPrices(const QJsonObject &table)
{
    std::vector<double> prices;
    for (const QJsonValue &record : table.value(QStringLiteral("records")).toArray())
        prices.push_back(record.toObject().value(QStringLiteral("PRECUNIT")).toDouble());
    // Sorting keeps the order of the rows in the table out of the tests. The vectors are then
    // compared exactly, without a tolerance, so expected lists must be ascending and hold each
    // price with all its decimals.
    std::sort(prices.begin(), prices.end());
    return prices;
}

// The remembered export folder of the screen, as the server keeps it.
QString rememberedFolder(const CliEnvironment &env)
{
    // The invalid-input tests delete the rows first and rely on getting an empty string here when
    // no folder was stored.
    return env.query(QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'"));
}

// One server and database for the suite; every test exports into its own folder.
class CliExport : public ::testing::Test
{
protected:
    // googletest runs this once before the first test of a suite. CliInvalidInput inherits it and
    // is a suite of its own, so it runs again there and that suite gets a new environment. Within
    // a suite, changes to the database stay for the tests that follow.
    static void SetUpTestSuite() { sEnv = std::make_unique<CliEnvironment>(); }
    static void TearDownTestSuite() { sEnv.reset(); }
    // Static because googletest builds a new fixture object for each test, while the server and
    // the database have to outlive them.
    static std::unique_ptr<CliEnvironment> sEnv;
};
std::unique_ptr<CliEnvironment> CliExport::sEnv;

} // namespace

// Needs neither settings nor a server, hence runRaw with nothing but the option. Help that was
// asked for belongs on standard output, so standard error must stay empty.
TEST_F(CliExport, HelpIsPortugueseAndListsTheExitCodes)
{
    const CliRun run = CliEnvironment::runRaw({QStringLiteral("--help")});
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_TRUE(run.out.startsWith(QStringLiteral("Uso: xplexport")));
    for (const char *text : {"--diretorio", "--semanas", "--regioes", "--compradores", "--listas",
                             "--copiar-filiais", "--sim", "--tentativas", "--settings", "Códigos de saída"})
        EXPECT_TRUE(run.out.contains(QString::fromUtf8(text))) << text;
    EXPECT_TRUE(run.err.isEmpty());
}

// Exit code 1 stands for an export that wrote its table but had to leave rows out: of the 12
// prices of list 8, two are rejected and 10 arrive.
TEST_F(CliExport, RejectedRowsAreListedAndEndWithExitOne)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("rejected"));
    const CliRun run = sEnv->run(december(folder) + args({"--listas", "8", "--sim"}));
    ASSERT_EQ(run.exitCode, 1) << describe(run);

    // List 8: twelve prices, 162 and 166 with payment terms the branches' system cannot map.
    const QJsonObject table = readDbf(folder + QStringLiteral("/U400.dbf"));
    // The count is checked apart from the records below, so a table whose header disagrees with
    // its rows fails.
    EXPECT_EQ(table.value(QStringLiteral("headerCount")).toInt(), 10);
    // These are the twelve prices of expectFullListEight() without 6.0015 and 26.0453, the two
    // that are rejected here.
    const std::vector<double> expected{5.8075,  25.2522, 25.9572, 28.8603, 29.822,
                                       32.8305, 38.5552, 43.5786, 43.7155, 43.7201};
    EXPECT_EQ(unitPrices(table), expected);
    // No export configuration after rejected rows.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("U400.dbf")});

    EXPECT_TRUE(run.out.contains(folder + QStringLiteral("/U400.dbf: 10 linha(s)\n"))) << describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Linhas rejeitadas: 2\n")));
    // The row is matched up to the separator before its last part, which is left open.
    EXPECT_TRUE(run.out.contains(QStringLiteral("    Coleta162  /  Suco de Laranja Integral 1L  /  ")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("    Coleta166  /  Cerveja Pilsen Lata 350ml  /  ")));
    // The reason is repeated under each rejected row, so two rows give two occurrences.
    EXPECT_EQ(run.out.count(
                  QStringLiteral("      Relacionamento de formas de pagamento DOS/Windows não encontrado.")),
              2);
    // Progress counts the rows processed, not the rows written: it reaches 12/12 although only 10
    // are in the table.
    EXPECT_TRUE(run.out.contains(QStringLiteral("Linhas: 12/12 (100%)\n")));
    EXPECT_TRUE(
        run.out.endsWith(QStringLiteral("A exportação da lista de preços foi concluída com erros.\n")));
    // The Yes given by --sim is not echoed: a scheduler would mail it every night.
    EXPECT_TRUE(run.err.isEmpty()) << describe(run);
    // Rejected rows do not keep the folder from being remembered for the next export.
    EXPECT_EQ(rememberedFolder(*sEnv), folder);
}

// For schedulers: --quiet leaves only errors and warnings, --resumo-json tells the run to a
// monitor (also when it fails), --mostrar-respostas brings the confirmation's echo back.
TEST_F(CliExport, QuietRunsWriteAMachineReadableSummary)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("quiet"));
    // Kept outside the export folder, and used by the first two runs below: the second has to
    // replace the first one's summary, which the change of codigoSaida from 1 to 4 shows.
    const QString summaryPath = sEnv->folder() + QStringLiteral("/resumo.json");
    // Uses EXPECT because an ASSERT can only return from a function without a result. If the file
    // cannot be read, the object comes back empty and the checks on its fields fail as well.
    const auto readSummary = [&summaryPath] {
        QFile file(summaryPath);
        EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << summaryPath.toStdString();
        return QJsonDocument::fromJson(file.readAll()).object();
    };

    // --resumo-json stands last in args() so that the path appended after it becomes its value.
    CliRun run = sEnv->run(december(folder) + args({"--listas", "8", "--sim", "--quiet", "--resumo-json"}) +
                           QStringList{summaryPath});
    ASSERT_EQ(run.exitCode, 1) << describe(run);
    EXPECT_TRUE(run.out.isEmpty()) << describe(run);
    // Rejected rows are told by exit code 1 and the summary alone; under --quiet they do not count
    // as something for standard error.
    EXPECT_TRUE(run.err.isEmpty()) << describe(run);
    QJsonObject summary = readSummary();
    EXPECT_EQ(summary.value(QStringLiteral("codigoSaida")).toInt(), 1);
    EXPECT_EQ(summary.value(QStringLiteral("resultado")).toString(),
              QStringLiteral("exportado_com_rejeicoes"));
    EXPECT_EQ(summary.value(QStringLiteral("chaveMensagem")).toString(), QStringLiteral("ExportaOkComErro"));
    EXPECT_EQ(summary.value(QStringLiteral("modo")).toString(), QStringLiteral("direto"));
    EXPECT_EQ(summary.value(QStringLiteral("diretorio")).toString(), folder);
    EXPECT_EQ(summary.value(QStringLiteral("servidor")).toString(),
              QStringLiteral("127.0.0.1:%1").arg(sEnv->server().port()));
    EXPECT_FALSE(summary.value(QStringLiteral("usuario")).toString().isEmpty());
    // Agrees with the folder's content in the test above: after rejected rows there is no
    // EXPORTA.CFG.
    EXPECT_FALSE(summary.value(QStringLiteral("arquivoConfiguracao")).toBool());
    const QJsonArray tables = summary.value(QStringLiteral("tabelas")).toArray();
    // An assertion that ends the test, since the lines below index the first element and must not
    // do so on an empty array.
    ASSERT_EQ(tables.size(), 1);
    EXPECT_EQ(tables[0].toObject().value(QStringLiteral("caminho")).toString(),
              folder + QStringLiteral("/U400.dbf"));
    EXPECT_EQ(tables[0].toObject().value(QStringLiteral("linhas")).toInt(), 10);
    const QJsonArray rejected = summary.value(QStringLiteral("linhasRejeitadas")).toArray();
    ASSERT_EQ(rejected.size(), 2);
    // The number of the price is stored as JSON text; toString() on a JSON number would give an
    // empty string and fail here.
    EXPECT_EQ(rejected[0].toObject().value(QStringLiteral("coleta")).toString(), QStringLiteral("162"));
    EXPECT_EQ(rejected[0].toObject().value(QStringLiteral("chaveMotivo")).toString(),
              QStringLiteral("FormPgto_Erro"));
    EXPECT_GE(summary.value(QStringLiteral("duracaoMs")).toInteger(), 0);
    // Nothing secret in it.
    QFile raw(summaryPath);
    // The file is searched as raw bytes, not field by field, so the password would be found under
    // whatever key it stood.
    ASSERT_TRUE(raw.open(QIODevice::ReadOnly));
    EXPECT_FALSE(raw.readAll().contains(sEnv->server().userPassword().toUtf8()));

    // A failing run still writes its summary, with the error it told.
    const QString noServer = sEnv->writeSettings(QStringLiteral("quiet-noserver.ini"), closedPort());
    run = CliEnvironment::runRaw(QStringList{QStringLiteral("--settings"), noServer} + december(folder) +
                                 args({"--sim", "-q", "--resumo-json"}) + QStringList{summaryPath});
    ASSERT_EQ(run.exitCode, 4) << describe(run);
    EXPECT_TRUE(run.out.isEmpty()) << describe(run);
    summary = readSummary();
    EXPECT_EQ(summary.value(QStringLiteral("codigoSaida")).toInt(), 4);
    EXPECT_EQ(summary.value(QStringLiteral("resultado")).toString(), QStringLiteral("falha"));
    const QJsonArray errors = summary.value(QStringLiteral("erros")).toArray();
    ASSERT_FALSE(errors.isEmpty());
    EXPECT_TRUE(errors[0].toString().startsWith(QStringLiteral("Nenhum servidor de aplicação respondeu")));

    // The echo when asked for; a summary that cannot be written fails the run.
    run = sEnv->run(december(sEnv->newExportFolder(QStringLiteral("echo"))) +
                    args({"--listas", "8", "--sim", "--mostrar-respostas", "--resumo-json"}) +
                    QStringList{sEnv->folder() + QStringLiteral("/falta/resumo.json")});
    EXPECT_EQ(run.exitCode, 1) << describe(run);
    // The order matters: the confirmation is answered before the export starts, so its echo opens
    // standard error, and the complaint about the summary can only come after it. The folder
    // "falta" does not exist, which is what makes the writing fail.
    EXPECT_TRUE(run.err.startsWith(QStringLiteral("Confirma operação? Sim (--sim)\n"))) << describe(run);
    EXPECT_TRUE(run.err.contains(QStringLiteral("Não foi possível gravar o resumo"))) << describe(run);
}

// The summary is written on every run, with the outcome the exit code stands for: refused options
// and unknown codes are invalid input (3), never the previous run's file left standing.
TEST_F(CliExport, TheSummaryTellsEveryRunAsItsExitCode)
{
    const QString summaryPath = sEnv->folder() + QStringLiteral("/every-run.json");
    const QString folder = sEnv->newExportFolder(QStringLiteral("every-run"));
    // The first three cases are refused for the options themselves, without folder or dates being
    // given; the last has valid options and fails only because the region is not registered.
    const struct
    {
        const char *name;
        QStringList arguments;
        const char *firstError;
    } cases[] = {
        {"unknown option", args({"--bogus"}), "Opção desconhecida: '--bogus'."},
        {"week out of range", args({"--semanas", "1", "54"}), "Valor inválido para --semanas: '54'"},
        {"week the year lacks", args({"--semanas", "1", "53", "--ano", "2026"}),
         "A semana 53 não existe em 2026, que tem 52 semanas."},
        {"unknown region", december(folder) + args({"--regioes", "ABC"}), "Região não cadastrada: ABC."},
    };
    for (const auto &c : cases) {
        // Plants a summary that claims success. If the run ended without writing its own, this one
        // would still be there and the checks for code 3 would catch it.
        QFile stale(summaryPath);
        ASSERT_TRUE(stale.open(QIODevice::WriteOnly | QIODevice::Truncate));
        stale.write(R"({"codigoSaida": 0, "resultado": "exportado"})");
        stale.close();

        // The refused options come before --resumo-json on the command line, so the program has to
        // honour the summary path even though something ahead of it was wrong.
        const CliRun run =
            sEnv->run(c.arguments + args({"--sim", "--quiet", "--resumo-json"}) + QStringList{summaryPath});
        // Not fatal, so the summary is still examined and the remaining cases still run; c.name
        // tells which case failed.
        EXPECT_EQ(run.exitCode, 3) << c.name << "\n" << describe(run);
        QFile file(summaryPath);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << c.name;
        const QJsonObject summary = QJsonDocument::fromJson(file.readAll()).object();
        EXPECT_EQ(summary.value(QStringLiteral("codigoSaida")).toInt(), 3) << c.name;
        EXPECT_EQ(summary.value(QStringLiteral("resultado")).toString(), QStringLiteral("entrada_invalida"))
            << c.name;
        EXPECT_EQ(summary.value(QStringLiteral("programa")).toString(), QStringLiteral("xplexport"))
            << c.name;
        const QJsonArray errors = summary.value(QStringLiteral("erros")).toArray();
        ASSERT_FALSE(errors.isEmpty()) << c.name;
        // Only the start is compared, as some messages go on after the quoted part, such as the
        // one for week 54.
        EXPECT_TRUE(errors[0].toString().startsWith(QString::fromUtf8(c.firstError)))
            << c.name << ": " << errors[0].toString().toStdString();
    }
}

// A price too large for its column ends the export after the rows before it were written: the
// summary lists the table with those rows.
TEST_F(CliExport, AFailureMidTableListsTheRowsWritten)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("too-large"));
    const QString summaryPath = sEnv->folder() + QStringLiteral("/too-large.json");
    // Price 168 is the 10th of list 8; 162 and 166 before it are rejected, so 7 rows are written.
    const QString before =
        sEnv->query(QStringLiteral("SELECT VRPRECUNIT FROM COLETAPRECO WHERE NRCOLEPRECO = 168"));
    // Changes a row of the database the whole suite shares, so the old value was read beforehand.
    sEnv->exec(QStringLiteral("UPDATE COLETAPRECO SET VRPRECUNIT = 12345678.5 WHERE NRCOLEPRECO = 168"));
    const CliRun run = sEnv->run(december(folder) + args({"--listas", "8", "--sim", "--resumo-json"}) +
                                 QStringList{summaryPath});
    // Restored straight after the run and before the first ASSERT: a failing ASSERT leaves the
    // test at once, and later tests would then export list 8 with the oversized price. The old
    // value goes back without quotes, as a number.
    sEnv->exec(QStringLiteral("UPDATE COLETAPRECO SET VRPRECUNIT = %1 WHERE NRCOLEPRECO = 168").arg(before));
    ASSERT_EQ(run.exitCode, 4) << describe(run);
    EXPECT_TRUE(run.err.contains(QStringLiteral("PRECUNIT"))) << describe(run);
    // Nine rows come before price 168 and two of them are rejected, 9 - 2 = 7. The header has to
    // hold that count too, so the table must be finished properly although the export broke off.
    EXPECT_EQ(readDbf(folder + QStringLiteral("/U400.dbf")).value(QStringLiteral("headerCount")).toInt(), 7);
    EXPECT_TRUE(run.out.contains(folder + QStringLiteral("/U400.dbf: 7 linha(s)\n"))) << describe(run);

    QFile file(summaryPath);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QJsonObject summary = QJsonDocument::fromJson(file.readAll()).object();
    EXPECT_EQ(summary.value(QStringLiteral("resultado")).toString(), QStringLiteral("falha"));
    const QJsonArray tables = summary.value(QStringLiteral("tabelas")).toArray();
    ASSERT_EQ(tables.size(), 1) << describe(run);
    EXPECT_EQ(tables[0].toObject().value(QStringLiteral("caminho")).toString(),
              folder + QStringLiteral("/U400.dbf"));
    EXPECT_EQ(tables[0].toObject().value(QStringLiteral("linhas")).toInt(), 7);
    // Both rejected prices come before the failing one, so they are already recorded when the
    // export stops.
    EXPECT_EQ(summary.value(QStringLiteral("linhasRejeitadas")).toArray().size(), 2);
}

// Period and buyer are valid but match no price list. That has its own exit code, 2, so a
// scheduler can tell an empty selection from invalid input (3) and from a failure (4).
TEST_F(CliExport, NothingInTheSelectionEndsWithExitTwo)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("nothing"));
    // LFERREIRA has no list valid in November 2026.
    const CliRun run = sEnv->run(args({"--data-inicial", "01/11/2026", "--data-final", "30/11/2026",
                                       "--compradores", "LFERREIRA", "--sim", "--diretorio"}) +
                                 QStringList{folder});
    ASSERT_EQ(run.exitCode, 2) << describe(run);
    EXPECT_TRUE(run.err.endsWith(QStringLiteral("Não há dado(s) a serem exportado(s).\n"))) << describe(run);
    // As on the screen, the folder keeps the empty template copy put there before the export.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("U400.dbf")});
    EXPECT_EQ(readDbf(folder + QStringLiteral("/U400.dbf")).value(QStringLiteral("headerCount")).toInt(), 0);
}

namespace {

// Where an invalid-input case points the export.
enum class Folder
{
    Fresh,    // an existing, empty folder
    Missing,  // a folder that does not exist
    Blank,    // an empty text
    Template, // the template folder itself
};

// One row of the table below. The test makes a command line of arguments and folder, and expects
// exit code 3 with the given message.
struct InvalidCase
{
    // Serves as the name of the export folder and as the googletest parameter name, so it must be
    // unique and made of letters and digits.
    const char *name;
    // An initializer_list does not own its elements, and copying the case copies only the
    // reference to them. The lists stay valid because the table they are written in is static.
    std::initializer_list<const char *> arguments; // besides --diretorio
    Folder folder;
    // Compared together with the line end, so it must be the complete end of the output; earlier
    // lines are not checked.
    const char *message; // the last line on standard error
    bool remembers;      // the folder check passed and stored the folder, as on the screen
};

// Two cases remember the folder: the template folder, refused only after it was stored, and the
// unconfirmed run. Unknown codes do not, so they are found before the folder is stored.
// ReversedWeeks fails with the message about dates because weeks 50 and 49 both exist in 2026 and
// are out of order only once turned into a period, while week 53 is refused as an option.
const InvalidCase invalidCases[] = {
    {"UnknownOption", {"--regiao", "SUD"}, Folder::Fresh, "Use --help para ver as opções.", false},
    {"MalformedDate",
     {"--data-inicial", "32/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Fresh,
     "Data inválida: '32/12/2026'.",
     false},
    {"MalformedFinalDate",
     {"--data-inicial", "01/12/2026", "--data-final", "31-12-2026", "--sim"},
     Folder::Fresh,
     "Data inválida: '31-12-2026'.",
     false},
    {"MalformedWeek",
     {"--semanas", "49", "x", "--sim"},
     Folder::Fresh,
     "Use --help para ver as opções.",
     false},
    {"WeekNotInTheYear",
     {"--semanas", "49", "53", "--ano", "2026", "--sim"},
     Folder::Fresh,
     "Use --help para ver as opções.",
     false},
    {"NoDates", {"--sim"}, Folder::Fresh, "Data de validade inicial deve ser informada.", false},
    {"NoFinalDate",
     {"--data-inicial", "01/12/2026", "--sim"},
     Folder::Fresh,
     "Data de validade final deve ser informada.",
     false},
    {"ReversedDates",
     {"--data-inicial", "02/12/2026", "--data-final", "01/12/2026", "--sim"},
     Folder::Fresh,
     "Data de validade inicial deve ser menor ou igual a data de validade final.",
     false},
    {"ReversedWeeks",
     {"--semanas", "50", "49", "--ano", "2026", "--sim"},
     Folder::Fresh,
     "Data de validade inicial deve ser menor ou igual a data de validade final.",
     false},
    {"NoRegionPicked",
     {"--regioes", "", "--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Fresh,
     "Região deve ser informada.",
     false},
    {"NoBuyerPicked",
     {"--compradores", "", "--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Fresh,
     "Comprador deve ser informado.",
     false},
    {"NoListPicked",
     {"--listas", "", "--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Fresh,
     "Lista de Preços deve ser informada.",
     false},
    {"FolderMissing",
     {"--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Missing,
     "Diretório não existe.",
     false},
    {"FolderBlank",
     {"--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Blank,
     "Diretório destino deve ser informado.",
     false},
    {"FolderIsTheTemplateFolder",
     {"--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Template,
     "Diretório não pode ser utilizado.",
     true},
    {"UnknownRegion",
     {"--regioes", "SUD,XYZ", "--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Fresh,
     "Região não cadastrada: XYZ.",
     false},
    // ADMIN is an operator but no buyer.
    {"UnknownBuyers",
     {"--compradores", "ADMIN,NINGUEM,MSOUZA", "--data-inicial", "01/12/2026", "--data-final", "31/12/2026",
      "--sim"},
     Folder::Fresh,
     "Compradores não cadastrados: ADMIN, NINGUEM.",
     false},
    {"UnknownPriceLists",
     {"--listas", "8,99,oito", "--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--sim"},
     Folder::Fresh,
     "Listas de preços não cadastradas: 99, oito.",
     false},
    // Without --sim the confirmation is answered No; the folder check before it has stored the
    // folder, as the screen does.
    {"NotConfirmed",
     {"--data-inicial", "01/12/2026", "--data-final", "31/12/2026"},
     Folder::Fresh,
     "Nada foi exportado: a operação não foi confirmada. Use --sim para confirmar a exportação.",
     true},
};

// WithParamInterface adds just the parameter, since CliExport already is a googletest Test;
// TestWithParam would bring in a second Test base. The environment comes from the inherited sEnv.
class CliInvalidInput : public CliExport, public ::testing::WithParamInterface<InvalidCase>
{
};

} // namespace

TEST_P(CliInvalidInput, EndsWithExitThreeAndWritesNothing)
{
    const InvalidCase &c = GetParam();
    // Clears what earlier cases stored, so the check at the end sees only what this run
    // remembered.
    sEnv->exec(QStringLiteral("DELETE FROM DIRETORIO"));
    // Created for every case, even when the export points elsewhere, because it must be empty
    // afterwards in all of them.
    const QString fresh = sEnv->newExportFolder(QString::fromUtf8(c.name));
    const QString templates = sEnv->folder() + QStringLiteral("/templates");
    // The template folder is itself a target in one case, so its entries are noted to show that
    // the run neither added nor removed a file.
    const QStringList templatesBefore = entries(templates);
    QString folder;
    switch (c.folder) {
    case Folder::Fresh:
        folder = fresh;
        break;
    case Folder::Missing:
        // Lies inside the fresh folder, so a program that created the missing folder would be
        // caught by the check that the fresh one is empty.
        folder = fresh + QStringLiteral("/nao-existe");
        break;
    // The folder stays an empty string and is still passed as the value of --diretorio, which is
    // not the same as leaving the option out: then the remembered folder is used.
    case Folder::Blank:
        break;
    case Folder::Template:
        folder = templates;
        break;
    }
    QStringList arguments{QStringLiteral("--diretorio"), folder};
    for (const char *text : c.arguments)
        arguments << QString::fromUtf8(text);

    const CliRun run = sEnv->run(arguments);
    ASSERT_EQ(run.exitCode, 3) << describe(run);
    EXPECT_TRUE(run.err.endsWith(QString::fromUtf8(c.message) + QLatin1Char('\n'))) << describe(run);
    EXPECT_TRUE(entries(fresh).isEmpty()) << entries(fresh).join(QLatin1Char(',')).toStdString();
    EXPECT_EQ(entries(templates), templatesBefore);
    // The closing report must not appear for a run that exported nothing.
    EXPECT_FALSE(run.out.contains(QStringLiteral("Resumo"))) << describe(run);
    // For a case that does not remember, the table was emptied above and must still be empty,
    // which reads as an empty string.
    EXPECT_EQ(rememberedFolder(*sEnv), c.remembers ? folder : QString());
}

// Names each case after its table row, as in EndsWithExitThreeAndWritesNothing/NoDates; without
// the function googletest would number them.
INSTANTIATE_TEST_SUITE_P(Cases, CliInvalidInput, ::testing::ValuesIn(invalidCases),
                         [](const auto &info) { return std::string(info.param.name); });

// The complete standard error is compared: one run has to report all three kinds of unknown code,
// in the order region, buyer, price list, and not stop at the first. With one code per kind the
// messages take the singular, where the table above has the plural for buyers and lists.
TEST_F(CliExport, AllCodesUnknownAreNamedTogether)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("codes"));
    const CliRun run = sEnv->run(
        december(folder) + args({"--regioes", "ABC", "--compradores", "XYZ", "--listas", "0", "--sim"}));
    ASSERT_EQ(run.exitCode, 3) << describe(run);
    EXPECT_EQ(run.err, QStringLiteral("Região não cadastrada: ABC.\nComprador não cadastrado: XYZ.\n"
                                      "Lista de preços não cadastrada: 0.\n"));
}

TEST_F(CliExport, UnreachableServerDatabaseOrSettingsEndWithExitFour)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("failures"));
    const QString noServer = sEnv->writeSettings(QStringLiteral("noserver.ini"), closedPort());
    // Points at the running server but at a database file that does not exist, so the connection
    // succeeds and the failure comes from the database.
    const QString noDatabase =
        sEnv->writeSettings(QStringLiteral("nodatabase.ini"), sEnv->server().port(),
                            QStringLiteral("[Database]\nDriver=QSQLITE\nDatabase=falta/empresa.db\n"));
    struct Case
    {
        QString settings;
        const char *message;
    };
    // Three stages at which a run can fail: nobody listens on the port, the server answers but
    // finds no database, and the settings file itself is absent.
    const Case cases[] = {
        {noServer, "Nenhum servidor de aplicação respondeu em 127.0.0.1:"},
        {noDatabase, "Banco de dados SQLite não encontrado: "},
        {sEnv->folder() + QStringLiteral("/falta.ini"), "Arquivo de configuração não encontrado: "},
    };
    for (const Case &c : cases) {
        const CliRun run = CliEnvironment::runRaw(QStringList{QStringLiteral("--settings"), c.settings} +
                                                  december(folder) + args({"--sim"}));
        ASSERT_EQ(run.exitCode, 4) << describe(run);
        // Only the beginning is fixed, because a port or a path that changes from run to run
        // follows.
        EXPECT_TRUE(run.err.startsWith(QString::fromUtf8(c.message))) << describe(run);
        // These failures come before the empty template is copied, unlike an error in the
        // price-list call, after which U400.dbf stays in the folder.
        EXPECT_TRUE(entries(folder).isEmpty());
    }
}

// The service user signs in with the password of the settings file (mode 600) or of
// XPL_SERVICE_PASSWORD; each way it cannot is exit code 4 with what to set.
TEST_F(CliExport, TheServiceUserSignsInWithThePasswordOfTheFileOrTheEnvironment)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("service"));
    const int port = sEnv->server().port();
    const QString noPassword =
        sEnv->writeSettings(QStringLiteral("nopassword.ini"), port, {}, HostUser::ServiceWithoutPassword);
    const QString readable = sEnv->writeSettings(QStringLiteral("readable.ini"), port);
    // Gives group and others the right to read (mode 644). The program has to refuse the file for
    // that and name the remedy, chmod 600.
    QFile(readable).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadGroup |
                                   QFileDevice::ReadOther);
    // In the form NAME=value, as runRaw takes the variables for the program it starts.
    const QString right = QStringLiteral("XPL_SERVICE_PASSWORD=") + sEnv->server().userPassword();
    struct Case
    {
        const char *name;
        QString settings;
        QString environment;
        int exitCode;
        // An empty text is contained in any output, so the case that succeeds passes this check
        // without one of its own.
        const char *message; // part of standard error; empty: the export runs
    };
    // The cases share one folder, and those with exit code 4 must find it empty, so the one that
    // exports has to stay at the end. It expects 1 and not 0 because the December selection
    // includes list 8, whose two unmapped rows are rejected in this database.
    const Case cases[] = {
        {"no password", noPassword, {}, 4, "XPL_SERVICE_PASSWORD"},
        {"wrong password", noPassword, QStringLiteral("XPL_SERVICE_PASSWORD=nao-e-esta"), 4,
         "Usuário ou senha inválidos"},
        {"file readable by others", readable, {}, 4, "chmod 600"},
        {"password from the environment", noPassword, right, 1, ""}, // last: it writes the table
    };
    for (const Case &c : cases) {
        const CliRun run = CliEnvironment::runRaw(
            QStringList{QStringLiteral("--settings"), c.settings} + december(folder) + args({"--sim"}),
            c.environment.isEmpty() ? QStringList() : QStringList{c.environment});
        EXPECT_EQ(run.exitCode, c.exitCode) << c.name << ": " << describe(run);
        EXPECT_TRUE(run.err.contains(QString::fromUtf8(c.message))) << c.name << ": " << describe(run);
        // Neither stream may show the password, including in the messages about signing in.
        EXPECT_FALSE(run.err.contains(sEnv->server().userPassword()) ||
                     run.out.contains(sEnv->server().userPassword()))
            << c.name;
        if (c.exitCode == 4) {
            EXPECT_TRUE(entries(folder).isEmpty()) << c.name;
        }
    }
}

namespace {

// Every payment term mapped: no row is rejected.
class CliExportMapped : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        CliEnvironment::Options options;
        // Fills only the terms without a DOS code, with a zero and the third and fourth characters
        // of the own code: '0012' would become '012'. Terms already mapped keep theirs.
        options.setupSql << QStringLiteral("UPDATE FORMAPGTO SET CDFORMAPGTODOS = '0' || SUBSTR(CDFORMAPGTO, "
                                           "3, 2) WHERE CDFORMAPGTODOS IS NULL");
        sEnv = std::make_unique<CliEnvironment>(options);
    }
    static void TearDownTestSuite() { sEnv.reset(); }
    // Separate from the environment of CliExport, whose tests need the two unmapped payment terms
    // to stay as they are.
    static std::unique_ptr<CliEnvironment> sEnv;
};
std::unique_ptr<CliEnvironment> CliExportMapped::sEnv;

// Shared by the tests that reach list 8 by different ways and must all get the same result. An
// ASSERT failing in here returns only to the calling test, which then goes on with its own checks.
void expectFullListEight(const QString &folder, const CliRun &run)
{
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    const QJsonObject table = readDbf(folder + QStringLiteral("/U400.dbf"));
    // All twelve prices, including 6.0015 and 26.0453, which the unmapped database rejects.
    EXPECT_EQ(table.value(QStringLiteral("headerCount")).toInt(), 12);
    const std::vector<double> expected{5.8075, 6.0015,  25.2522, 25.9572, 26.0453, 28.8603,
                                       29.822, 32.8305, 38.5552, 43.5786, 43.7155, 43.7201};
    EXPECT_EQ(unitPrices(table), expected);
    // The configuration file is written only when no row was rejected. It comes first because
    // entries() sorts by name.
    EXPECT_EQ(entries(folder), QStringList({QStringLiteral("EXPORTA.CFG"), QStringLiteral("U400.dbf")}));
    QFile config(folder + QStringLiteral("/EXPORTA.CFG"));
    // Opened without text mode, so the line end is compared as the two bytes CR and LF.
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_TRUE(config.readAll().contains("SISTEMA=2\r\n"));
    EXPECT_TRUE(run.out.contains(folder + QStringLiteral("/U400.dbf: 12 linha(s)\n"))) << describe(run);
    EXPECT_TRUE(run.out.contains(QStringLiteral("Linhas rejeitadas: 0\n")));
    // The two spaces after "exportação" are part of the program's message and must stay.
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("A exportação  foi realizada com sucesso.\n")));
}

} // namespace

TEST_F(CliExportMapped, DirectExportEndsWithExitZeroAndTheExportConfiguration)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("direct"));
    const CliRun run = sEnv->run(december(folder) + args({"--listas", "8", "--sim"}));
    expectFullListEight(folder, run);
    // Progress goes in steps of ten percent. Row 1 of 12 is 8%, below the first step; row 2 is 16%
    // and is reported as 10%, so the first progress line reads 2/12.
    EXPECT_TRUE(run.out.startsWith(QStringLiteral(
        "Preparando Dados para a Exportação\nExportando Lista de Preços...\nLinhas: 2/12 (10%)\n")))
        << describe(run);
}

// A run leaves no session behind on the server, however it ends: a direct export ends it as soon as
// its rows are in (beside the table's closing), the others at their end.
TEST_F(CliExportMapped, EveryRunEndsItsSession)
{
    struct Case
    {
        const char *name;
        QStringList arguments;
        int exitCode;
    };
    // One case for each way to end: rows written, nothing found and confirmation declined. Each
    // gets its own folder, created while this table is built.
    const Case cases[] = {
        {"direct export",
         december(sEnv->newExportFolder(QStringLiteral("session"))) + args({"--listas", "8", "--sim"}), 0},
        {"nothing to export",
         args({"--data-inicial", "01/11/2026", "--data-final", "30/11/2026", "--compradores", "LFERREIRA",
               "--sim", "--diretorio"}) +
             QStringList{sEnv->newExportFolder(QStringLiteral("session-nothing"))},
         2},
        {"not confirmed",
         december(sEnv->newExportFolder(QStringLiteral("session-declined"))) + args({"--listas", "8"}), 3},
    };
    const QString sessions = QStringLiteral("SELECT COUNT(*) FROM SESSAO");
    // The line the server logs for a successful sign-out.
    const QString signOut = QStringLiteral("Xpl.rdmSessao.Sair ok");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString before = sEnv->query(sessions);
        // The server and its log are shared by the suite, so earlier sign-outs are counted first
        // and only the difference is checked.
        const qsizetype signOuts = sEnv->server().output().count(signOut);
        const CliRun run = sEnv->run(c.arguments);
        EXPECT_EQ(run.exitCode, c.exitCode) << describe(run);
        // An unchanged number of sessions would also hold if the run had never signed in; the
        // sign-out counted next rules that out.
        EXPECT_EQ(sEnv->query(sessions), before);
        EXPECT_EQ(sEnv->server().output().count(signOut), signOuts + 1); // answered before the exit
    }
}

TEST_F(CliExportMapped, WeeksOfTheYearGiveThePeriod)
{
    // Weeks 49 to 52 of 2026: 06/12/2026 to 31/12/2026, where list 8 (10 to 24 December) lies.
    const QString folder = sEnv->newExportFolder(QStringLiteral("weeks"));
    // Counted in sevens from Sunday 06/12: week 50 starts on 13/12, 51 on 20/12 and 52 on 27/12,
    // cut off at the end of the year. These are not ISO weeks, by which 2026 has 53.
    const CliRun run = sEnv->run(args({"--semanas", "49", "52", "--ano", "2026", "--listas", "8", "--regioes",
                                       "SUD", "--sim", "--diretorio"}) +
                                 QStringList{folder});
    expectFullListEight(folder, run);
}

// Leaves out both --diretorio and --settings: the folder has to come from the DIRETORIO table and
// the settings file from XPL_HOST_SETTINGS.
TEST_F(CliExportMapped, TheScreensRememberedFolderAndTheSettingsVariableAreUsed)
{
    const QString folder = sEnv->newExportFolder(QStringLiteral("remembered"));
    // Removes what earlier exports remembered, so the row inserted next is the only one for the
    // program.
    sEnv->exec(QStringLiteral("DELETE FROM DIRETORIO"));
    sEnv->exec(QStringLiteral("INSERT INTO DIRETORIO (CDPROGRAMA, DSDIRETORIO) VALUES ('XPL04810', '%1')")
                   .arg(folder));
    const CliRun run = CliEnvironment::runRaw(
        args({"--data-inicial", "01/12/2026", "--data-final", "31/12/2026", "--listas", "8", "--sim"}),
        {QStringLiteral("XPL_HOST_SETTINGS=") + sEnv->settingsPath()});
    expectFullListEight(folder, run);
}

// Uses an environment of its own, gone at the end of the test, because dropping a table would ruin
// a database shared with other tests.
TEST(CliServerError, AnErrorReportedByTheServerEndsWithExitFour)
{
    // A company database without the collected prices: the server's price-list call fails.
    CliEnvironment::Options options;
    options.setupSql << QStringLiteral("DROP TABLE COLETAPRECO");
    CliEnvironment env(options);
    const QString folder = env.newExportFolder(QStringLiteral("servererror"));
    const CliRun run = env.run(december(folder) + args({"--sim"}));
    ASSERT_EQ(run.exitCode, 4) << describe(run);
    // The server's error has to reach the user with its cause, here the name of the missing table.
    EXPECT_TRUE(run.err.contains(QStringLiteral("COLETAPRECO"))) << describe(run);
    // The template copy made before the server call stays, as on the screen; no table is listed.
    EXPECT_EQ(entries(folder), QStringList{QStringLiteral("U400.dbf")});
    EXPECT_FALSE(run.out.contains(QStringLiteral("Resumo")));
}
