/*
 * Turns the record of one headless run into a JSON document and stores it at a given path.
 * writeRunSummary takes its bytes from runSummaryJson, which asks outcomeName for the one-word
 * result. That word comes from the exit code when the run holds no export result, and otherwise
 * from the result's stored failure and outcome. Nothing is kept between calls, so the document
 * reflects the summary and exit code exactly as passed in.
 */
#include "cli/runsummary.h"

#include "cli/exitcode.h"
#include "cli/interruption.h"

#include "platform/core/hosterror.h"
#include "platform/core/installpaths.h"
#include "platform/dbf/posixfile.h"

#include <QDir>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

namespace xpl {

namespace {

// Stable names a monitoring script can match on.
QString outcomeName(const RunSummary &summary, int exitCode)
{
    if (!summary.result) {
        // The command did not run: refused options or codes, or a failure before it.
        switch (exitCode) {
        case toInt(ExitCode::InvalidInput):
            return QStringLiteral("entrada_invalida");
        // 128 plus the signal number: 128 + 2 for SIGINT, 128 + 15 for SIGTERM, the same sum as
        // Interrupted::exitCode().
        case 130:
        case 143:
            return QStringLiteral("interrompido");
        default:
            return QStringLiteral("falha");
        }
    }
    // Rethrowing is how the stored failure's type is learnt. This comes before the switch because
    // no outcome there stands for an interruption; any other exception is swallowed and the
    // outcome decides the name.
    try {
        summary.result->rethrowFailure();
    } catch (const Interrupted &) {
        return QStringLiteral("interrompido");
    } catch (...) {
    }
    switch (summary.result->outcome) {
    case ExportOutcome::Exported:
        return QStringLiteral("exportado");
    case ExportOutcome::ExportedWithRejections:
        return QStringLiteral("exportado_com_rejeicoes");
    case ExportOutcome::NothingToExport:
        return QStringLiteral("nada_a_exportar");
    case ExportOutcome::Declined:
        return QStringLiteral("nao_confirmado");
    case ExportOutcome::InputRejected:
        return QStringLiteral("entrada_invalida");
    case ExportOutcome::Failed:
        return QStringLiteral("falha");
    }
    // Reached only by a value outside the cases above. Without a default label, the compiler can
    // warn when a new outcome has no name here.
    return QStringLiteral("falha");
}

} // namespace

// The end time is taken on entry, so call this once the run is over. A start at 10:00:00.000 and a
// call at 10:00:02.500 give a duracaoMs of 2500.
QByteArray runSummaryJson(const RunSummary &summary, int exitCode)
{
    const QDateTime ended = QDateTime::currentDateTime();
    // QJsonObject sorts its keys, so the order of the inserts does not show in the output.
    QJsonObject json;
    json.insert(QStringLiteral("programa"), QStringLiteral("xplexport"));
    json.insert(QStringLiteral("versao"), QStringLiteral(XPL_VERSION));
    json.insert(QStringLiteral("inicio"), summary.started.toString(Qt::ISODateWithMs));
    json.insert(QStringLiteral("fim"), ended.toString(Qt::ISODateWithMs));
    json.insert(QStringLiteral("duracaoMs"), summary.started.msecsTo(ended));
    json.insert(QStringLiteral("codigoSaida"), exitCode);
    json.insert(QStringLiteral("resultado"), outcomeName(summary, exitCode));
    json.insert(QStringLiteral("servidor"), summary.server);
    json.insert(QStringLiteral("usuario"), summary.user);
    json.insert(QStringLiteral("diretorio"), QDir::toNativeSeparators(summary.folder));

    // Declared outside the branch so that both keys are written even without a result, as empty
    // arrays.
    QJsonArray tables;
    QJsonArray rejected;
    if (const std::optional<ExportResult> &result = summary.result) {
        json.insert(QStringLiteral("chaveMensagem"), result->messageKey);
        json.insert(QStringLiteral("mensagem"), result->message);
        json.insert(QStringLiteral("modo"),
                    result->regional ? QStringLiteral("regional") : QStringLiteral("direto"));
        json.insert(QStringLiteral("arquivoConfiguracao"), result->configurationWritten);
        json.insert(QStringLiteral("duracaoExportacaoMs"), result->durationMs);
        for (const WrittenTable &table : result->tables)
            tables.append(QJsonObject{{QStringLiteral("caminho"), QDir::toNativeSeparators(table.path)},
                                      {QStringLiteral("linhas"), table.rows}});
        for (const RejectedRow &row : result->rejectedRows)
            rejected.append(QJsonObject{{QStringLiteral("coleta"), row.collection},
                                        {QStringLiteral("produto"), row.product},
                                        {QStringLiteral("fornecedor"), row.supplier},
                                        {QStringLiteral("chaveMotivo"), row.reasonKey},
                                        {QStringLiteral("motivo"), row.reason}});
    } else {
        // Keeps this key present in both cases; the message, mode and export duration keys are
        // absent without a result.
        json.insert(QStringLiteral("arquivoConfiguracao"), false);
    }
    json.insert(QStringLiteral("tabelas"), tables);
    json.insert(QStringLiteral("linhasRejeitadas"), rejected);
    json.insert(QStringLiteral("erros"), QJsonArray::fromStringList(summary.errors));
    return QJsonDocument(json).toJson(QJsonDocument::Indented);
}

void writeRunSummary(const QString &path, const RunSummary &summary, int exitCode)
{
    // The exit code is fixed in the text before the write, so a failure thrown below cannot appear
    // in it.
    const int error = dbfio::writeFileDurably(path, runSummaryJson(summary, exitCode), 0644);
    if (error != 0)
        throw HostError(QStringLiteral("Não foi possível gravar o resumo %1 (--resumo-json): %2.")
                            .arg(QDir::toNativeSeparators(path), dbfio::systemReason(error)));
}

} // namespace xpl
