/*
 * Replaces the export form by plain public members. A test fills the input members before it runs
 * the engine; the engine reads them through the getters and reports through the setters, which
 * store what they get in the recording members for the test to inspect afterwards. Progress is the
 * one value that goes both ways, since the engine can read back the position it set. Repaint and
 * refresh requests have no widget to act on and do nothing.
 */
#pragma once

#include "engine/exportscreen.h"

#include <QStringList>
#include <functional>
#include <optional>
#include <vector>

namespace xpl::test {

// The export screen of tests that drive the engine without the form: inputs as set, everything
// the engine shows recorded.
class RecordingScreen final : public ExportScreen
{
public:
    QString folderText() const override { return folder; }
    QString dateText(ScreenControl edit) const override
    {
        // Built on date(), so text and date agree: 18 December 2026 reads "18/12/2026", and an
        // unset date reads as an empty text.
        const QDate value = date(edit);
        return value.isValid() ? value.toString(QStringLiteral("dd/MM/yyyy")) : QString();
    }
    QDate date(ScreenControl edit) const override
    {
        // Any control other than depDtFinal gets the initial date.
        return edit == ScreenControl::depDtFinal ? finalDate : initialDate;
    }
    void checkValidDate(ScreenControl edit) override
    {
        // Without a callback the check passes; an exception from the callback reaches the engine.
        if (dateCheck)
            dateCheck(edit);
    }
    bool regionListChecked() const override { return regionList; }
    bool buyerListChecked() const override { return buyerList; }
    bool priceListListChecked() const override { return priceListList; }
    bool copyToBranchesChecked() const override { return copyToBranches; }
    void setFocus(ScreenControl control) override { focus = control; }

    void setStatusText(const QString &text) override
    {
        status = text;
        // Keeps the history as well, because status holds just the latest text.
        statusTexts << text;
    }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void setProgressPosition(int position) override { progress = position; }
    int progressPosition() const override { return progress; }
    void repaintProgress() override {}
    void setWaitPanelVisible(bool visible) override { waitPanelVisible = visible; }
    void startWaitAnimation() override { ++animationStarts; }
    void stopWaitAnimation() override { ++animationStops; }
    void refreshMainWindow() override {}
    void clearErrorList() override { errorLines.clear(); }
    void appendErrorLine(const QString &line) override { errorLines << line; }
    int errorLineCount() const override { return static_cast<int>(errorLines.size()); }
    void selectErrorLine(int index) override { selectedErrorLine = index; }
    void repaintErrorList() override {}
    void tableWritten(const QString &path, int rows) override { tables.push_back({path, rows}); }
    void rowRejected(const RejectedRow &row) override { rejectedRows.push_back(row); }

    // Inputs.
    QString folder;
    QDate initialDate;
    QDate finalDate;
    bool regionList = false;
    bool buyerList = false;
    bool priceListList = false;
    bool copyToBranches = false;
    std::function<void(ScreenControl)> dateCheck; // the date edits' own check (none: dates are dates)

    // What the engine showed.
    std::optional<ScreenControl> focus;
    QString status;
    QStringList statusTexts;
    // Stays at -1 until the engine sets a maximum, so a maximum of 0 can be told from none.
    int progressMaximum = -1;
    int progress = 0;
    bool waitPanelVisible = false;
    // Counters instead of a flag, so a test can see a start without its stop.
    int animationStarts = 0;
    int animationStops = 0;
    QStringList errorLines;
    int selectedErrorLine = -1;
    std::vector<WrittenTable> tables;
    std::vector<RejectedRow> rejectedRows;
};

} // namespace xpl::test
