#pragma once

#include <QString>
#include <QStringList>
#include <exception>
#include <vector>

namespace xpl {

// A table the export wrote: the export folder's, a region's or a branch's copy.
struct WrittenTable
{
    QString path;
    int rows = 0;
};

// A reply row that the direct export listed instead of writing, with what its error-list lines
// name.
struct RejectedRow
{
    QString collection; // NRCOLEPRECO, the collected price
    QString product;    // NMPRODUTO
    QString supplier;   // NMRAZSOCFORN
    QString reasonKey;  // message key of the reason ("FormPgto_Erro")
    QString reason;     // its text
};

// How an export command ended.
enum class ExportOutcome
{
    Exported,               // "ExportaOk": the export configuration file was written
    ExportedWithRejections, // "ExportaOkComErro": rows listed, no configuration file
    NothingToExport,        // "NaoExporta": no row in the selection (direct) or none posted (regional)
    Declined,               // "Conf" not answered Yes: nothing done after the checks
    InputRejected,          // a check refused the input or the destination; nothing written
    Failed                  // anything else: server, database, file or transfer failure
};

// What one run of the export command did, for whoever runs it without looking at a screen.
struct ExportResult
{
    ExportOutcome outcome = ExportOutcome::Failed;
    // The message-table key of the text the command ended with: "ExportaOk", "ExportaOkComErro",
    // "NaoExporta", the key of a check ("Regiao_Deve", ..., "DIR_N"; kDateEditRefusal for the
    // date edit's own check) or of another failure ("Not_File", calls::replyZipError); empty when declined
    // or when the failure's text came from elsewhere (server, database, file).
    QString messageKey;
    QString message;                       // that text as shown; empty when declined
    bool regional = false;                 // the regional export ran (IDSISDOS "3"); false until a mode ran
    bool configurationWritten = false;     // EXPORTA.CFG
    std::vector<WrittenTable> tables;      // in the order written
    std::vector<RejectedRow> rejectedRows; // in the order listed
    qint64 durationMs = 0;                 // from the first check to the end
    std::exception_ptr failure; // what ended the command when it did not export (not when declined)

    bool exported() const
    {
        return outcome == ExportOutcome::Exported || outcome == ExportOutcome::ExportedWithRejections;
    }
    // Raises the failure again, if any: the screen's handler passes it on to its boundary as the
    // command used to raise it.
    void rethrowFailure() const;
};

// The three error-list lines of a rejected row; collectionLabel: the text of "Coleta".
QStringList errorListLines(const RejectedRow &row, const QString &collectionLabel);

} // namespace xpl
