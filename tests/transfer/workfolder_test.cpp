// The work folder belongs to one user: its default place, the checks on every use, the clean-up
// that never follows a link, and two real OS users where the machine allows creating one.

#include "engine/messagetable.h"
#include "engine/transfer/packagetransfer.h"
#include "engine/transfer/workfolderclaim.h"
#include "host/base/abort.h"
#include "host/base/dbgeral.h"
#include "host/base/environment.h"
#include "host/base/messages.h"
#include "host/base/privatefolder.h"
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/ftp/ftpclient.h"
#include "support/files.h"
#include "support/recordingscreen.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <iostream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

using namespace xpl;
using namespace xpl::test;

namespace {

// PKG, the region's three letters and 17 digits, 23 characters in all. Joined to the work folder
// it is the place of the package folder, where the tests plant a link and which they hand to
// Finaliza.
const QString kKey = QStringLiteral("PKGSUD20261218093000123");

mode_t modeOf(const QString &path)
{
    struct stat st = {};
    // lstat looks at the link itself, so the mode of a folder behind a link is not taken for the
    // link's own. A missing path gives 0, which matches none of the modes expected below.
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
        return 0;
    return st.st_mode & 07777;
}

// Sets an environment variable for one scope.
class ScopedEnv
{
public:
    // A null value unsets the variable, while an empty one that is not null sets it to nothing.
    // The name is kept as a pointer, so it has to outlive the object; the string literals used
    // here do.
    ScopedEnv(const char *name, const QByteArray &value) : mName(name), mHad(qEnvironmentVariableIsSet(name))
    {
        mOld = qgetenv(name);
        if (value.isNull())
            qunsetenv(name);
        else
            qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (mHad)
            qputenv(mName, mOld);
        else
            qunsetenv(mName);
    }

private:
    const char *mName;
    bool mHad;
    QByteArray mOld;
};

void writeSettings(const QString &path, const QByteArray &text)
{
    QFile ini(path);
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write(text);
    // Closed first, so that the text is in the file when load opens the path. Writing the same
    // path again replaces the old text, which is how a test switches folders.
    ini.close();
    HostSettings::load(path);
}

// Run as another user by the two-user test: prints the folder WorkingDirectory() gives, or why not.
TEST(WorkFolderProbe, PrintsTheFolder)
{
    // The probe lambda of TwoOsUsersNeverShareOrTouchEachOthersFolders sets this variable, so an
    // ordinary run skips the test.
    if (qEnvironmentVariable("XPL_WORKFOLDER_PROBE") != QLatin1String("1"))
        GTEST_SKIP() << "only run as the second user of the two-user test";
    try {
        const QString settings = qEnvironmentVariable("XPL_HOST_SETTINGS");
        if (!settings.isEmpty())
            HostSettings::load(settings);
        const QString folder = WorkingDirectory();
        // The parent process finds its answer among GoogleTest's own output by the prefix at the
        // start of the line, this one or REFUSED=.
        std::cout << "WORKFOLDER=" << folder.toStdString() << std::endl;
    } catch (const HostError &e) {
        std::cout << "REFUSED=" << e.text().toStdString() << std::endl;
    }
}

TEST(WorkFolder, DefaultIsPrivateInTheRuntimeOrCacheFolder)
{
    QTemporaryDir root;
    const QString runtime = root.filePath(QStringLiteral("run"));
    const QString cache = root.filePath(QStringLiteral("cache"));
    ASSERT_TRUE(QDir().mkpath(runtime));
    ASSERT_TRUE(QFile::setPermissions(runtime, QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                                   QFileDevice::ExeOwner));
    // There is no WorkingDirectory key here, so the default is what gets chosen.
    writeSettings(root.filePath(QStringLiteral("host.ini")), "[Client]\nBranch=0003\n");
    const ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(cache));
    {
        const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        EXPECT_EQ(WorkingDirectory(), runtime + QStringLiteral("/xpl/"));
        EXPECT_EQ(modeOf(runtime + QStringLiteral("/xpl")), 0700u);
    }
    {
        // A runtime folder others can enter is not the session's own: the cache folder is used.
        ASSERT_TRUE(QFile::setPermissions(runtime, QFileInfo(root.path()).permissions() |
                                                       QFileDevice::ReadOther | QFileDevice::ExeOther));
        // The owner is still this user, so the opened mode alone makes the choice fall on the
        // cache folder.
        const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QFile::encodeName(runtime));
        EXPECT_EQ(WorkingDirectory(), cache + QStringLiteral("/xpl/"));
        EXPECT_EQ(modeOf(cache + QStringLiteral("/xpl")), 0700u);
    }
    {
        const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QByteArray());
        EXPECT_EQ(WorkingDirectory(), cache + QStringLiteral("/xpl/"));
    }
    // The machine's own XDG_RUNTIME_DIR is back by now, so this has to hold whatever it is, even
    // when it is not set.
    EXPECT_FALSE(WorkingDirectory().startsWith(QDir::tempPath() + QStringLiteral("/xpl")));
}

// The configured folder gets the same checks on every use, and nothing is followed.
TEST(WorkFolder, ConfiguredFolderIsCheckedOnEveryUse)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("trabalho"));
    // A relative name counts from the folder of the settings file, so trabalho becomes the path in
    // folder.
    writeSettings(root.filePath(QStringLiteral("host.ini")), "[Client]\nWorkingDirectory=trabalho\n");
    const QString elsewhere = root.filePath(QStringLiteral("alheia"));
    ASSERT_TRUE(QDir().mkpath(elsewhere));
    // Set outright, whatever the umask, so that the checks for 0755 below notice a chmod that went
    // through the link.
    ASSERT_EQ(::chmod(QFile::encodeName(elsewhere).constData(), 0755), 0);

    struct Case
    {
        const char *name;
        void (*prepare)(const QString &folder, const QString &elsewhere);
        QString refusal; // empty: accepted, mode 0700 afterwards
        bool rootOnly;
    };
    const Case cases[] = {
        {"missing: created", [](const QString &, const QString &) {}, {}, false},
        {"own folder open to others: closed",
         [](const QString &f, const QString &) {
             QDir().mkpath(f);
             ::chmod(QFile::encodeName(f).constData(), 0777);
         },
         {},
         false},
        {"link to a folder", [](const QString &f, const QString &e) { QFile::link(e, f); },
         QStringLiteral("link simbólico"), false},
        {"dangling link",
         [](const QString &f, const QString &) { QFile::link(QStringLiteral("/nao/existe"), f); },
         QStringLiteral("link simbólico"), false},
        {"a file", [](const QString &f, const QString &) { writeFile(f, "x"); },
         QStringLiteral("não é uma pasta"), false},
        {"folder of another user",
         [](const QString &f, const QString &) {
             QDir().mkpath(f);
             ::chmod(QFile::encodeName(f).constData(), 0700);
             // The result can be ignored: if the chown fails, the folder still belongs to this
             // user, is accepted, and the case ends in the failure below.
             [[maybe_unused]] const int rc = ::chown(QFile::encodeName(f).constData(), 4242, 4242);
         },
         QStringLiteral("outro usuário (uid 4242)"), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        if (c.rootOnly && ::geteuid() != 0) {
            std::cout << "skipped \"" << c.name << "\": needs root to give a folder to another uid\n";
            continue;
        }
        // The order matters. QFile::remove takes away a file or the link itself; if the folder
        // removal came first, it would go through a link left by the case before, into elsewhere.
        // On a real folder remove does nothing and the second line clears it.
        QFile::remove(folder);
        QDir(folder).removeRecursively();
        c.prepare(folder, elsewhere);
        if (c.refusal.isEmpty()) {
            // The settings were loaded once, before the loop, so a check made only at loading
            // would miss what prepare has just changed.
            EXPECT_EQ(WorkingDirectory(), folder + QLatin1Char('/'));
            EXPECT_EQ(modeOf(folder), 0700u);
        } else {
            try {
                WorkingDirectory();
                ADD_FAILURE() << "accepted";
            } catch (const HostError &e) {
                EXPECT_TRUE(e.text().contains(c.refusal)) << e.text().toStdString();
                EXPECT_TRUE(e.text().contains(QStringLiteral("[Client] WorkingDirectory")));
            }
            EXPECT_EQ(modeOf(elsewhere), 0755u); // never changed through a link
        }
    }
    EXPECT_TRUE(entriesOf(elsewhere).isEmpty());
}

// A link planted where a package folder goes is refused, and the clean-up never follows one.
TEST(WorkFolder, PlantedPackageLinkIsRefusedAndNeverCleanedThrough)
{
    QTemporaryDir root;
    writeSettings(root.filePath(QStringLiteral("host.ini")), "[Client]\nWorkingDirectory=trabalho/\n");
    // This call creates the folder and returns it with a slash at the end, so names are joined
    // straight on.
    const QString work = WorkingDirectory();
    const QString victim = root.filePath(QStringLiteral("privada"));
    // Named like the files of a package, so a clean-up that followed the link would find something
    // to delete.
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/ListaPreco.xml"), "meu"));
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/ExpListaPr.zip"), "meu"));
    ASSERT_TRUE(QFile::link(victim, work + kKey));

    RecordingScreen screen;
    TMessages messages;
    messages.setLines(exportaListaPrMessages());
    FtpClient ftp;
    ScriptedDialogs dialogs;
    // The address is a local port for which the test sets up no server. The refusal has to come
    // from the folder instead, and the one dialog tells: it starts with the DirTmpErro text and
    // names the link.
    EXPECT_THROW(GetTableDataFTP(ftp, messages, QStringLiteral("Address=127.0.0.1:1&Login=x&Password=y"),
                                 QStringLiteral("Pacote ") + kKey),
                 EAbort);
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_TRUE(dialogs.texts[0].startsWith(dtmDBGeral().msgGeral.Msg(QStringLiteral("DirTmpErro"))));
    EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("link simbólico")))
        << dialogs.texts[0].toStdString();

    // Called with the planted path itself: the files behind the link have to stay, and so does the
    // link.
    Finaliza(work + kKey);
    EXPECT_EQ(readFile(victim + QStringLiteral("/ListaPreco.xml")), QByteArray("meu"));
    EXPECT_EQ(readFile(victim + QStringLiteral("/ExpListaPr.zip")), QByteArray("meu"));
    EXPECT_TRUE(QFileInfo(work + kKey).isSymLink());
}

// Package folders a killed export left are removed by the next export's claim on the work folder:
// only folders of this user named like a package key, never through a link, never while another
// export of the user holds the folder.
TEST(WorkFolder, LeftoverPackageFoldersGoOnlyTheirOwn)
{
    QTemporaryDir root;
    writeSettings(root.filePath(QStringLiteral("host.ini")), "[Client]\nWorkingDirectory=trabalho/\n");
    const QString work = WorkingDirectory();
    const QString leftover = work + kKey;
    const QString linked = work + QStringLiteral("PKGSUL20261218093000456");
    const QString victim = root.filePath(QStringLiteral("privada"));
    // Has the form of a key as well, so its owner alone protects it. Giving it to another uid
    // takes root.
    const QString otherUsers = work + QStringLiteral("PKGNTE20261218093000789");
    {
        // Another export of the user runs: nothing is removed while it holds the work folder.
        const WorkFolderClaim running;
        // Made after the claim is taken, so that taking it could not remove them. Of these folders
        // only leftover meets the conditions for removal; each of the others misses one, being a
        // link, having a name unlike a key, or belonging to another uid.
        ASSERT_TRUE(writeFile(leftover + QStringLiteral("/ExpListaPr.zip"), "interrompido"));
        ASSERT_TRUE(writeFile(leftover + QStringLiteral("/ListaPreco.xml"), "interrompido"));
        ASSERT_TRUE(writeFile(victim + QStringLiteral("/ListaPreco.xml"), "meu"));
        ASSERT_TRUE(QFile::link(victim, linked));
        ASSERT_TRUE(writeFile(work + QStringLiteral("anotacoes/ListaPreco.xml"), "meu"));
        ASSERT_TRUE(writeFile(work + QStringLiteral("curto/ListaPreco.xml"), "meu"));
        if (::geteuid() == 0) {
            ASSERT_TRUE(writeFile(otherUsers + QStringLiteral("/ListaPreco.xml"), "alheio"));
            ASSERT_EQ(::chown(QFile::encodeName(otherUsers).constData(), 4242, 4242), 0);
        }
        {
            // A second claim while the first is held does not throw and removes nothing, as the
            // next check shows.
            const WorkFolderClaim second;
        }
        EXPECT_TRUE(QFileInfo::exists(leftover + QStringLiteral("/ExpListaPr.zip")));
    }
    {
        // The first claim ended with its block, so this one gets the work folder and the leftover
        // can go. Its own block ends it before the checks.
        const WorkFolderClaim next;
    }
    EXPECT_FALSE(QFileInfo::exists(leftover));
    EXPECT_TRUE(QFileInfo(linked).isSymLink());
    EXPECT_EQ(readFile(victim + QStringLiteral("/ListaPreco.xml")), QByteArray("meu"));
    EXPECT_EQ(readFile(work + QStringLiteral("anotacoes/ListaPreco.xml")), QByteArray("meu"));
    EXPECT_EQ(readFile(work + QStringLiteral("curto/ListaPreco.xml")), QByteArray("meu"));
    if (::geteuid() == 0) {
        EXPECT_EQ(readFile(otherUsers + QStringLiteral("/ListaPreco.xml")), QByteArray("alheio"));
    }
}

// Two real OS users: each gets a folder of its own, and a folder the other one made (with links
// planted for the next package keys) is refused without touching what the links point to.
TEST(WorkFolder, TwoOsUsersNeverShareOrTouchEachOthersFolders)
{
    // The sbin folders are named because an ordinary PATH often leaves them out; given a list,
    // findExecutable looks only there.
    const QString useradd = QStandardPaths::findExecutable(
        QStringLiteral("useradd"), {QStringLiteral("/usr/sbin"), QStringLiteral("/sbin")});
    const QString setpriv = QStandardPaths::findExecutable(QStringLiteral("setpriv"));
    if (::geteuid() != 0 || useradd.isEmpty() || setpriv.isEmpty())
        GTEST_SKIP() << "needs root, useradd and setpriv to create and act as a second user";

    // A shared, sticky folder like /tmp, where both users may create things.
    char shared[] = "/tmp/xpl-twousers-XXXXXX";
    // mkdtemp writes the final name into the array, so a literal would not do. The folder starts
    // with mode 0700, which would keep the second user out, hence the chmod.
    ASSERT_NE(::mkdtemp(shared), nullptr);
    ASSERT_EQ(::chmod(shared, 01777), 0);
    const QString sharedDir = QString::fromLocal8Bit(shared);
    const QString otherHome = sharedDir + QStringLiteral("/home-outro");
    const QString user = QStringLiteral("xplt%1").arg(QRandomGenerator::global()->bounded(100000, 999999));
    QProcess add;
    // With -M no home folder is made: the user creates it itself further down, so that it also
    // owns it.
    add.start(useradd, {QStringLiteral("-M"), QStringLiteral("-N"), QStringLiteral("-d"), otherHome,
                        QStringLiteral("-s"), QStringLiteral("/usr/sbin/nologin"), user});
    add.waitForFinished(30000);
    if (add.exitCode() != 0) {
        // The Cleanup object does not exist yet, so the folder is removed by hand.
        QDir(sharedDir).removeRecursively();
        GTEST_SKIP() << "useradd failed: " << add.readAllStandardError().toStdString();
    }
    // From here on a failed ASSERT_ may leave the test early, and this still deletes the account
    // and the shared folder. Declared before the locals below, it is destroyed after them.
    struct Cleanup
    {
        QString user, dir;
        ~Cleanup()
        {
            QProcess::execute(QStringLiteral("userdel"), {user});
            QDir(dir).removeRecursively();
        }
    } cleanup{user, sharedDir};

    // Runs a command as the second user. env -i drops this user's variables, so that no XDG folder
    // or HOME of this session leads the command astray; extra NAME=value entries have to stand
    // between it and the command. Output and errors come back as one text, so an empty answer to
    // mkdir below means it worked.
    const auto asOther = [&](const QStringList &command, const QStringList &env = {}) {
        QProcess p;
        QStringList args{QStringLiteral("--reuid=") + user,
                         QStringLiteral("--regid=users"),
                         QStringLiteral("--clear-groups"),
                         QStringLiteral("env"),
                         QStringLiteral("-i"),
                         QStringLiteral("HOME=") + otherHome,
                         QStringLiteral("PATH=/usr/bin:/bin")};
        args << env << command;
        p.start(QStringLiteral("setpriv"), args);
        p.waitForFinished(60000);
        return QString::fromUtf8(p.readAllStandardOutput() + p.readAllStandardError());
    };
    ASSERT_TRUE(asOther({QStringLiteral("mkdir"), otherHome}).isEmpty());
    // This test program itself, started again as the other user with only the probe test selected.
    // That user must be able to execute it; otherwise probe returns "no answer" with the output.
    const QString self = QFileInfo(QStringLiteral("/proc/self/exe")).symLinkTarget();
    const auto probe = [&](const QString &settings) {
        QStringList env{QStringLiteral("XPL_WORKFOLDER_PROBE=1")};
        if (!settings.isEmpty())
            env << QStringLiteral("XPL_HOST_SETTINGS=") + settings;
        const QString out = asOther({self, QStringLiteral("--gtest_filter=WorkFolderProbe.*")}, env);
        for (const QString &line : out.split(u'\n')) {
            if (line.startsWith(QStringLiteral("WORKFOLDER=")) || line.startsWith(QStringLiteral("REFUSED=")))
                return line;
        }
        return QStringLiteral("no answer: ") + out;
    };
    struct stat st = {};

    // The other user's default folder: in its own cache folder, its own, mode 700.
    const QString otherDefault = otherHome + QStringLiteral("/.cache/xpl/");
    // With no XDG variables passed on, the default falls to .cache under the HOME that asOther
    // gives. The probe's call also creates the folder, which the lstat below needs.
    EXPECT_EQ(probe(QString()), QStringLiteral("WORKFOLDER=") + otherDefault);
    ASSERT_EQ(::lstat(QFile::encodeName(otherDefault).constData(), &st), 0);
    EXPECT_NE(st.st_uid, ::geteuid());
    EXPECT_EQ(st.st_mode & 07777, 0700u);

    // This user's default folder is another one, and the other user's folder is refused here.
    QTemporaryDir mine;
    const ScopedEnv cacheHome("XDG_CACHE_HOME", QFile::encodeName(mine.filePath(QStringLiteral("cache"))));
    const ScopedEnv runtimeDir("XDG_RUNTIME_DIR", QByteArray());
    writeSettings(mine.filePath(QStringLiteral("host.ini")), "[Client]\nBranch=0003\n");
    EXPECT_EQ(WorkingDirectory(), mine.filePath(QStringLiteral("cache/xpl/")));
    writeSettings(mine.filePath(QStringLiteral("host.ini")),
                  "[Client]\nWorkingDirectory=" + QFile::encodeName(otherDefault) + "\n");
    // This test runs as root, which could write to that folder, so the refusal comes from the
    // check of the owner and not from a failed access.
    try {
        WorkingDirectory();
        ADD_FAILURE() << "the other user's folder was accepted";
    } catch (const HostError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("pertence a outro usuário"))) << e.text().toStdString();
    }

    // The hostile neighbour makes the shared work folder first and plants a link named after the
    // next package key, pointing at a private folder of this user's.
    const QString victim = mine.filePath(QStringLiteral("privada"));
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/ListaPreco.xml"), "meu"));
    ASSERT_TRUE(writeFile(victim + QStringLiteral("/U400.dbf"), "meu"));
    ASSERT_EQ(::chmod(QFile::encodeName(victim).constData(), 0700), 0);
    const QString planted = sharedDir + QStringLiteral("/xpl");
    // umask 0 and -m 777 open the folder to everyone, so its mode would not keep this user from
    // working in it. ln does not look at the target, so the link can point to a folder the other
    // user cannot enter.
    asOther({QStringLiteral("sh"), QStringLiteral("-c"),
             QStringLiteral("umask 0; mkdir -m 777 %1 && ln -s %2 %1/%3").arg(planted, victim, kKey)});
    // The shell's output is not looked at, so this is the proof that the folder and the link were
    // really made.
    ASSERT_TRUE(QFileInfo(planted + QLatin1Char('/') + kKey).isSymLink());
    writeSettings(mine.filePath(QStringLiteral("host.ini")),
                  "[Client]\nWorkingDirectory=" + QFile::encodeName(planted) +
                      "\n[Transfer]\nDelayUnitMs=1\n");
    RecordingScreen screen;
    TMessages messages;
    messages.setLines(exportaListaPrMessages());
    FtpClient ftp;
    ScriptedDialogs dialogs;
    try {
        GetTableDataFTP(ftp, messages, QStringLiteral("Address=127.0.0.1:1&Login=x&Password=y"),
                        QStringLiteral("Pacote ") + kKey);
        ADD_FAILURE() << "the planted folder was used";
    } catch (const EAbort &) {
    }
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_TRUE(dialogs.texts[0].startsWith(dtmDBGeral().msgGeral.Msg(QStringLiteral("DirTmpErro"))));
    // The text speaks of the owner and not of the link: the work folder is already refused before
    // the package folder inside it matters.
    EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("pertence a outro usuário")))
        << dialogs.texts[0].toStdString();
    Finaliza(planted + QLatin1Char('/') + kKey);
    EXPECT_EQ(readFile(victim + QStringLiteral("/ListaPreco.xml")), QByteArray("meu"));
    EXPECT_EQ(readFile(victim + QStringLiteral("/U400.dbf")), QByteArray("meu"));

    // The other way round: a folder this user made is refused to the other user.
    const QString mineShared = sharedDir + QStringLiteral("/xpl-meu");
    ASSERT_TRUE(QDir().mkpath(mineShared));
    // Kept in the shared folder and made readable to others, because the temporary folder in mine
    // is closed to the other user.
    const QString otherSettings = sharedDir + QStringLiteral("/outro.ini");
    ASSERT_TRUE(
        writeFile(otherSettings, "[Client]\nWorkingDirectory=" + QFile::encodeName(mineShared) + "\n"));
    ASSERT_EQ(::chmod(QFile::encodeName(otherSettings).constData(), 0644), 0);
    const QString answer = probe(otherSettings);
    EXPECT_TRUE(answer.startsWith(QStringLiteral("REFUSED="))) << answer.toStdString();
    EXPECT_TRUE(answer.contains(QStringLiteral("pertence a outro usuário"))) << answer.toStdString();
}

} // namespace
