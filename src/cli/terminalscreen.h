#pragma once

#include "engine/exportscreen.h"

#include <QElapsedTimer>
#include <QString>
#include <QStringList>
#include <cstdio>

namespace xpl {

// The export screen of the headless command: inputs come from the options, progress goes to
// standard output. On a terminal the progress is one bar redrawn in place (rows, rate, time
// left); otherwise plain lines (every status text and each tenth of the rows), so a log stays
// readable. The error list is only counted: the summary comes from the command's result.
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
    void clearErrorList() override { mErrorLineCount = 0; }
    void appendErrorLine(const QString &) override { ++mErrorLineCount; }
    int errorLineCount() const override { return mErrorLineCount; }
    void selectErrorLine(int) override {}
    void repaintErrorList() override {}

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
    int mErrorLineCount = 0;
    QElapsedTimer mStarted;
    QElapsedTimer mLastDraw;
};

} // namespace xpl
