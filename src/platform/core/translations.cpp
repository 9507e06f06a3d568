/*
 * Installs two translators in the application: Qt's own catalogue and a small built-in one for
 * texts it lacks. Qt asks the one installed last first, and a null answer passes the text on to
 * the next.
 */
#include "platform/core/translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QLocale>
#include <QTranslator>
#include <utility>

namespace xpl {

namespace {
// Texts of Qt's file copy that Debian's Portuguese catalogue lacks, though they reach the user
// inside the table-copy messages.
class MissingQtTexts final : public QTranslator
{
public:
    using QTranslator::QTranslator;

    // The base class judges by its loaded catalogue, and none is loaded here, so it would report
    // itself empty.
    bool isEmpty() const override { return false; }

    QString translate(const char *context, const char *sourceText, const char *, int) const override
    {
        // The same English words in another context are left to the catalogue.
        if (qstrcmp(context, "QFile") != 0)
            return {};
        static const std::pair<const char *, const char *> texts[] = {
            {"Cannot create %1 for output: %2", "Não foi possível criar %1 para saída: %2"},
            {"Failure to write block: %1", "Falha ao gravar um bloco: %1"},
            {"Cannot remove source file: %1", "Não foi possível remover o arquivo de origem: %1"},
        };
        for (const auto &[english, portuguese] : texts) {
            // Compared with the untranslated source text, so each entry must match Qt's wording
            // exactly, placeholders included.
            if (qstrcmp(sourceText, english) == 0)
                return QString::fromUtf8(portuguese);
        }
        return {};
    }
};
} // namespace

bool installQtTranslations(QCoreApplication &app)
{
    const QString folder = QLibraryInfo::path(QLibraryInfo::TranslationsPath);
    const QLocale portuguese(QLocale::Portuguese, QLocale::Brazil);
    // qtbase holds the widgets', the dialogs' and QCommandLineParser's texts.
    auto *translator = new QTranslator(&app);
    if (!translator->load(portuguese, QStringLiteral("qtbase"), QStringLiteral("_"), folder)) {
        // Without the catalogue neither translator is installed, which avoids a mix of languages.
        delete translator;
        return false;
    }
    QCoreApplication::installTranslator(translator);
    QCoreApplication::installTranslator(new MissingQtTexts(&app));
    return true;
}

} // namespace xpl
