/*
 * Turns the command line into ExportOptions in two stages. parseExportOptions first walks the
 * arguments in order, a repeated value replacing the earlier one, and then, with the whole line
 * read, checks the options that depend on each other and converts weeks to dates. Bad input ends
 * in refuse, which throws, so the caller gets a complete result or none. summaryPathIn walks the
 * same arguments separately and without refusing, for the runs whose parsing failed. Both rely on
 * ArgumentReader to tell options from values.
 */
#include "cli/exportoptions.h"

#include "host/base/weekcalendar.h"
#include "platform/core/formatsettings.h"
#include "platform/core/hosterror.h"

#include <QDate>
#include <QFileInfo>

namespace xpl {

namespace {

// Since this does not return, the code after a failed test can rely on the tested condition.
// runHeadlessExport catches the HostError and ends with the InvalidInput code.
[[noreturn]] void refuse(const QString &text)
{
    throw HostError(text + QStringLiteral("\nUse --help para ver as opções."));
}

// Walks the arguments; an option's value is the next argument or follows '='.
class ArgumentReader
{
public:
    explicit ArgumentReader(const QStringList &arguments) : mArguments(arguments) {}

    bool atEnd() const { return mIndex >= mArguments.size(); }

    // The next option name; its inline value ("--x=v") is kept for value().
    QString nextOption()
    {
        // The caller tests atEnd first; the index is not checked here.
        QString argument = mArguments.at(mIndex++);
        // Drops an inline value that nobody fetched, so it cannot be handed to the next option.
        // summaryPathIn depends on this, as it passes over switches without looking at their
        // values.
        mInline.reset();
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        // The split is at the first '=', so "--diretorio=/a=b" gives the value "/a=b". Short names
        // are not split: "-q=x" stays whole and is refused as unknown.
        if (argument.startsWith(QLatin1String("--")) && equals > 0) {
            mInline = argument.mid(equals + 1);
            argument.truncate(equals);
        }
        mOption = argument;
        return argument;
    }

    // Hands out the inline value once and then goes on with the arguments, so "--semanas=1 ultima"
    // reads the same as "--semanas 1 ultima". The next argument is taken whatever it looks like,
    // even when it begins with dashes.
    QString value(const char *valueName)
    {
        if (mInline) {
            QString text = *mInline;
            mInline.reset();
            return text;
        }
        if (atEnd())
            refuse(QStringLiteral("A opção %1 exige um valor (%2).").arg(mOption, QLatin1String(valueName)));
        return mArguments.at(mIndex++);
    }

    // A switch takes no value.
    void noValue()
    {
        // Catches "--sim=x". In "--sim x" the x is read as the next option instead and refused
        // there as unknown.
        if (mInline)
            refuse(QStringLiteral("A opção %1 não aceita valor.").arg(mOption));
    }

    const QString &option() const { return mOption; }

    // Whether value() has one to give.
    bool hasValue() const { return mInline.has_value() || !atEnd(); }

private:
    // A reference, so the list must outlive the reader.
    const QStringList &mArguments;
    qsizetype mIndex = 0;
    QString mOption;
    std::optional<QString> mInline;
};

// Both bounds are accepted values. Empty text, stray characters and numbers too large for an int
// all leave ok false and are refused like a number out of range.
int number(const ArgumentReader &reader, const QString &text, const char *what, int lowest, int highest)
{
    bool ok = false;
    const int value = text.trimmed().toInt(&ok);
    if (!ok || value < lowest || value > highest)
        refuse(QStringLiteral("Valor inválido para %1: '%2' (%3 de %4 a %5).")
                   .arg(reader.option(), text, QString::fromUtf8(what))
                   .arg(lowest)
                   .arg(highest));
    return value;
}

// A week of --semanas: a number from 1 to 53, or "ultima" for the last week of the year the run
// uses (52 or 53), so a scheduled line covers the whole year in every year.
constexpr int kLastWeek = -1;

// Returns kLastWeek unresolved, because --ano may come later on the line and the number of weeks
// is not known yet. For the same reason 53 passes here and is tested against the year in
// parseExportOptions.
int week(const ArgumentReader &reader, const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("ultima"), Qt::CaseInsensitive) == 0 ||
        trimmed.compare(QStringLiteral("última"), Qt::CaseInsensitive) == 0)
        return kLastWeek;
    bool ok = false;
    const int value = trimmed.toInt(&ok);
    // A typed -1 is refused here, so it cannot be mistaken for kLastWeek.
    if (!ok || value < 1 || value > 53)
        refuse(QStringLiteral("Valor inválido para %1: '%2' (semana de 1 a 53 ou \"ultima\").")
                   .arg(reader.option(), text));
    return value;
}

// "todas"/"todos" (any letter case) selects everything; otherwise codes separated by commas.
CodeSelection selection(const QString &text)
{
    // Starts with all set, so the early return below means everything.
    CodeSelection result;
    const QString trimmed = text.trimmed();
    if (trimmed.compare(QLatin1String("todas"), Qt::CaseInsensitive) == 0 ||
        trimmed.compare(QLatin1String("todos"), Qt::CaseInsensitive) == 0)
        return result;
    result.all = false;
    // "10, 20,,10" gives 10 and 20. Text without a code, such as "" or ",", gives an empty list
    // with all false, which is not the same as everything. Codes are compared as text, so "7" and
    // "07" both stay.
    for (const QString &part : trimmed.split(QLatin1Char(','))) {
        const QString code = part.trimmed();
        if (!code.isEmpty() && !result.codes.contains(code))
            result.codes << code;
    }
    return result;
}

} // namespace

ExportOptions parseExportOptions(const QStringList &arguments)
{
    ExportOptions options;
    // Left empty until the option is seen, so the checks after the loop can tell an absent option
    // from a given one.
    std::optional<int> initialWeek;
    std::optional<int> finalWeek;
    std::optional<int> year;
    // Kept apart from the date texts because a date may be given as an empty value and still
    // counts as given.
    bool datesGiven = false;

    ArgumentReader reader(arguments);
    while (!reader.atEnd()) {
        const QString option = reader.nextOption();
        if (option == QLatin1String("--help") || option == QLatin1String("-h") ||
            option == QLatin1String("--ajuda")) {
            reader.noValue();
            options.help = true;
        } else if (option == QLatin1String("--version") || option == QLatin1String("-v")) {
            reader.noValue();
            options.version = true;
        } else if (option == QLatin1String("--settings")) {
            options.settingsPath = reader.value("arquivo");
        } else if (option == QLatin1String("--diretorio")) {
            options.folder = reader.value("pasta");
        } else if (option == QLatin1String("--data-inicial")) {
            options.initialDate = reader.value("dd/mm/aaaa");
            datesGiven = true;
        } else if (option == QLatin1String("--data-final")) {
            options.finalDate = reader.value("dd/mm/aaaa");
            datesGiven = true;
        } else if (option == QLatin1String("--semanas")) {
            // Both weeks are read in this branch or refuse throws, so finalWeek is set whenever
            // initialWeek is. The code after the loop relies on that.
            initialWeek = week(reader, reader.value("semana inicial"));
            finalWeek = week(reader, reader.value("semana final"));
        } else if (option == QLatin1String("--ano")) {
            year = number(reader, reader.value("aaaa"), "ano", 1900, 9999);
        } else if (option == QLatin1String("--regioes")) {
            options.regions = selection(reader.value("todas|códigos"));
        } else if (option == QLatin1String("--compradores")) {
            options.buyers = selection(reader.value("todos|códigos"));
        } else if (option == QLatin1String("--listas")) {
            options.priceLists = selection(reader.value("todas|números"));
        } else if (option == QLatin1String("--copiar-filiais")) {
            reader.noValue();
            options.copyToBranches = true;
        } else if (option == QLatin1String("--sim")) {
            reader.noValue();
            options.confirm = true;
        } else if (option == QLatin1String("--quiet") || option == QLatin1String("-q") ||
                   option == QLatin1String("--silencioso")) {
            reader.noValue();
            options.quiet = true;
        } else if (option == QLatin1String("--resumo-json")) {
            options.summaryJsonPath = reader.value("arquivo");
            // An empty path means to the rest of the run that no summary was asked for, so it
            // cannot be accepted as a file name.
            if (options.summaryJsonPath.isEmpty())
                refuse(QStringLiteral("A opção --resumo-json exige o nome de um arquivo."));
            // Taken from the caller's folder: the export changes the current folder later.
            options.summaryJsonPath = QFileInfo(options.summaryJsonPath).absoluteFilePath();
        } else if (option == QLatin1String("--mostrar-respostas")) {
            reader.noValue();
            options.echoAnswers = true;
        } else if (option == QLatin1String("--tentativas")) {
            options.attemptSeries = number(reader, reader.value("n"), "número de séries", 1, 100);
        } else {
            refuse(QStringLiteral("Opção desconhecida: '%1'.").arg(option));
        }
    }
    // Skips only the checks between options. The loop has already refused malformed ones, so
    // "--help --foo" still fails.
    if (options.help || options.version)
        return options;

    if (year && !initialWeek)
        refuse(QStringLiteral("A opção --ano só vale com --semanas."));
    if (initialWeek) {
        // Tested after the loop so that the order of the options on the line does not matter. Past
        // this point the weeks may fill the date fields without overwriting typed dates.
        if (datesGiven)
            refuse(QStringLiteral("Informe o período de validade por datas ou por semanas, não pelos dois."));
        const int weekYear = year.value_or(QDate::currentDate().year());
        const int weeks = WeeksInYear(weekYear);
        // Goes through pointers to change the two optionals in place: the last week becomes 52 or
        // 53 before the range test and the conversion below.
        for (std::optional<int> *given : {&initialWeek, &finalWeek}) {
            if (**given == kLastWeek)
                *given = weeks;
            // Catches week 53 in a year of 52 weeks, which week() let through.
            if (**given > weeks)
                refuse(QStringLiteral("A semana %1 não existe em %2, que tem %3 semanas.")
                           .arg(**given)
                           .arg(weekYear)
                           .arg(weeks));
        }
        // Weeks end up as text in the current date format, so later checks treat them like typed
        // dates.
        const FormatSettings &format = FormatSettings::current();
        options.initialDate = format.formatDate(DataSemana(*initialWeek, QStringLiteral("I"), weekYear));
        options.finalDate = format.formatDate(DataSemana(*finalWeek, QStringLiteral("F"), weekYear));
    }
    return options;
}

QString summaryPathIn(const QStringList &arguments)
{
    // The options that take values, with how many, so that a value is never read as an option.
    static const std::pair<const char *, int> valued[] = {
        {"--settings", 1}, {"--diretorio", 1},  {"--data-inicial", 1}, {"--data-final", 1},
        {"--semanas", 2},  {"--ano", 1},        {"--regioes", 1},      {"--compradores", 1},
        {"--listas", 1},   {"--tentativas", 1}, {"--resumo-json", 1}};
    QString path;
    ArgumentReader reader(arguments);
    while (!reader.atEnd()) {
        const QString option = reader.nextOption();
        int count = 0;
        // Switches and unknown names keep a count of 0, so the walk simply goes on to the next
        // argument.
        for (const auto &[name, values] : valued)
            if (option == QLatin1String(name))
                count = values;
        // hasValue keeps value() from refusing when the line ends early, since this runs while a
        // refusal is already being reported.
        for (int i = 0; i < count && reader.hasValue(); ++i) {
            const QString value = reader.value("");
            // The last --resumo-json wins, as in the parser; an empty value clears the path and no
            // summary is written.
            if (option == QLatin1String("--resumo-json"))
                path = value.isEmpty() ? QString() : QFileInfo(value).absoluteFilePath();
        }
    }
    return path;
}

// Written by hand, so option names, defaults and ranges have to be kept in step with
// parseExportOptions, and codes 0 to 4 with ExitCode. The text ends with its own line feed because
// the caller prints it without adding one.
QString exportUsage()
{
    return QStringLiteral(
        "Uso: xplexport [opções]\n"
        "\n"
        "Exportação da Lista de Preços sem janela, para execuções agendadas. Faz a mesma\n"
        "exportação da tela XPL04810: as mesmas verificações, a mesma cópia da tabela modelo\n"
        "U400.dbf, o modo direto ou regional conforme o parâmetro IDSISDOS e a mesma lista de\n"
        "erros. Usa o arquivo de configuração do cliente, como a tela.\n"
        "\n"
        "Opções:\n"
        "  --diretorio PASTA          Diretório destino (padrão: o último usado na tela).\n"
        "  --data-inicial DD/MM/AAAA  Data de validade inicial.\n"
        "  --data-final DD/MM/AAAA    Data de validade final.\n"
        "  --semanas INI FIM          Período pelas semanas do ano (1 a 53), em vez das datas:\n"
        "                             do primeiro dia da semana INI ao último dia da semana FIM;\n"
        "                             \"ultima\" é a última semana do ano (52 ou 53), por exemplo\n"
        "                             --semanas 1 ultima para o ano inteiro em qualquer ano.\n"
        "  --ano AAAA                 Ano das semanas (padrão: o ano corrente).\n"
        "  --regioes todas|CÓDIGOS    Regiões: todas (padrão) ou códigos separados por vírgula.\n"
        "  --compradores todos|CÓDIGOS Compradores: todos (padrão) ou códigos separados por vírgula.\n"
        "  --listas todas|NÚMEROS     Listas de preços: todas (padrão) ou números separados por vírgula.\n"
        "  --copiar-filiais           Copiar Lista de Preços para as Unidades (exportação regional).\n"
        "  --sim                      Responde Sim à pergunta \"Confirma operação?\"; sem ela nada é "
        "exportado.\n"
        "  --tentativas N             Séries de tentativas de download FTP antes de desistir (padrão 1).\n"
        "  -q, --quiet, --silencioso  Sem progresso nem resumo: só erros e avisos, na saída de erros\n"
        "                             (para o cron e os temporizadores).\n"
        "  --resumo-json ARQUIVO      Grava ao fim um resumo legível por máquina (JSON): resultado,\n"
        "                             código de saída, tabelas com linhas, linhas rejeitadas com o\n"
        "                             motivo, duração, servidor, usuário. Gravado em toda execução.\n"
        "  --mostrar-respostas        Mostra também a resposta dada pelo --sim à pergunta de confirmação.\n"
        "  --settings ARQUIVO         Arquivo de configuração do cliente (padrão: XPL_HOST_SETTINGS\n"
        "                             ou ~/.config/xpl/host.ini).\n"
        "  -h, --help, --ajuda        Mostra esta ajuda.\n"
        "  -v, --version              Mostra a versão.\n"
        "\n"
        "Códigos de saída:\n"
        "  0  exportação realizada com sucesso\n"
        "  1  exportação concluída com erros (linhas rejeitadas listadas no resumo)\n"
        "  2  não há dados a serem exportados\n"
        "  3  entrada inválida (opção, data, semana, diretório, código inexistente, sem --sim)\n"
        "  4  falha (configuração, servidor de aplicação, banco de dados, arquivo, transferência,\n"
        "     outra exportação gravando no mesmo diretório, tabela modelo inutilizável)\n"
        "  130, 143  interrompida por SIGINT ou SIGTERM (a tabela fica válida, sem EXPORTA.CFG)\n"
        "\n"
        "Entra no servidor de aplicação como o usuário de serviço [AppServer] User, com a senha de\n"
        "XPL_SERVICE_PASSWORD ou, sem ela, de [AppServer] Password (arquivo com permissão 600).\n"
        "\n"
        "Mensagens de erro vão para a saída de erros; o progresso e o resumo, para a saída padrão.\n");
}

} // namespace xpl
