#pragma once

#include "engine/exportresult.h"

#include <QDate>
#include <QString>

namespace xpl {

// The controls a check can send the user back to.
enum class ScreenControl
{
    rbtLista,
    rbtListaComp,
    rbtListaLista,
    depDtInicial,
    depDtFinal,
    medDiretorio
};

// What the export engine reads from the screen and shows on it. The form implements it over its
// widgets; the headless command over its options and the terminal. Everything runs on one thread.
class ExportScreen
{
public:
    virtual ~ExportScreen();

    // Input, read as the user left it.
    virtual QString folderText() const = 0; // medDiretorio
    // The folder check puts a relative folder back as the absolute one it resolved, so that every
    // later step (the copy changes the current directory) means the same folder. Screens whose
    // folder can be relative implement it.
    virtual void setFolderText(const QString &folder);
    virtual QString dateText(ScreenControl dateEdit) const = 0; // depDtInicial / depDtFinal
    virtual QDate date(ScreenControl dateEdit) const = 0;       // the date the edit reports (invalid: none)
    virtual void checkValidDate(ScreenControl dateEdit) = 0;    // the date edit's own check (raises)
    virtual bool regionListChecked() const = 0;                 // rbtLista
    virtual bool buyerListChecked() const = 0;                  // rbtListaComp
    virtual bool priceListListChecked() const = 0;              // rbtListaLista
    virtual bool copyToBranchesChecked() const = 0;             // chbDirPorFilial
    virtual void setFocus(ScreenControl control) = 0;

    // Progress area, wait panel, error list.
    virtual void setStatusText(const QString &text) = 0;
    virtual void setProgressMaximum(int maximum) = 0;
    virtual void setProgressPosition(int position) = 0;
    virtual int progressPosition() const = 0;
    virtual void repaintProgress() = 0;
    virtual void setWaitPanelVisible(bool visible) = 0; // panEspera with anmEspera
    virtual void startWaitAnimation() = 0;              // the host's wait animation
    virtual void stopWaitAnimation() = 0;
    virtual void refreshMainWindow() = 0; // bounded-rate repaint of the host window
    virtual void clearErrorList() = 0;
    virtual void appendErrorLine(const QString &line) = 0;
    virtual int errorLineCount() const = 0;
    virtual void selectErrorLine(int index) = 0;
    virtual void repaintErrorList() = 0;

    // Events of the running export, also kept in the command's result: a table was written
    // (path, rows); a row was rejected (after its lines went into the error list).
    virtual void tableWritten(const QString &path, int rows);
    virtual void rowRejected(const RejectedRow &row);
};

} // namespace xpl
