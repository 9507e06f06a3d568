#pragma once

#include "engine/exportscreen.h"

#include <QByteArray>
#include <QString>
#include <QStringList>

namespace xpl::test {

// A screen without widgets for the widget-free routines: inputs as set, outputs recorded.
class RecordingScreen final : public ExportScreen
{
public:
    QString folderText() const override { return folder; }
    QString dateText(ScreenControl) const override { return {}; }
    QDate date(ScreenControl) const override { return {}; }
    void checkValidDate(ScreenControl) override {}
    bool regionListChecked() const override { return regionList; }
    bool buyerListChecked() const override { return false; }
    bool priceListListChecked() const override { return false; }
    bool copyToBranchesChecked() const override { return copyToBranches; }
    void setFocus(ScreenControl) override {}
    void setStatusText(const QString &text) override { statusTexts << text; }
    void setProgressMaximum(int maximum) override { progressMaximum = maximum; }
    void setProgressPosition(int position) override { progress = position; }
    int progressPosition() const override { return progress; }
    void repaintProgress() override {}
    void setWaitPanelVisible(bool) override {}
    void startWaitAnimation() override { ++animationStarts; }
    void stopWaitAnimation() override { ++animationStops; }
    void refreshMainWindow() override {}
    void clearErrorList() override {}
    void appendErrorLine(const QString &) override {}
    int errorLineCount() const override { return 0; }
    void selectErrorLine(int) override {}
    void repaintErrorList() override {}

    QString folder;
    bool regionList = false;
    bool copyToBranches = false;
    QStringList statusTexts;
    int progressMaximum = -1;
    int progress = 0;
    int animationStarts = 0;
    int animationStops = 0;
};

// Writes bytes to a file, creating its folder; false when it cannot.
bool writeFile(const QString &path, const QByteArray &bytes);
// The file's bytes, empty when it cannot be read.
QByteArray readFile(const QString &path);
// Names in a folder, hidden ones and sub-folders included, sorted.
QStringList entriesOf(const QString &folder);
// How often text occurs in haystack.
int occurrences(const QString &haystack, const QString &text);

} // namespace xpl::test

#include <QJsonObject>

namespace xpl::test {

// A dBase table as dbfread reads it (tests/platform/dbf/readdbf.py, an independent reader):
// {encoding, headerCount, deleted, fields, records}. Throws std::runtime_error when it fails.
QJsonObject readDbf(const QString &path);

} // namespace xpl::test
