/*
 * Prints a line to a stdio stream and reads a password line from standard input, hiding the typing
 * when that is a terminal.
 */
#include "makedb/console.h"

#include <iostream>
#include <string>
#include <termios.h>
#include <unistd.h>

namespace xpl::makedb {

void print(FILE *stream, const QString &text)
{
    std::fputs(text.toLocal8Bit().constData(), stream);
    std::fputc('\n', stream);
}

QString readPasswordLine()
{
    const bool terminal = ::isatty(STDIN_FILENO) == 1;
    termios saved{};
    if (terminal) {
        std::fputs("Senha: ", stderr);
        ::tcgetattr(STDIN_FILENO, &saved);
        termios quiet = saved;
        quiet.c_lflag &= ~tcflag_t(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
    }
    std::string line;
    std::getline(std::cin, line);
    // Puts the saved echo setting back; the newline replaces the one Enter did not show.
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
        std::fputc('\n', stderr);
    }
    return QString::fromStdString(line);
}

} // namespace xpl::makedb
