// CopiaArquivos in the demo world, on a recording screen: where the empty template goes for each
// spelling of the destination, and which destinations are refused.
#include "engine/export/templatecopy.h"
#include "host/base/abort.h"
#include "support/enginefixture.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QTest>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

using namespace xpl;
using namespace xpl::test;

namespace {

// An unreadable file and an empty one both give an empty array, so a comparison of two results
// proves something only when one of them is known to hold bytes.
QByteArray contents(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// True only when the file opened and the whole array was accepted. An existing file is emptied
// first, and the file is closed when the function returns.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

// Upper case for a to z only, as the refused-destination compare does.
QString upperLetters(QString text)
{
    // ASCII capitals lie 32 below the small letters, so 'a' (97) becomes 'A' (65). Digits,
    // separators and accented letters pass through unchanged.
    for (QChar &c : text) {
        if (c >= QLatin1Char('a') && c <= QLatin1Char('z'))
            c = QChar(c.unicode() - 32);
    }
    return text;
}

// The result expected of a table row; it selects the checks made after the copy.
enum class Outcome
{
    Copied,
    Refused,    // "DIR_N"
    NoTemplate, // "Not_File"
    CopyFailed, // the copy's own error
};

} // namespace

// Qt Test runs each private slot as a test of its own, while the helper copy() is outside the
// slots section and is not run as one. Every slot builds its own EngineFixture, so changed
// permissions, renamed templates and leftover files stay within that slot.
class TemplateCopyTest : public QObject
{
    Q_OBJECT

private:
    // Runs CopiaArquivos with the folder both typed and passed; the text shown on failure.
    static QString copy(EngineFixture &fixture, const QString &folder)
    {
        // The folder is set on the screen as well as passed as an argument, so both sources agree.
        fixture.screen.folder = folder;
        const qsizetype before = fixture.dialogs.texts.size();
        try {
            CopiaArquivos(fixture.screen, fixture.messages, fixture.ctx.server(), fixture.ctx.outputTable(),
                          folder);
        } catch (const EAbort &abort) {
            // A refusal must show exactly one dialog, and the exception must carry the same text.
            // Anything else returns a marker that matches no expected message, so the calling
            // check fails.
            if (fixture.dialogs.texts.size() != before + 1 || fixture.dialogs.texts.last() != abort.text())
                return QStringLiteral("<abort without its message>");
            return abort.text();
        }
        // An empty result means that the copy neither aborted nor showed a dialog. A dialog
        // without an abort is reported as a failure too.
        return fixture.dialogs.texts.size() == before ? QString() : QStringLiteral("<message without abort>");
    }

private Q_SLOTS:
    void destinationsFollowTheirSpelling()
    {
        EngineFixture fixture;
        const QString root = fixture.folder();
        const QString templates = fixture.templateFolder();
        const QString templatePath = templates + QStringLiteral("/U400.dbf");
        const QByteArray templateBytes = contents(templatePath);
        // Without this check an unreadable template would read as empty, and the later comparisons
        // could hold between two empty arrays.
        QVERIFY(!templateBytes.isEmpty());
        QVERIFY(QFile::link(templates, root + QStringLiteral("/atalho")));
        // The sub-folder must exist for the spelling export/sub/../sub to resolve; mkpath also
        // creates export if it is not there yet.
        QVERIFY(QDir(root).mkpath(QStringLiteral("export/sub")));

        const QString refused = QString::fromUtf8("Diretório não pode ser utilizado.");
        const struct
        {
            const char *name;
            QString folder;
            // Chooses the branch of the switch below; the field after it is filled only for
            // Copied.
            Outcome outcome;
            QString written; // the file that receives the template
        } cases[] = {
            {"plain folder", root + QStringLiteral("/export"), Outcome::Copied,
             root + QStringLiteral("/export/U400.dbf")},
            {"trailing separator", root + QStringLiteral("/export/"), Outcome::Copied,
             root + QStringLiteral("/export/U400.dbf")},
            {"sub-folder through ..", root + QStringLiteral("/export/sub/../sub"), Outcome::Copied,
             root + QStringLiteral("/export/sub/U400.dbf")},
            {"template folder", templates, Outcome::Refused, {}},
            {"template folder with separator", templates + QStringLiteral("/"), Outcome::Refused, {}},
            {"template folder in upper case", upperLetters(templates), Outcome::Refused, {}},
            {"template folder through ./", templates + QStringLiteral("/./"), Outcome::Refused, {}},
            {"template folder through ..",
             root + QStringLiteral("/export/../templates"),
             Outcome::Refused,
             {}},
            {"link to the template folder", root + QStringLiteral("/atalho"), Outcome::Refused, {}},
            {"link with separator", root + QStringLiteral("/atalho/"), Outcome::Refused, {}},
            // Relative folders resolve against the current directory, the template folder by now.
            {"current directory", QStringLiteral("."), Outcome::Refused, {}},
            {"missing folder", root + QStringLiteral("/nao-existe"), Outcome::CopyFailed, {}},
        };
        for (const auto &c : cases) {
            const QString sentinel = QStringLiteral("/antes");
            // Set anew for every case, so a database name left by an earlier successful copy
            // cannot pass for the result of this one. After a refused or failed copy the sentinel
            // must still be there.
            fixture.ctx.outputTable().setDatabaseName(sentinel);
            const QString shown = copy(fixture, c.folder);
            switch (c.outcome) {
            case Outcome::Copied:
                QVERIFY2(shown.isEmpty(), c.name);
                QVERIFY2(contents(c.written) == templateBytes, c.name);
                // The table keeps the folder exactly as it was spelled, with its trailing
                // separator or its "..", not a cleaned form of the path.
                QVERIFY2(fixture.ctx.outputTable().databaseName() == c.folder, c.name);
                // The first two cases write the same export/U400.dbf. Removing it after each check
                // means the second case passes only if its own copy wrote the file.
                QVERIFY2(QFile::remove(c.written), c.name);
                break;
            case Outcome::Refused:
                // The whole text must match, so a refusal for some other reason, or an empty
                // result from a successful copy, fails here.
                QVERIFY2(shown == refused,
                         qPrintable(QString::fromUtf8(c.name) + QStringLiteral(": ") + shown));
                QVERIFY2(fixture.ctx.outputTable().databaseName() == sentinel, c.name);
                break;
            case Outcome::CopyFailed:
                // Only the start of the text is compared, since the message goes on with details;
                // the next check requires the folder to be among them.
                QVERIFY2(shown.startsWith(QString::fromUtf8("Não foi possível copiar a tabela modelo")),
                         qPrintable(shown));
                QVERIFY2(shown.contains(c.folder), c.name);
                QVERIFY2(fixture.ctx.outputTable().databaseName() == sentinel, c.name);
                break;
            case Outcome::NoTemplate:
                break;
            }
            // Whatever happened, the template itself is intact.
            QVERIFY2(contents(templatePath) == templateBytes, c.name);
        }
        // The current directory stays at the template folder.
        QCOMPARE(QDir::current().canonicalPath(), QDir(templates).canonicalPath());
    }

    void existingTableIsReplacedByTheEmptyTemplate()
    {
        EngineFixture fixture;
        const QString target = fixture.exportFolder() + QStringLiteral("/U400.dbf");
        QVERIFY(writeFile(target, QByteArray("exportação anterior, com linhas")));
        QFile::setPermissions(target, QFileDevice::ReadOwner); // even a read-only leftover
        // An empty result says that the old table was replaced without a dialog and without an
        // abort.
        QCOMPARE(copy(fixture, fixture.exportFolder()), QString());
        QCOMPARE(contents(target), contents(fixture.templateFolder() + QStringLiteral("/U400.dbf")));
    }

    // The work files a killed export left beside the table and beside EXPORTA.CFG go with the
    // next copy into the folder; one whose writer still holds its lock stays.
    void workFilesOfAKilledExportGoWithTheNextCopy()
    {
        EngineFixture fixture;
        const QString folder = fixture.exportFolder();
        // Work files are named with a dot, the target's name, another dot and six more characters,
        // so .U400.dbf.a1B2c3 belongs to U400.dbf.
        const QStringList leftovers = {QStringLiteral(".U400.dbf.a1B2c3"),
                                       QStringLiteral(".EXPORTA.CFG.kVCclc")};
        for (const QString &name : leftovers)
            QVERIFY(writeFile(folder + QLatin1Char('/') + name, QByteArray("interrompido")));
        const QString live = folder + QStringLiteral("/.EXPORTA.CFG.vIvO01");
        QVERIFY(writeFile(live, QByteArray("em escrita")));
        // The lock belongs to this open descriptor, so it has to stay open until after the copy. A
        // read-only descriptor is enough for flock.
        const int liveFd = ::open(QFile::encodeName(live).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(liveFd >= 0);
        // LOCK_NB makes the call fail at once instead of waiting if the lock cannot be had.
        QVERIFY(::flock(liveFd, LOCK_EX | LOCK_NB) == 0);
        QCOMPARE(copy(fixture, folder), QString());
        for (const QString &name : leftovers)
            QVERIFY2(!QFileInfo::exists(folder + QLatin1Char('/') + name), qPrintable(name));
        // The live file matches the same name pattern as the two removed ones; only the lock held
        // through liveFd sets it apart.
        QVERIFY(QFileInfo::exists(live));
        ::close(liveFd);
    }

    void linkToTheTemplateInTheDestinationIsReplaced()
    {
        EngineFixture fixture;
        const QString templatePath = fixture.templateFolder() + QStringLiteral("/U400.dbf");
        const QString target = fixture.exportFolder() + QStringLiteral("/U400.dbf");
        const QByteArray templateBytes = contents(templatePath);
        // The link sits under the name that the copy is about to write. A copy that followed it
        // would write into the template itself.
        QVERIFY(QFile::link(templatePath, target));
        QCOMPARE(copy(fixture, fixture.exportFolder()), QString());
        // The export then fills a file of its own, never the template through the link.
        QVERIFY(!QFileInfo(target).isSymLink());
        // Appends one record through the table the copy has just pointed at the export folder. It
        // is closed before the files are compared, so that the bytes read are those of the
        // finished table.
        fixture.ctx.outputTable().open();
        fixture.ctx.outputTable().insert();
        fixture.ctx.outputTable().field(QStringLiteral("CODIGENE")).setAsString(QStringLiteral("00001001"));
        fixture.ctx.outputTable().post();
        fixture.ctx.outputTable().close();
        // The two checks belong together: the template is unchanged and the target differs, so the
        // record went into the target alone.
        QCOMPARE(contents(templatePath), templateBytes);
        QVERIFY(contents(target) != templateBytes);
    }

    void readOnlyTemplateGivesAWritableTable()
    {
        EngineFixture fixture;
        const QString templatePath = fixture.templateFolder() + QStringLiteral("/U400.dbf");
        // Takes the write permission from the template. A copy that kept the source's mode would
        // leave a table that its owner could not fill.
        QVERIFY(QFile::setPermissions(templatePath, QFileDevice::ReadOwner | QFileDevice::ReadGroup));
        QCOMPARE(copy(fixture, fixture.exportFolder()), QString());
        // The table opens for appending in the export folder by its name alone.
        fixture.ctx.outputTable().open();
        QVERIFY(fixture.ctx.outputTable().isOpen());
        fixture.ctx.outputTable().close();
        QFile::setPermissions(templatePath, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

    // A folder on a read-only file system (a tmpfs mounted read-only; only root may mount one):
    // the copy says why it cannot write, and no export configuration file that is not there is
    // reported as impossible to remove.
    void readOnlyDestinationIsReportedByTheCopy()
    {
        EngineFixture fixture;
        const QString folder = fixture.exportFolder() + QStringLiteral("/somente-leitura");
        QVERIFY(QDir().mkpath(folder));
        QProcess mount;
        mount.start(QStringLiteral("mount"),
                    {QStringLiteral("-t"), QStringLiteral("tmpfs"), QStringLiteral("-o"),
                     QStringLiteral("ro,size=64k"), QStringLiteral("tmpfs"), folder});
        // A mount program that cannot be started, one that runs longer than 30 seconds and one
        // that returns an error all lead to the skip.
        if (!mount.waitForFinished(30000) || mount.exitStatus() != QProcess::NormalExit ||
            mount.exitCode() != 0)
            QSKIP("mounting a read-only tmpfs needs root");
        // Made only after the mount succeeded, so a skipped run unmounts nothing. It is declared
        // after the fixture and therefore runs before the fixture is destroyed, also when a check
        // below returns early.
        const auto unmount =
            qScopeGuard([&folder] { QProcess::execute(QStringLiteral("umount"), {folder}); });
        const QString text = copy(fixture, folder);
        QVERIFY2(text.contains(QStringLiteral("Não foi possível copiar a tabela modelo")), qPrintable(text));
        // The reason given by the system has to appear in Portuguese: "somente leitura" is
        // "read-only".
        QVERIFY2(text.contains(QStringLiteral("somente leitura")), qPrintable(text));
        QVERIFY2(!text.contains(QStringLiteral("EXPORTA.CFG")), qPrintable(text));
    }

    void missingTemplateIsReported()
    {
        EngineFixture fixture;
        // Renaming keeps the template folder itself in place, so only the file is missing.
        QVERIFY(QFile::rename(fixture.templateFolder() + QStringLiteral("/U400.dbf"),
                              fixture.templateFolder() + QStringLiteral("/U400.old")));
        // The copy must leave this name alone when it fails; the last check reads it back.
        fixture.ctx.outputTable().setDatabaseName(QStringLiteral("/antes"));
        QCOMPARE(copy(fixture, fixture.exportFolder()),
                 QString::fromUtf8("Estrutura de arquivos de origem não encontrada."));
        QVERIFY(!QFile::exists(fixture.exportFolder() + QStringLiteral("/U400.dbf")));
        QCOMPARE(fixture.ctx.outputTable().databaseName(), QStringLiteral("/antes"));
    }
};

// Runs the slots under a QCoreApplication, so no display is needed.
QTEST_GUILESS_MAIN(TemplateCopyTest)
#include "templatecopy_test.moc"
