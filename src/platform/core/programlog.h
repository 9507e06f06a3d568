#pragma once

#include <QString>

namespace xpl {

class SettingsFile;

// The log of a client program (host, headless command): every Qt message (qDebug() to
// qCritical()) at or above the level of [Log] Level (debug, info, warning, error; default
// warning) becomes one line "time level program: text" in the file of [Log] File (appended, mode
// 600; empty or absent: standard error). Warnings of the libraries (a character written as '?',
// a failed download attempt) so reach a file an administrator can read. Throws HostError naming
// the setting when the level is unknown or the file cannot be opened.
void installProgramLog(const SettingsFile &settings, const QString &program);

// Back to Qt's own handler (standard error); closes the file.
void removeProgramLog();

// The program log for one scope: installed when the settings have a [Log] File or Level (else
// Qt's messages keep going to standard error as they are), removed at the end of the scope.
class ProgramLogScope
{
public:
    ProgramLogScope(const SettingsFile &settings, const QString &program);
    ~ProgramLogScope();
    ProgramLogScope(const ProgramLogScope &) = delete;
    ProgramLogScope &operator=(const ProgramLogScope &) = delete;

private:
    bool mInstalled = false;
};

} // namespace xpl
