// The host client: reads its settings, opens the general database and offers the screens.
#include "host/app/hostwindow.h"

#include "host/base/dbgeral.h"
#include "host/base/session.h"
#include "host/ui/guard.h"
#include "host/ui/hostlook.h"
#include "host/ui/widgetdialogservice.h"
#include "platform/core/hosterror.h"
#include "platform/core/installpaths.h"
#include "platform/core/processguard.h"
#include "platform/core/programlog.h"
#include "platform/core/settings.h"
#include "platform/core/translations.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QScreen>
#include <QTimer>
#include <optional>
#include <string_view>

using namespace xpl;

namespace {

// The command line of the host client.
struct HostOptions
{
    QCommandLineOption settings{QStringLiteral("settings"),
                                QStringLiteral("Arquivo de configuração do cliente."),
                                QStringLiteral("arquivo")};
    QCommandLineOption open{QStringLiteral("open"), QStringLiteral("Tela a abrir ao iniciar."),
                            QStringLiteral("codigo")};
    QCommandLineOption screenshot{QStringLiteral("screenshot"),
                                  QStringLiteral("Salva a janela em PNG depois de aberta e encerra."),
                                  QStringLiteral("arquivo")};
    QCommandLineOption show{
        QStringLiteral("mostrar"),
        QStringLiteral("Com --screenshot: mostra antes o controle oculto de nome dado (ex.: panEspera)."),
        QStringLiteral("nome")};

    // Both the help branch and the normal start register their options here, so the help text
    // lists the same options that the program accepts. main later asks the parser for values with
    // these same objects.
    void addTo(QCommandLineParser &parser) const
    {
        parser.setApplicationDescription(
            QStringLiteral("Cliente do sistema de gestão: abre as telas do sistema."));
        parser.addHelpOption();
        parser.addVersionOption();
        parser.addOptions({settings, open, screenshot, show});
    }
};

// Called once the application object exists and before the parser runs, because the parser's
// version text is made from this name and version.
void nameProgram()
{
    QCoreApplication::setApplicationName(QStringLiteral("xplhost"));
    QCoreApplication::setApplicationVersion(QStringLiteral(XPL_VERSION));
}

// Whether the arguments ask only for the help or the version text.
bool asksForHelpOrVersion(int argc, char *argv[])
{
    // Starts at 1 because argv[0] is the program itself. Only whole arguments are compared, so
    // joined short options such as "-hv" are left to the parser of the normal start.
    for (int i = 1; i < argc; ++i) {
        const std::string_view argument(argv[i]);
        if (argument == "--help" || argument == "-h" || argument == "-?" || argument == "--help-all" ||
            argument == "--version" || argument == "-v")
            return true;
    }
    return false;
}

} // namespace

// The order of the steps matters. The dialog service goes in before the settings are read, so that
// a failed start can be shown to the user, and the settings must be loaded before the log, the
// database and the sign-in can use them. The service lives in this stack frame while the installed
// pointer is process-wide, so each return after the installation first installs nullptr.
int main(int argc, char *argv[])
{
    // The settings hold the database password and the screens FTP passwords: no core dumps.
    disableCoreDumps();
    ignoreFileSizeSignal();
    const HostOptions options;
    // Help and version need no display: answered before any window system is opened.
    if (asksForHelpOrVersion(argc, argv)) {
        QCoreApplication app(argc, argv);
        nameProgram();
        installQtTranslations(app);
        QCommandLineParser parser;
        options.addTo(parser);
        parser.process(app); // prints the text and ends the process
        return 0;
    }
    QApplication app(argc, argv);
    nameProgram();
    applyHostLook(app);

    QCommandLineParser parser;
    options.addTo(parser);
    parser.process(app);
    const QCommandLineOption &settingsOption = options.settings;
    const QCommandLineOption &openOption = options.open;
    const QCommandLineOption &screenshotOption = options.screenshot;
    const QCommandLineOption &showOption = options.show;

    WidgetDialogService dialogs;
    DialogService::install(&dialogs);

    const QString settingsPath =
        SettingsFile::resolvePath(parser.value(settingsOption), "XPL_HOST_SETTINGS",
                                  QDir::homePath() + QStringLiteral("/.config/xpl/host.ini"));
    QString modulesDirectory;
    // Declared outside the try block so that the log lasts until main returns, and optional
    // because it can be made only after the settings are loaded.
    std::optional<ProgramLogScope> log;
    try {
        HostSettings::load(settingsPath);
        const SettingsFile &settings = HostSettings::file();
        log.emplace(settings, QStringLiteral("xplhost"));
        modulesDirectory =
            settings.pathValue(QStringLiteral("Client/ModulesDirectory"), installedModulesDirectory());
        // Opens the database once and closes it again, so wrong settings end the program here and
        // not at the first query of a screen.
        dtmDBGeral().open(settings.database());
    } catch (const HostError &error) {
        dialogs.message(error.text(), MessageType::Error, MessageButton::Ok, 0);
        DialogService::install(nullptr);
        return 1;
    }
    // Once per run, before any screen: every call to the application server carries this session.
    if (!SignInHost()) {
        DialogService::install(nullptr);
        return 1;
    }

    HostWindow window(modulesDirectory);
    window.show();

    if (parser.isSet(openOption)) {
        const QString code = parser.value(openOption);
        // Runs on a turn of the event loop, after exec() below has started, so the window is
        // already in use when the screen opens. The code is captured by value because the local
        // ends with this block.
        QTimer::singleShot(0, &window, [&window, code] { window.openScreen(code); });
    }
    if (parser.isSet(screenshotOption)) {
        const QString file = parser.value(screenshotOption);
        const QString shown = parser.value(showOption);
        if (!shown.isEmpty()) {
            // The times count from here: the screen opens at about 0 ms, the hidden control is
            // shown at 1000 ms and the picture is taken at 1500 ms. The half second between the
            // last two lets the control be laid out and painted first.
            QTimer::singleShot(1000, &window, [&window, shown] {
                // Searches the whole tree below the window by object name; when nothing has that
                // name, the picture is taken without it.
                if (QWidget *control = window.findChild<QWidget *>(shown)) {
                    control->show();
                    control->raise();
                }
            });
        }
        QTimer::singleShot(1500, &window, [&window, file] {
            // The picture is taken before quit(), which only makes exec() below return, so the
            // sign-out and the rest of the clean-up still run.
            window.grab().save(file);
            QApplication::quit();
        });
    }
    const int result = QApplication::exec();
    // Done while the window, the log and the dialog service still exist; they are destroyed only
    // when main returns, the window first.
    HostSession::signOut();
    // From here on a message goes to the console service, also one raised while the window is
    // being destroyed.
    DialogService::install(nullptr);
    return result;
}
