#pragma once

#include <QString>
#include <QStringList>
#include <optional>

namespace xpl {

// One selection of the command line: everything ("todas"/"todos"), or a list of codes. An
// empty list is what the screen has when "Lista" is chosen and nothing picked.
struct CodeSelection
{
    bool all = true;
    QStringList codes;
};

// What the headless export was asked to do, as given on the command line.
struct ExportOptions
{
    bool help = false;
    bool version = false;          // --version
    QString settingsPath;          // --settings; empty: XPL_HOST_SETTINGS or the default
    std::optional<QString> folder; // --diretorio; absent: the folder remembered for the screen
    // The validity dates as the date edits would hold them: --data-inicial / --data-final as
    // typed (checked later, like the date edit), or from --semanas INI FIM [--ano AAAA] the
    // first day of the initial week and the last day of the final week of the year.
    QString initialDate;
    QString finalDate;
    CodeSelection regions;       // --regioes
    CodeSelection buyers;        // --compradores
    CodeSelection priceLists;    // --listas
    bool copyToBranches = false; // --copiar-filiais
    bool confirm = false;        // --sim: answers the confirmation question with Yes
    int attemptSeries = 1;       // --tentativas: series of download attempts before giving up
    bool quiet = false;          // --quiet: no progress and no summary; errors and warnings only
    QString summaryJsonPath;     // --resumo-json: where the machine-readable summary goes
    bool echoAnswers = false;    // --mostrar-respostas: also echo the confirmation answered by --sim
};

// Reads the arguments (without the program name). Throws HostError with a Portuguese text that
// names the offending option for unknown options, missing or malformed values, week numbers
// outside the year and dates given together with weeks. Dates are kept as text: their check
// belongs to the export's own checks, in their order.
ExportOptions parseExportOptions(const QStringList &arguments);

// Where --resumo-json asks the summary to go (absolute), read from the arguments alone, so that a
// run whose options parseExportOptions refuses still leaves its summary; empty when not given.
QString summaryPathIn(const QStringList &arguments);

// The text of --help.
QString exportUsage();

} // namespace xpl
