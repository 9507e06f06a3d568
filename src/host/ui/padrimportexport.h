#pragma once

#include "host/base/messages.h"

#include <QWidget>
#include <memory>

class QFrame;
class QGroupBox;
class QLabel;
class QProgressBar;

namespace Ui {
class TfrmPadrImportExport;
}

namespace xpl {

class TButtonFlat;

// The base of every import/export screen, shown as an MDI child: the data group box on the left,
// the menu panel with the export button on the right, the progress bar and status line at the
// bottom. Layout is absolute, in pixels, 572x296 at least; when the window grows, the progress
// area stays at the bottom and takes the whole width.
class TfrmPadrImportExport : public QWidget
{
    Q_OBJECT

public:
    explicit TfrmPadrImportExport(QWidget *parent = nullptr);
    ~TfrmPadrImportExport() override;

    // Puts the form in its base state: progress 0, empty status, the screen code shown, the
    // export picture on the export button. A screen's own FormCreate calls this first.
    virtual void FormCreate();
    // Asked before the form closes; false keeps it open.
    virtual bool FormCloseQuery() { return true; }
    // Runs when the form closes (after FormCloseQuery agreed).
    virtual void FormClose() {}

    // The code of the screen, shown in lblCodTela.
    virtual QString screenCode() const { return mScreenCode; }
    // Sets the code returned by the default screenCode().
    void setScreenCode(const QString &code) { mScreenCode = code; }

    // The status line above the progress bar.
    void setStatusText(const QString &text);
    // The status line above the progress bar.
    QString statusText() const;

    // The screen's message table.
    TMessages msgPadrao;

    // The form's components, named (object names too) as the screens know them.
    QGroupBox *grbDadosRel = nullptr;
    QFrame *panMenu = nullptr;
    QFrame *panBotoes = nullptr;
    TButtonFlat *sbtImportExport = nullptr;
    QFrame *panProgresso = nullptr;
    QProgressBar *pgbProgresso = nullptr;
    QLabel *lblStatus = nullptr;
    QLabel *Image1 = nullptr;
    QLabel *Image2 = nullptr;
    QLabel *lblCodTela = nullptr;

protected:
    void closeEvent(QCloseEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    std::unique_ptr<::Ui::TfrmPadrImportExport> mUi;
    QString mScreenCode;
};

} // namespace xpl
