// The terminal side of the headless export: progress lines and bar, the date edit's check, and
// the answers given to the export's questions.
#include "cli/answeringdialogs.h"
#include "cli/terminalscreen.h"
#include "host/base/abort.h"
#include "support/scripteddialogs.h"

#include <QStringList>
#include <cstdio>
#include <gtest/gtest.h>

using namespace xpl;
using xpl::test::ScriptedDialogs;

namespace {

// A real file standing in for a stream; read back whole.
class CapturedFile
{
public:
    // std::tmpfile opens the file for both writing and reading, so the code under test and text()
    // share one handle. The file has no name to clean up and goes away when it is closed.
    CapturedFile() : mFile(std::tmpfile()) {}
    ~CapturedFile() { std::fclose(mFile); }
    // The destructor closes mFile, so a copy would close the same stream twice.
    CapturedFile(const CapturedFile &) = delete;
    CapturedFile &operator=(const CapturedFile &) = delete;

    std::FILE *get() const { return mFile; }
    // May be called in the middle of a test: reading to the end leaves the position behind the
    // last byte, so later output is appended and the next call returns the whole text again.
    QString text() const
    {
        std::fflush(mFile);
        // Going from writing to reading on one stream needs a flush or a repositioning in between;
        // the rewind also makes the read start at the first byte.
        std::rewind(mFile);
        QByteArray bytes;
        char buffer[4096];
        std::size_t n = 0;
        while ((n = std::fread(buffer, 1, sizeof(buffer), mFile)) > 0)
            bytes.append(buffer, static_cast<qsizetype>(n));
        // Decoded only once all blocks are joined, since a two-byte character such as 'ç' can be
        // cut in half at the 4096-byte border.
        return QString::fromUtf8(bytes);
    }

private:
    std::FILE *mFile;
};

} // namespace

TEST(TerminalScreen, PlainLinesForEveryTenthAndEveryStatusText)
{
    CapturedFile out;
    // The last argument chooses between plain lines (false) and a bar redrawn in place (true).
    TerminalScreen screen({}, out.get(), false);
    screen.setWaitPanelVisible(true);
    screen.setWaitPanelVisible(true); // still shown: no second line
    screen.setStatusText(QStringLiteral("Exportando Lista de Preços..."));
    // The repeated text must add no line: the expected list holds it once.
    screen.setStatusText(QStringLiteral("Exportando Lista de Preços..."));
    screen.setProgressPosition(0);
    screen.setProgressMaximum(25);
    for (int i = 0; i < 25; ++i)
        screen.advance();
    // Clearing the status and going back to zero print nothing either; the last expected line is
    // the one for 25/25.
    screen.setStatusText({});
    screen.setProgressPosition(0);

    QStringList expected{QStringLiteral("Preparando Dados para a Exportação"),
                         QStringLiteral("Exportando Lista de Preços...")};
    // A line is due at the first row that reaches a tenth, hence the rounding up: for tenth 1 (25
    // + 9) / 10 gives row 3, for tenth 2 (50 + 9) / 10 gives row 5. The percentage shown is the
    // tenth reached, so row 3 of 25 reads 10% and not 12%.
    for (int tenth = 1; tenth <= 10; ++tenth)
        expected << QStringLiteral("Linhas: %1/25 (%2%)").arg((25 * tenth + 9) / 10).arg(tenth * 10);
    EXPECT_EQ(out.text(), expected.join(QLatin1Char('\n')) + QLatin1Char('\n'));
}

TEST(TerminalScreen, ARegionAfterAnotherStartsItsOwnCount)
{
    CapturedFile out;
    TerminalScreen screen({}, out.get(), false);
    // With two rows the first one passes five tenths at once and prints a single line, 50%. The
    // region of one row then prints its 100% although the region before it had already ended
    // there.
    for (int rows : {2, 1}) {
        screen.setProgressPosition(0);
        screen.setProgressMaximum(rows);
        for (int i = 0; i < rows; ++i)
            screen.advance();
    }
    EXPECT_EQ(out.text(), QStringLiteral("Linhas: 1/2 (50%)\nLinhas: 2/2 (100%)\nLinhas: 1/1 (100%)\n"));
}

TEST(TerminalScreen, BarOnATerminalEndsOnItsOwnLine)
{
    CapturedFile out;
    TerminalScreen screen({}, out.get(), true);
    screen.setProgressMaximum(4);
    for (int i = 0; i < 4; ++i)
        screen.advance();
    screen.setStatusText(QStringLiteral("fim"));
    const QString text = out.text();
    // The carriage return in front of the bar takes the cursor back to the start of the line, so
    // each drawing covers the one before.
    EXPECT_TRUE(text.startsWith(QStringLiteral("\r["))) << text.toStdString();
    // The last row is always drawn, full, before the next text gets a line of its own.
    EXPECT_TRUE(
        text.contains(QStringLiteral("[") + QString(30, QLatin1Char('#')) + QStringLiteral("] 4/4 linhas")))
        << text.toStdString();
    // ESC [ K erases what is left of an older, longer drawing. The line feed after it ends the
    // bar's line, so that "fim" does not overwrite the bar.
    EXPECT_TRUE(text.endsWith(QStringLiteral("\x1b[K\nfim\n"))) << text.toStdString();
}

TEST(TerminalScreen, DatesAreCheckedLikeTheDateEdit)
{
    ScriptedDialogs dialogs; // the checks' messages stay out of the test's stderr
    struct Case
    {
        const char *text;
        bool valid;
        QDate date;
    };
    // Blank text passes the check but gives a null date. 29/02 exists in 2024 and not in 2026; the
    // ISO order and a date without a year are refused.
    const Case cases[] = {
        {"", true, {}},
        {"   ", true, {}},
        {"01/12/2026", true, {2026, 12, 1}},
        {"29/02/2024", true, {2024, 2, 29}},
        {"29/02/2026", false, {}},
        {"2026-12-01", false, {}},
        {"1/12", false, {}},
    };
    for (const Case &c : cases) {
        TerminalScreen::Inputs inputs;
        inputs.finalDate = QString::fromUtf8(c.text);
        CapturedFile out;
        TerminalScreen screen(inputs, out.get(), false);
        // date() does not throw on bad text: blank and invalid input both give a null date, and
        // only checkValidDate tells them apart.
        EXPECT_EQ(screen.date(ScreenControl::depDtFinal), c.date) << c.text;
        // Only finalDate was filled in, so this shows that the two date controls do not share
        // their text.
        EXPECT_TRUE(screen.dateText(ScreenControl::depDtInicial).isEmpty());
        if (c.valid) {
            EXPECT_NO_THROW(screen.checkValidDate(ScreenControl::depDtFinal)) << c.text;
        } else {
            // Caught by hand rather than with EXPECT_THROW because the text of the exception is
            // compared too.
            try {
                screen.checkValidDate(ScreenControl::depDtFinal);
                ADD_FAILURE() << "accepted " << c.text;
            } catch (const EAbort &abort) {
                EXPECT_EQ(abort.text(),
                          QStringLiteral("Data inválida: '%1'.").arg(QString::fromUtf8(c.text)));
                // The message has gone to the dialogs by the time EAbort arrives, so whoever
                // catches it need not show it again.
                EXPECT_EQ(dialogs.texts.last(), abort.text());
            }
        }
    }
}

TEST(TerminalScreen, CountsErrorLinesAndPrintsNoEvents)
{
    CapturedFile out;
    TerminalScreen screen({}, out.get(), false);
    screen.appendErrorLine(QStringLiteral("a"));
    screen.appendErrorLine(QStringLiteral("b"));
    EXPECT_EQ(screen.errorLineCount(), 2);
    screen.tableWritten(QStringLiteral("/x/U400.dbf"), 7);
    screen.rowRejected({});
    screen.clearErrorList();
    EXPECT_EQ(screen.errorLineCount(), 0);
    // Tables and rejected rows reach the summary through the command's result.
    EXPECT_TRUE(out.text().isEmpty());
}

TEST(AnsweringDialogs, QuestionsAreAnsweredByTheOptions)
{
    const QString conf = QStringLiteral("Confirma operação?");
    const QString retry =
        QStringLiteral("Ocorreu uma falha na conexão FTP com o servidor.\r\nDeseja reconectar?");
    const MessageButtons yesNo = MessageButton::Yes | MessageButton::No;
    struct Case
    {
        bool confirm;
        // The retry question gets Yes series - 1 times and No from then on: 3 gives Yes, Yes, No,
        // No, and 1 gives No at once.
        int series;
        int confAnswer;
        std::vector<int> retryAnswers;
    };
    const Case cases[] = {
        {false, 1, ModalResult::No, {ModalResult::No, ModalResult::No}},
        {true, 1, ModalResult::Yes, {ModalResult::No}},
        {true, 3, ModalResult::Yes, {ModalResult::Yes, ModalResult::Yes, ModalResult::No, ModalResult::No}},
    };
    for (const Case &c : cases) {
        CapturedFile errors;
        AnsweringDialogs dialogs(conf, retry, c.confirm, c.series, errors.get());
        EXPECT_EQ(dialogs.message(conf, MessageType::Confirmation, yesNo, 0), c.confAnswer);
        for (int expected : c.retryAnswers)
            EXPECT_EQ(dialogs.message(retry, MessageType::Confirmation, yesNo, 0), expected);
        // A question that is neither of the two known texts gets No, even when confirm is set.
        EXPECT_EQ(dialogs.message(QStringLiteral("Outra pergunta?"), MessageType::Confirmation, yesNo, 0),
                  ModalResult::No);
        const QString text = errors.text();
        EXPECT_TRUE(text.startsWith(conf + (c.confirm ? QStringLiteral(" Sim") : QStringLiteral(" Não"))))
            << text.toStdString();
        // The question's line break is the terminal's.
        EXPECT_FALSE(text.contains(QLatin1Char('\r')));
        // Each time the question is asked it is written out again, whatever the answer, so the
        // count equals the number of calls made above.
        EXPECT_EQ(text.count(QStringLiteral("Deseja reconectar?")), static_cast<int>(c.retryAnswers.size()));
    }
}

TEST(AnsweringDialogs, ErrorsGoOutAndResultsAreLeftToTheSummary)
{
    CapturedFile errors;
    AnsweringDialogs dialogs(QStringLiteral("c"), QStringLiteral("r"), true, 1, errors.get());
    int before = 0;
    // Counts the calls of the hook, to tell a message that is printed from one that is only
    // answered.
    dialogs.beforeOutput = [&before] { ++before; };
    EXPECT_EQ(
        dialogs.message(QStringLiteral("Diretório não existe."), MessageType::Error, MessageButton::Ok, 0),
        ModalResult::Ok);
    // A message with nothing but an Ok button is answered Ok even though its type is Confirmation;
    // it prints nothing and does not call the hook, so both checks below still see the first
    // message only.
    EXPECT_EQ(dialogs.message(QStringLiteral("A exportação  foi realizada com sucesso."),
                              MessageType::Confirmation, MessageButton::Ok, 0),
              ModalResult::Ok);
    EXPECT_EQ(errors.text(), QStringLiteral("Diretório não existe.\n"));
    EXPECT_EQ(before, 1);
}
