#pragma once

#include "engine/exportresult.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <optional>

namespace xpl {

// What one run of the headless command did, for monitoring: the export command's result when it
// ran, the texts the run wrote to standard error, and where it ran. Written as JSON by
// --resumo-json.
struct RunSummary
{
    QDateTime started = QDateTime::currentDateTime();
    QString server;     // host:port of the application server
    QString user;       // the service user
    QString folder;     // the export folder, as the export used it
    QStringList errors; // every text written to standard error, in order
    std::optional<ExportResult> result;
};

// The summary as a JSON document (UTF-8, indented): program, version, start, end, duration,
// exit code, outcome, message key and text, mode, server, user, folder, tables with rows,
// rejected rows with their reasons, whether EXPORTA.CFG was written, the error texts.
QByteArray runSummaryJson(const RunSummary &summary, int exitCode);

// Writes it at path as a whole new file (a reader sees the old file or the complete new one).
// Throws HostError naming the file and the system's reason.
void writeRunSummary(const QString &path, const RunSummary &summary, int exitCode);

} // namespace xpl
