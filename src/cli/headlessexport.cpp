#include "cli/headlessexport.h"
#include "cli/interruption.h"

#include "cli/answeringdialogs.h"
#include "cli/codecheck.h"
#include "cli/exitcode.h"
#include "cli/exportoptions.h"
#include "cli/runsummary.h"
#include "cli/terminalscreen.h"
#include "engine/export/exportcommand.h"
#include "engine/exportcontext.h"
#include "engine/messagetable.h"
#include "engine/selection/pesquisalista.h"
#include "host/base/abort.h"
#include "host/base/dbgeral.h"
#include "host/base/environment.h"
#include "host/base/session.h"
#include "platform/core/hosterror.h"
#include "platform/core/installpaths.h"
#include "platform/core/programlog.h"
#include "platform/core/settings.h"
#include "platform/net/servercall.h"

#include <QDir>
#include <future>

namespace xpl {

namespace {

void writeLine(std::FILE *file, const QString &text)
{
    std::fprintf(file, "%s\n", text.toUtf8().constData());
    std::fflush(file);
}

// Standard error of one run: every text also goes into the run's summary.
struct ErrorOutput
{
    std::FILE *file;
    RunSummary &summary;

    void write(const QString &text) const
    {
        writeLine(file, text);
        summary.errors.append(text);
    }
};

// /dev/null for what --quiet leaves out; closed at the end of the run.
class NullOutput
{
public:
    NullOutput() : mFile(std::fopen("/dev/null", "w")) {}
    ~NullOutput()
    {
        if (mFile)
            std::fclose(mFile);
    }
    NullOutput(const NullOutput &) = delete;
    NullOutput &operator=(const NullOutput &) = delete;
    std::FILE *file() const { return mFile; }

private:
    std::FILE *mFile;
};

// Installs the dialog service for one run and puts the console service back afterwards.
class InstalledDialogs
{
public:
    explicit InstalledDialogs(DialogService &service) { DialogService::install(&service); }
    ~InstalledDialogs() { DialogService::install(nullptr); }
    InstalledDialogs(const InstalledDialogs &) = delete;
    InstalledDialogs &operator=(const InstalledDialogs &) = delete;
};

// Closes the general database however the run ends.
class OpenDatabase
{
public:
    explicit OpenDatabase(const DatabaseSettings &settings) { dtmDBGeral().open(settings); }
    ~OpenDatabase() { dtmDBGeral().close(); }
    OpenDatabase(const OpenDatabase &) = delete;
    OpenDatabase &operator=(const OpenDatabase &) = delete;
};

// The selection string for the codes: "T" for everything, else the key list the lookup makes.
QString selectionText(const CodeSelection &selection, const QString &allMarker)
{
    return selection.all ? allMarker : formatKeyList(selection.codes);
}

// Price-list numbers as the lookup keys hold them (no leading zeros).
QStringList priceListKeys(const QStringList &codes)
{
    QStringList keys;
    for (const QString &code : codes) {
        bool ok = false;
        const qint64 number = code.toLongLong(&ok);
        keys << (ok ? QString::number(number) : code);
    }
    return keys;
}

// The first activation of the screen: connects, then the general parameters and the remembered
// export folder.
QString loadScreenState(ExportContext &ctx)
{
    ctx.server().connect();
    return ctx.state().load(ctx.server());
}

// The tables written and the rejected rows with their error-list lines, the spacer left out.
void printSummary(const ExportResult &result, const TMessages &messages, std::FILE *out)
{
    writeLine(out, QStringLiteral("Resumo da exportação:"));
    if (result.tables.empty())
        writeLine(out, QStringLiteral("  Nenhuma tabela gravada."));
    for (const WrittenTable &table : result.tables)
        writeLine(
            out,
            QStringLiteral("  %1: %2 linha(s)").arg(QDir::toNativeSeparators(table.path)).arg(table.rows));
    writeLine(out, QStringLiteral("  Linhas rejeitadas: %1").arg(result.rejectedRows.size()));
    const QString collectionLabel = messages.Msg(QStringLiteral("Coleta"));
    for (const RejectedRow &row : result.rejectedRows)
        for (const QString &line : errorListLines(row, collectionLabel))
            if (!line.trimmed().isEmpty())
                writeLine(out, QStringLiteral("    ") + line);
}

// The exit code of a finished command, after its summary where there is something to tell.
int finish(const ExportResult &result, const TMessages &messages, std::FILE *out, const ErrorOutput &errors)
{
    switch (result.outcome) {
    case ExportOutcome::Exported:
    case ExportOutcome::ExportedWithRejections:
        printSummary(result, messages, out);
        writeLine(out, result.message);
        break;
    case ExportOutcome::Declined:
        errors.write(QStringLiteral("Nada foi exportado: a operação não foi confirmada. "
                                    "Use --sim para confirmar a exportação."));
        break;
    case ExportOutcome::NothingToExport:
    case ExportOutcome::InputRejected:
        // Shown through the dialog service already.
        break;
    case ExportOutcome::Failed:
        // An abort was shown through the dialog service already; any other failure is told here.
        try {
            result.rethrowFailure();
        } catch (const Interrupted &interrupted) {
            // SIGINT or SIGTERM: said here, and the signal's own exit code.
            errors.write(interrupted.text());
            if (!result.tables.empty() || !result.rejectedRows.empty())
                printSummary(result, messages, out);
            return interrupted.exitCode();
        } catch (const EAbort &) {
        } catch (const std::exception &error) {
            errors.write(exceptionText(error));
        } catch (...) {
            errors.write(QStringLiteral("A exportação falhou por um erro desconhecido."));
        }
        if (!result.tables.empty() || !result.rejectedRows.empty())
            printSummary(result, messages, out);
        break;
    }
    return toInt(exitCodeFor(result.outcome));
}

// Writes the run's summary where --resumo-json asked (nowhere when empty); the exit code after it.
int withSummary(const QString &path, const RunSummary &summary, int code, std::FILE *errors)
{
    if (path.isEmpty())
        return code;
    try {
        writeRunSummary(path, summary, code);
    } catch (const HostError &error) {
        // Monitoring reads the summary: without it the run counts as failed.
        writeLine(errors, error.text());
        if (code == toInt(ExitCode::Success))
            code = toInt(ExitCode::Failure);
    }
    return code;
}

int run(const ExportOptions &options, std::FILE *out, const ErrorOutput &errors, bool interactive,
        RunSummary &summary)
{
    HostSettings::load(SettingsFile::resolvePath(options.settingsPath, "XPL_HOST_SETTINGS",
                                                 QDir::homePath() + QStringLiteral("/.config/xpl/host.ini")));
    ProgramLogScope log(HostSettings::file(), QStringLiteral("xplexport"));
    OpenDatabase database(HostSettings::file().database());

    TMessages messages(exportaListaPrMessages());
    TerminalScreen::Inputs inputs;
    inputs.initialDate = options.initialDate;
    inputs.finalDate = options.finalDate;
    inputs.regionList = !options.regions.all;
    inputs.buyerList = !options.buyers.all;
    inputs.priceListList = !options.priceLists.all;
    inputs.copyToBranches = options.copyToBranches;
    TerminalScreen screen(inputs, out, interactive);

    AnsweringDialogs dialogs(messages.Msg(QStringLiteral("Conf")),
                             messages.Msg(QStringLiteral("Download_Failure")), options.confirm,
                             options.attemptSeries, errors.file, options.echoAnswers);
    dialogs.written = [&summary](const QString &text) { summary.errors.append(text); };
    dialogs.beforeOutput = [&screen] { screen.finishLine(); };
    InstalledDialogs installed(dialogs);

    ExportContext ctx(screen, messages);
    ctx.server().OnBeforeConnect = [](TNetConnection &connection) {
        PointAtAppServer(connection);
        connection.setSessionToken(WebSession());
    };
    summary.server = QStringLiteral("%1:%2").arg(WebURL()).arg(WebPort());
    summary.user = HostSettings::file().text(QStringLiteral("AppServer/User"));
    // The session ends with the run, however it ends; a direct export ends it as soon as its rows
    // are in, while the table is synced and closed and EXPORTA.CFG written.
    struct SignOutAtEnd
    {
        std::future<void> beside;
        ~SignOutAtEnd()
        {
            if (beside.valid())
                beside.wait();
            HostSession::signOut();
        }
    } signOutAtEnd;
    ctx.setAfterServerWork([&signOutAtEnd] { signOutAtEnd.beside = HostSession::signOutBeside(); });
    ctx.outputTable().setAfterInsert([&screen] { screen.advance(); });

    try {
        SignInService();
        const QString remembered = loadScreenState(ctx);
        screen.inputs().folder = options.folder.value_or(remembered);
        summary.folder = screen.inputs().folder;

        // Codes the database does not hold are refused before anything is written.
        const std::pair<CodeKind, const CodeSelection *> selections[] = {
            {CodeKind::Region, &options.regions},
            {CodeKind::Buyer, &options.buyers},
            {CodeKind::PriceList, &options.priceLists}};
        bool unknown = false;
        for (const auto &[kind, selection] : selections) {
            const QStringList missing = unknownCodes(kind, selection->codes);
            if (!missing.isEmpty()) {
                errors.write(unknownCodesText(kind, missing));
                unknown = true;
            }
        }
        if (unknown)
            return toInt(ExitCode::InvalidInput);

        ctx.selection().stRegiao = selectionText(options.regions, QStringLiteral("T"));
        ctx.selection().stComprador = selectionText(options.buyers, QStringLiteral("T"));
        ctx.selection().stLista =
            options.priceLists.all ? QString() : formatKeyList(priceListKeys(options.priceLists.codes));
    } catch (const EAbort &) {
        // Already shown through the dialog service.
        screen.finishLine();
        return toInt(ExitCode::Failure);
    } catch (const std::exception &error) {
        screen.finishLine();
        errors.write(exceptionText(error));
        return toInt(ExitCode::Failure);
    }

    summary.result = ExportCommand(ctx);
    screen.finishLine();
    // The folder as the export used it (a relative one is made absolute by the folder check).
    summary.folder = screen.inputs().folder;
    return finish(*summary.result, messages, out, errors);
}

} // namespace

int runHeadlessExport(const QStringList &arguments, std::FILE *out, std::FILE *errors, bool interactive)
{
    ExportOptions options;
    try {
        options = parseExportOptions(arguments);
    } catch (const HostError &error) {
        // A monitor must not read the previous run's summary as this one's.
        RunSummary summary;
        ErrorOutput{errors, summary}.write(error.text());
        return withSummary(summaryPathIn(arguments), summary, toInt(ExitCode::InvalidInput), errors);
    }
    if (options.help) {
        std::fputs(exportUsage().toUtf8().constData(), out);
        std::fflush(out);
        return toInt(ExitCode::Success);
    }
    if (options.version) {
        std::fprintf(out, "%s\n", programVersionLine().toUtf8().constData());
        std::fflush(out);
        return toInt(ExitCode::Success);
    }
    RunSummary summary;
    const ErrorOutput errorOutput{errors, summary};
    NullOutput quietOutput;
    std::FILE *progress = options.quiet && quietOutput.file() ? quietOutput.file() : out;
    int code = toInt(ExitCode::Failure);
    try {
        code = run(options, progress, errorOutput, interactive && !options.quiet, summary);
    } catch (const EAbort &) {
        code = toInt(ExitCode::Failure);
    } catch (const std::exception &error) {
        // Settings or database: nothing was shown yet.
        errorOutput.write(exceptionText(error));
        code = toInt(ExitCode::Failure);
    }
    return withSummary(options.summaryJsonPath, summary, code, errors);
}

} // namespace xpl
