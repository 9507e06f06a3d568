#pragma once

#include "engine/exportresult.h"

namespace xpl {

// Exit codes of the headless export command; scheduled jobs branch on them.
enum class ExitCode
{
    Success = 0,         // exported; the export configuration file was written
    RejectedRows = 1,    // exported, but rows were rejected and listed (no configuration file)
    NothingToExport = 2, // the selection holds no price-list row
    InvalidInput = 3,    // bad options, a failed check, unknown codes, no confirmation
    Failure = 4          // settings, server, database, file or transfer failure
};

// The exit code of an export command that ran, from how it ended.
constexpr ExitCode exitCodeFor(ExportOutcome outcome)
{
    switch (outcome) {
    case ExportOutcome::Exported:
        return ExitCode::Success;
    case ExportOutcome::ExportedWithRejections:
        return ExitCode::RejectedRows;
    case ExportOutcome::NothingToExport:
        return ExitCode::NothingToExport;
    case ExportOutcome::Declined:
    case ExportOutcome::InputRejected:
        return ExitCode::InvalidInput;
    case ExportOutcome::Failed:
        break;
    }
    return ExitCode::Failure;
}

// The code as the process returns it.
constexpr int toInt(ExitCode code)
{
    return static_cast<int>(code);
}

} // namespace xpl
