// The command line of the headless export: options, selections, week numbers and the texts of
// the refusals.
#include "cli/exportoptions.h"
#include "platform/core/hosterror.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Decodes each literal as UTF-8, so accented words such as "última" reach the parser intact. The
// list holds only what follows the program name: a stray first word is refused as an unknown
// option.
QStringList args(std::initializer_list<const char *> texts)
{
    QStringList list;
    for (const char *text : texts)
        list << QString::fromUtf8(text);
    return list;
}

} // namespace

// An empty argument list is valid and yields the defaults. A folder that was not given stays an
// empty optional, distinct from an empty text, while missing dates are empty strings.
TEST(ExportOptions, NothingGivenMeansEverythingAndNoConfirmation)
{
    const ExportOptions o = parseExportOptions({});
    EXPECT_FALSE(o.help);
    EXPECT_FALSE(o.folder.has_value());
    EXPECT_TRUE(o.initialDate.isEmpty());
    EXPECT_TRUE(o.finalDate.isEmpty());
    EXPECT_TRUE(o.regions.all);
    EXPECT_TRUE(o.buyers.all);
    EXPECT_TRUE(o.priceLists.all);
    EXPECT_FALSE(o.copyToBranches);
    EXPECT_FALSE(o.confirm);
    EXPECT_EQ(o.attemptSeries, 1);
}

// Both spellings must give the same result, so the two lists have to carry the same options and
// values; the expectations below are shared. A new option belongs in both.
TEST(ExportOptions, EveryOptionInBothSpellings)
{
    for (bool inlineValues : {false, true}) {
        const QStringList list =
            inlineValues
                ? args({"--diretorio=/tmp/x y", "--data-inicial=01/12/2026", "--data-final=32/12/2026",
                        "--regioes=SUD, SUL,SUD", "--compradores=TODOS", "--listas=8,10", "--copiar-filiais",
                        "--sim", "--tentativas=3", "--settings=/etc/h.ini"})
                : args({"--diretorio", "/tmp/x y", "--data-inicial", "01/12/2026", "--data-final",
                        "32/12/2026", "--regioes", "SUD, SUL,SUD", "--compradores", "TODOS", "--listas",
                        "8,10", "--copiar-filiais", "--sim", "--tentativas", "3", "--settings",
                        "/etc/h.ini"});
        const ExportOptions o = parseExportOptions(list);
        // With value_or a missing folder shows up as a failed comparison instead of a read from an
        // empty optional.
        EXPECT_EQ(o.folder.value_or(QString()), QStringLiteral("/tmp/x y"));
        EXPECT_EQ(o.initialDate, QStringLiteral("01/12/2026"));
        // Kept as typed: the export's own date check reports it, in its order.
        EXPECT_EQ(o.finalDate, QStringLiteral("32/12/2026"));
        EXPECT_FALSE(o.regions.all);
        // The value is split at commas, blanks around each code are trimmed and repeats are
        // dropped in order of first appearance: "SUD, SUL,SUD" gives SUD, SUL.
        EXPECT_EQ(o.regions.codes, QStringList({QStringLiteral("SUD"), QStringLiteral("SUL")}));
        EXPECT_TRUE(o.buyers.all);
        EXPECT_EQ(o.priceLists.codes, QStringList({QStringLiteral("8"), QStringLiteral("10")}));
        EXPECT_TRUE(o.copyToBranches);
        EXPECT_TRUE(o.confirm);
        EXPECT_EQ(o.attemptSeries, 3);
        EXPECT_EQ(o.settingsPath, QStringLiteral("/etc/h.ini"));
    }
}

// An empty value still counts as given, so it turns off "all" and selects nothing. The pieces of "
// , " are blank after trimming and are dropped rather than kept as empty codes.
TEST(ExportOptions, AnEmptyListIsListWithNothingPicked)
{
    const ExportOptions o = parseExportOptions(args({"--regioes", "", "--listas", " , "}));
    EXPECT_FALSE(o.regions.all);
    EXPECT_TRUE(o.regions.codes.isEmpty());
    EXPECT_FALSE(o.priceLists.all);
    EXPECT_TRUE(o.priceLists.codes.isEmpty());
}

TEST(ExportOptions, HelpInEverySpelling)
{
    for (const char *spelling : {"--help", "-h", "--ajuda"})
        EXPECT_TRUE(parseExportOptions(args({spelling})).help) << spelling;
    EXPECT_TRUE(exportUsage().contains(QStringLiteral("Códigos de saída")));
}

struct WeekCase
{
    const char *first;
    const char *last;
    const char *year;
    const char *initialDate;
    const char *finalDate;
};

// 2026 has 52 Sunday-to-Saturday weeks (1 January is a Thursday, so 1 to 3 January join the
// first full week), 2020 has 53; week 1 starts on 1 January and the last week ends on 31 December.
const WeekCase weekCases[] = {
    {"49", "52", "2026", "06/12/2026", "31/12/2026"},
    {"1", "1", "2026", "01/01/2026", "10/01/2026"},
    {"53", "53", "2020", "27/12/2020", "31/12/2020"},
    // A reversed period stays reversed: the export's date check refuses it.
    {"10", "9", "2026", "08/03/2026", "07/03/2026"},
    // "ultima": the year's last week, 52 or 53, so one line covers every year whole.
    {"1", "ultima", "2026", "01/01/2026", "31/12/2026"},
    {"1", "ultima", "2020", "01/01/2020", "31/12/2020"},
    {"ULTIMA", "última", "2020", "27/12/2020", "31/12/2020"},
    {"52", "Última", "2026", "27/12/2026", "31/12/2026"},
};

// Week 1 of 2026 runs to Saturday 10 January, so week 2 starts on the 11th and week 49 starts 47
// weeks later, on 6 December. In 2020 the four days from 1 to 4 January form week 1 on their own,
// which is how that year reaches 53.
TEST(ExportOptions, WeeksBecomeTheirFirstAndLastDays)
{
    for (const WeekCase &c : weekCases) {
        const ExportOptions o = parseExportOptions(args({"--semanas", c.first, c.last, "--ano", c.year}));
        // Compared as std::string, which checks the characters against the table's C string and
        // prints readable text on failure.
        EXPECT_EQ(o.initialDate.toStdString(), c.initialDate) << c.first << "-" << c.last << "/" << c.year;
        EXPECT_EQ(o.finalDate.toStdString(), c.finalDate) << c.first << "-" << c.last << "/" << c.year;
    }
}

TEST(ExportOptions, WeeksWithoutYearTakeTheCurrentYear)
{
    const ExportOptions o = parseExportOptions(args({"--semanas", "1", "1"}));
    // Week 1 starts on 1 January in any year, so only the year depends on the clock.
    EXPECT_EQ(o.initialDate, QStringLiteral("01/01/%1").arg(QDate::currentDate().year()));
}

struct RefusalCase
{
    // An initializer_list does not own its elements. Written as nested braces in the static table,
    // their arrays live as long as the table; assigning this member from a temporary list would
    // leave it dangling.
    std::initializer_list<const char *> arguments;
    const char *text;
};

// Each text is only the first part of the message; the test appends the closing hint about --help.
// A week is checked twice: 54 or 0 is out of range for any year, while 53 passes the range and is
// refused only because 2026 ends at 52.
const RefusalCase refusalCases[] = {
    {{"--bogus"}, "Opção desconhecida: '--bogus'."},
    {{"export"}, "Opção desconhecida: 'export'."},
    {{"--diretorio"}, "A opção --diretorio exige um valor (pasta)."},
    {{"--semanas", "49"}, "A opção --semanas exige um valor (semana final)."},
    {{"--semanas", "x", "50"}, "Valor inválido para --semanas: 'x' (semana de 1 a 53 ou \"ultima\")."},
    {{"--semanas", "0", "50"}, "Valor inválido para --semanas: '0' (semana de 1 a 53 ou \"ultima\")."},
    {{"--semanas", "1", "ultimo"},
     "Valor inválido para --semanas: 'ultimo' (semana de 1 a 53 ou \"ultima\")."},
    {{"--semanas", "49", "53", "--ano", "2026"}, "A semana 53 não existe em 2026, que tem 52 semanas."},
    {{"--semanas", "1", "2", "--ano", "20x6"}, "Valor inválido para --ano: '20x6' (ano de 1900 a 9999)."},
    {{"--ano", "2026"}, "A opção --ano só vale com --semanas."},
    {{"--semanas", "1", "2", "--data-final", "01/01/2026"},
     "Informe o período de validade por datas ou por semanas, não pelos dois."},
    {{"--tentativas", "0"}, "Valor inválido para --tentativas: '0' (número de séries de 1 a 100)."},
    {{"--sim=1"}, "A opção --sim não aceita valor."},
};

TEST(ExportOptions, RefusalsNameWhatIsWrong)
{
    for (const RefusalCase &c : refusalCases) {
        QStringList list;
        for (const char *text : c.arguments)
            list << QString::fromUtf8(text);
        try {
            parseExportOptions(list);
            // A wrongly accepted case is recorded without ending the test, so the remaining cases
            // still run.
            ADD_FAILURE() << "accepted: " << list.join(QLatin1Char(' ')).toStdString();
        } catch (const HostError &error) {
            EXPECT_EQ(error.text().toStdString(), std::string(c.text) + "\nUse --help para ver as opções.");
        }
    }
}

// A run whose options are refused still writes its summary: the path is found in the arguments
// alone, never taking another option's value for it.
TEST(ExportOptions, TheSummaryPathIsFoundWhateverElseIsWrong)
{
    const QString cwd = QDir::currentPath();
    // The search must know how many values each option takes. In the third case --semanas swallows
    // two words, the first --resumo-json and "x", so the path comes from the second --resumo-json.
    // In the fourth, --resumo-json is itself the value of --diretorio, leaving no path.
    const struct
    {
        std::initializer_list<const char *> arguments;
        QString path;
    } cases[] = {
        {{"--bogus", "--resumo-json", "r.json"}, cwd + QStringLiteral("/r.json")},
        {{"--semanas", "1", "54", "--resumo-json=/tmp/r.json"}, QStringLiteral("/tmp/r.json")},
        {{"--semanas", "--resumo-json", "x", "--resumo-json", "/a/b.json"}, QStringLiteral("/a/b.json")},
        {{"--diretorio", "--resumo-json"}, QString()},
        {{"--resumo-json"}, QString()},
        {{"--resumo-json", ""}, QString()},
        {{"--sim"}, QString()},
    };
    for (const auto &c : cases) {
        QStringList list;
        for (const char *text : c.arguments)
            list << QString::fromUtf8(text);
        // Qt treats a null and an empty QString as equal, so the QString() cases accept either as
        // "no path".
        EXPECT_EQ(summaryPathIn(list), c.path) << list.join(QLatin1Char(' ')).toStdString();
    }
}

// Every scheduled example that ships (crontab line, systemd unit, manual page, documentation)
// exports the whole current year in a year of 52 weeks and in one of 53: no fixed week that a
// year lacks, no fixed year.
TEST(ExportOptions, ShippedSchedulerLinesCoverEveryYearWhole)
{
    const char *files[] = {"packaging/cron/xplexport.cron", "packaging/systemd/xplexport.service",
                           "docs/man/xplexport.h2m", "docs/headless-export.md"};
    for (const char *name : files) {
        QFile file(QStringLiteral(XPL_SOURCE_DIR "/") + QLatin1String(name));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly)) << name;
        // Logical lines: shell and troff continuations joined, troff's escaped dashes plain.
        QString text = QString::fromUtf8(file.readAll());
        // The dashes are made plain first, since an escaped "\-\-semanas" would slip past the
        // filter below. Then a backslash, or troff's "\e", before a line end becomes a blank, so
        // that a command spread over several lines is seen as one.
        text.replace(QStringLiteral("\\-"), QStringLiteral("-"));
        text.replace(QRegularExpression(QStringLiteral("\\\\e?\n")), QStringLiteral(" "));
        // Counts the lines found, so a file whose example was removed or reworded fails instead of
        // passing with nothing checked.
        int lines = 0;
        for (const QString &line : text.split(QLatin1Char('\n'))) {
            if (!line.contains(QLatin1String("flock")) || !line.contains(QLatin1String("--semanas")))
                continue;
            ++lines;
            QStringList words = line.split(QLatin1Char(' '), Qt::SkipEmptyParts);
            // The pattern must match a whole word, so the command is found with or without its
            // folder, but a word that merely contains its name, such as a lock file's, is not.
            const qsizetype command = words.indexOf(QRegularExpression(QStringLiteral("(.*/)?xplexport")));
            ASSERT_GE(command, 0) << name << ": " << line.toStdString();
            // Everything after the command goes to the parser, split at blanks with no regard for
            // quotes. A redirection or other trailing word in an example would therefore be
            // refused and fail the test.
            words = words.mid(command + 1);
            EXPECT_FALSE(words.contains(QStringLiteral("--ano"))) << name << ": " << line.toStdString();
            for (const char *year : {"2026", "2020"}) {
                // The year is appended to stand in for the current one. A fixed "1 52" would end
                // on 26/12 in 2020, and "1 53" would be refused for 2026; only an end that follows
                // the year passes both.
                const ExportOptions o = parseExportOptions(words + args({"--ano", year}));
                EXPECT_EQ(o.initialDate, QStringLiteral("01/01/") + QLatin1String(year)) << name;
                EXPECT_EQ(o.finalDate, QStringLiteral("31/12/") + QLatin1String(year)) << name;
                EXPECT_TRUE(o.confirm) << name;
                EXPECT_TRUE(o.quiet) << name;
                EXPECT_FALSE(o.summaryJsonPath.isEmpty()) << name;
            }
        }
        EXPECT_GE(lines, 1) << name << " has no scheduled line";
    }
}
