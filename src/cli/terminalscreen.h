#pragma once

#include "engine/exportscreen.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <cstdio>
#include <vector>

namespace xpl {

// A table the export wrote, for the closing summary.
struct WrittenTable
{
    QString path;
    int rows = 0;
};

// The export screen of the headless command: inputs come from the options, progress goes to
// standard output. On a terminal the progress is one bar redrawn in place (rows, rate, time
// left); otherwise plain lines (every status text and each tenth of the rows), so a log stays
// readable. The error list and the tables written are collected for the summary.
class TerminalScreen final : public ExportScreen
{
public:
    // The inputs, as the screen's controls would hold them.
    struct Inputs
    {
        QString folder;
        QString initialDate; // dd/MM/yyyy as typed
        QString finalDate;
        bool regionList = false;
        bool buyerList = false;
        bool priceListList = false;
        bool copyToBranches = false;
    };

    // out: where progress goes; interactive: draw a bar instead of lines.
    TerminalScreen(Inputs inputs, std::FILE *out, bool interactive);

    Inputs &inputs() { return mInputs; }
    const QStringList &errorLines() const { return mErrorLines; }
    const std::vector<WrittenTable> &writtenTables() const { return mTables; }
    // A date check failed with the date edit's own report.
    bool dateRejected() const { return mDateRejected; }
    // One row inserted into the output table: the progress step of the screen.
    void advance();
    // Ends a bar still drawn, so the next text starts on its own line.
    void finishLine();

    QString folderText() const override;
    void setFolderText(const QString &folder) override { mInputs.folder = folder; }
    QString dateText(ScreenControl dateEdit) const override;
    QDate date(ScreenControl dateEdit) const override;
    void checkValidDate(ScreenControl dateEdit) override;
    bool regionListChecked() const override { return mInputs.regionList; }
    bool buyerListChecked() const override { return mInputs.buyerList; }
    bool priceListListChecked() const override { return mInputs.priceListList; }
    bool copyToBranchesChecked() const override { return mInputs.copyToBranches; }
    void setFocus(ScreenControl) override {}

    void setStatusText(const QString &text) override;
    void setProgressMaximum(int maximum) override;
    void setProgressPosition(int position) override;
    int progressPosition() const override { return mPosition; }
    void repaintProgress() override {}
    void setWaitPanelVisible(bool visible) override;
    void startWaitAnimation() override {}
    void stopWaitAnimation() override {}
    void refreshMainWindow() override {}
    void clearErrorList() override { mErrorLines.clear(); }
    void appendErrorLine(const QString &line) override { mErrorLines << line; }
    int errorLineCount() const override { return static_cast<int>(mErrorLines.size()); }
    void selectErrorLine(int) override {}
    void repaintErrorList() override {}
    void tableWritten(const QString &path, int rows) override;

private:
    void line(const QString &text);
    void showProgress(bool force);

    Inputs mInputs;
    std::FILE *mOut;
    bool mInteractive;
    QString mStatus;
    int mMaximum = 0;
    int mPosition = 0;
    int mLastTenth = 0;
    bool mBarDrawn = false;
    bool mWaitShown = false;
    bool mDateRejected = false;
    QElapsedTimer mStarted;
    QElapsedTimer mLastDraw;
    QStringList mErrorLines;
    std::vector<WrittenTable> mTables;
};

} // namespace xpl
