// Package transfer against a real FTP server on loopback: access strings, retries with the
// reconnect question, unpack into the work folder, clean-up.

#include "engine/messagetable.h"
#include "engine/transfer/packagetransfer.h"
#include "engine/transfer/safename.h"
#include "host/base/abort.h"
#include "host/base/dbgeral.h"
#include "host/base/messages.h"
#include "platform/core/settings.h"
#include "platform/ftp/ftpclient.h"
#include "platform/zip/zipwriter.h"
#include "support/files.h"
#include "support/ftpserverprocess.h"
#include "support/recordingscreen.h"
#include "support/scripteddialogs.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace xpl;
using namespace xpl::test;

namespace {

// Contains '=', the character that parts key and value in the access string, so parsing must keep
// the rest of the value whole.
const QString kPassword = QStringLiteral("S3nh@=#Pacote");
const QString kKey = QStringLiteral("PKGSUD20261218093000123"); // 23 characters
// The text before the key has to be ignored: the package key is taken from the end of the reply.
const QString kReply = QStringLiteral("Pacote preparado: ") + kKey;
// The line break pair and the trailing 0x1a byte would not survive a text conversion, so comparing
// with this value proves a byte-exact transfer.
const QByteArray kPacket = QByteArrayLiteral("<?xml version=\"1.0\"?><DATAPACKET/>\r\n\x1a");

// ---- folder names ---------------------------------------------------------------------------

TEST(SafeFolderName, AcceptsCodesAndRefusesWhatLeavesTheFolder)
{
    // Pairs a name with whether it may be used as a folder name. A single dot inside a name passes
    // ("a.b"), two in a row do not ("a..b"), and neither do separators or control characters.
    const struct
    {
        QString name;
        bool safe;
    } cases[] = {
        {QStringLiteral("SUD"), true},
        {QStringLiteral("0001"), true},
        {kKey, true},
        {QStringLiteral("a.b"), true},
        {QStringLiteral("S U"), true},
        {QString(), false},
        {QStringLiteral("."), false},
        {QStringLiteral(".."), false},
        {QStringLiteral("a..b"), false},
        {QStringLiteral("../x"), false},
        {QStringLiteral("a/b"), false},
        {QStringLiteral("/abs"), false},
        {QStringLiteral("a\\b"), false},
        {QStringLiteral("a\nb"), false},
        {QStringLiteral("a") + QChar(0) + QStringLiteral("b"), false},
        {QStringLiteral("tab\t"), false},
        {QStringLiteral("del") + QChar(0x7f), false},
    };
    // An empty reason means the name is accepted.
    for (const auto &c : cases)
        EXPECT_EQ(unsafeFolderNameReason(c.name).isEmpty(), c.safe) << c.name.toStdString();
}

TEST(SafeFolderName, RefusalShowsTheReasonAndStops)
{
    ScriptedDialogs dialogs;
    // The second argument describes the value to the user; the message must hold both this
    // description and the offending part.
    EXPECT_THROW(requireSafeFolderName(QStringLiteral("a..b"), QStringLiteral("o código da região")), EAbort);
    ASSERT_EQ(dialogs.texts.size(), 1);
    EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("o código da região")))
        << dialogs.texts[0].toStdString();
    EXPECT_TRUE(dialogs.texts[0].contains(QStringLiteral("\"..\""))) << dialogs.texts[0].toStdString();
    EXPECT_NO_THROW(requireSafeFolderName(QStringLiteral("SUD"), QStringLiteral("o código da região")));
    // Still the one message from the refusal, so the accepted name showed nothing.
    EXPECT_EQ(dialogs.texts.size(), 1);
}

// ---- clean-up -------------------------------------------------------------------------------

TEST(Finaliza, RemovesPlainFilesAndTheFolderWhenNothingElseIsLeft)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("work"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/ListaPreco.xml"), "x"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/ExpListaPr.zip"), "y"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/somente-leitura.txt"), "z"));
    // Removing a file needs write permission on its folder, not on the file, so a read-only file
    // must go as well.
    QFile::setPermissions(folder + QStringLiteral("/somente-leitura.txt"), QFileDevice::ReadOwner);
    Finaliza(folder);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(QFileInfo::exists(root.path())); // the parent stays
}

TEST(Finaliza, LeavesHiddenFilesAndSubFoldersAndTheFolder)
{
    QTemporaryDir root;
    const QString folder = root.filePath(QStringLiteral("work"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/ListaPreco.xml"), "x"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/.oculto"), "h"));
    ASSERT_TRUE(writeFile(folder + QStringLiteral("/sub/dentro.txt"), "s"));
    // A link to a file outside: the link goes, the file it points to stays.
    ASSERT_TRUE(writeFile(root.filePath(QStringLiteral("fora.txt")), "keep"));
    ASSERT_TRUE(QFile::link(root.filePath(QStringLiteral("fora.txt")), folder + QStringLiteral("/link.txt")));
    Finaliza(folder);
    // The hidden file and the sub-folder are left, and they in turn keep the folder from being
    // removed.
    EXPECT_EQ(entriesOf(folder), (QStringList{QStringLiteral(".oculto"), QStringLiteral("sub")}));
    EXPECT_EQ(entriesOf(folder + QStringLiteral("/sub")), QStringList{QStringLiteral("dentro.txt")});
    EXPECT_EQ(readFile(root.filePath(QStringLiteral("fora.txt"))), QByteArray("keep"));
}

TEST(Finaliza, MissingFolderIsNothingToDo)
{
    QTemporaryDir root;
    EXPECT_NO_THROW(Finaliza(root.filePath(QStringLiteral("nao-existe"))));
    // The call must not create the missing folder either.
    EXPECT_TRUE(entriesOf(root.path()).isEmpty());
}

// ---- download -------------------------------------------------------------------------------

// A loopback port nobody listens on: bound once to find it, then released.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    // Zeroed, so sin_port is 0 and the system picks a free port; getsockname then tells which one.
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    // Still 0 when the bind or the name query failed.
    return port;
}

// Host settings with a work folder, 1 ms pause units and short FTP time-outs; a context on a
// recording screen with the screen's real message table.
class TransferTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mRoot.isValid());
        QDir(mRoot.path()).mkpath(QStringLiteral("ftp"));
        QDir(mRoot.path()).mkpath(QStringLiteral("work"));
        QFile ini(mRoot.filePath(QStringLiteral("host.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        // WorkingDirectory is relative, and workFolder() expects it beside host.ini. The 4
        // megabyte limit is the 4194304 bytes that the endless server case looks for.
        ini.write("[Client]\nWorkingDirectory=work/\n"
                  "[Transfer]\nDelayUnitMs=1\nConnectTimeoutSeconds=3\nAcceptTimeoutSeconds=3\n"
                  "ResponseTimeoutSeconds=5\nMaxDownloadMegabytes=4\nAttemptTimeoutSeconds=20\n");
        ini.close();
        // The settings are read from the finished file, hence the close before. Tests that need
        // other values rewrite host.ini and load it again.
        HostSettings::load(ini.fileName());
        mMessages.setLines(exportaListaPrMessages());
    }

    QString ftpRoot() const { return mRoot.filePath(QStringLiteral("ftp")); }
    // Where the transfer is expected to unpack. SetUp creates only the parent, so the folder named
    // by the key is the transfer's own work.
    QString workFolder() const { return mRoot.filePath(QStringLiteral("work/")) + kKey; }

    // The package as the server leaves it: <root>/pacotes/<key>/ExpListaPr.zip.
    void servePackage()
    {
        // The source lies outside both the served and the work folder, so finding ListaPreco.xml
        // in the work folder means it was unpacked there.
        const QString source = mRoot.filePath(QStringLiteral("ListaPreco.xml"));
        ASSERT_TRUE(writeFile(source, kPacket));
        QDir(ftpRoot()).mkpath(QStringLiteral("pacotes/") + kKey);
        ZipWriter::create(ftpRoot() + QStringLiteral("/pacotes/") + kKey + QStringLiteral("/ExpListaPr.zip"),
                          {{QStringLiteral("ListaPreco.xml"), source}});
    }

    std::unique_ptr<FtpServerProcess> startServer(const QStringList &extraArgs)
    {
        FtpServerOptions options;
        options.root = ftpRoot();
        options.password = kPassword;
        options.extraArgs = extraArgs;
        options.extraArgs << QStringLiteral("--verbose");
        auto server = std::make_unique<FtpServerProcess>(options);
        QString error;
        // ASSERT macros need a function returning void, so a failed start is recorded this way and
        // the server object is returned all the same.
        if (!server->start(&error))
            ADD_FAILURE() << error.toStdString();
        return server;
    }

    static QString accessString(const QString &address)
    {
        // The password goes in as it is, without any escaping.
        return QStringLiteral("Address=%1&Login=xpl&Password=%2&Path=pacotes/").arg(address, kPassword);
    }

    // GoogleTest builds a new fixture for each test, so the folder, the dialog queues and the FTP
    // client start fresh. The folder is declared first and therefore removed last.
    QTemporaryDir mRoot;
    RecordingScreen mScreen;
    TMessages mMessages;
    FtpClient mFtp;
    // Installs itself as the dialog service when built, so the questions the transfer asks end up
    // here.
    ScriptedDialogs mDialogs;
};

// One row of the retry table: the first fields set the scene, the last three are what the run must
// show.
struct FaultCase
{
    // Becomes the suffix of the test's name, so it has to be unique and made of letters and
    // digits.
    const char *name;
    QStringList serverArgs; // fault modes of the test server
    // False leaves the server running without the archive, so logins succeed and the download
    // fails.
    bool serveFile;
    bool serverRunning;
    std::deque<int> answers; // to "Download_Failure"
    int logins;              // attempts that reached the server (-1: no server)
    // Expected reconnect questions, and also the expected total of messages, as no other may
    // appear.
    int questions;
    // Whether the package must arrive; false means the call must throw.
    bool fetched;
};

class FtpFaultTest : public TransferTest, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(FtpFaultTest, RetriesAsksAndUnpacks)
{
    const FaultCase &c = GetParam();
    if (c.serveFile)
        servePackage();
    std::unique_ptr<FtpServerProcess> server;
    // Rows without a server keep this address, where the connection is refused; the others replace
    // it.
    QString address = QStringLiteral("127.0.0.1:%1").arg(closedPort());
    if (c.serverRunning) {
        server = startServer(c.serverArgs);
        address = server->address();
    }
    mDialogs.answers = c.answers;

    if (c.fetched) {
        GetTableDataFTP(mFtp, mMessages, accessString(address), kReply);
        EXPECT_EQ(readFile(workFolder() + QStringLiteral("/ListaPreco.xml")), kPacket);
        EXPECT_FALSE(mFtp.connected()); // disconnected after the good download
    } else {
        // Without the archive the unpack names what is missing.
        EXPECT_THROW(GetTableDataFTP(mFtp, mMessages, accessString(address), kReply), std::exception);
        // A failed download must not leave a data file that a later step could take for a result.
        EXPECT_FALSE(QFileInfo::exists(workFolder() + QStringLiteral("/ListaPreco.xml")));
    }
    const QString question = mMessages.Msg(QStringLiteral("Download_Failure"));
    // Counted twice on purpose: the first check finds the question itself, the second shows that
    // nothing else was displayed.
    EXPECT_EQ(mDialogs.texts.count(question), c.questions);
    EXPECT_EQ(mDialogs.texts.size(), c.questions) << mDialogs.texts.join(QLatin1Char('\n')).toStdString();
    // An answer left over would mean that fewer questions came than the row planned.
    EXPECT_TRUE(mDialogs.answers.empty());
    EXPECT_TRUE(QFileInfo(workFolder()).isDir()); // removing it is the caller's closing step

    if (server) {
        // The server is stopped before its log is read, so no further line can arrive between the
        // checks.
        server->stop();
        const QString log = server->log();
        // Each attempt logs in anew, so the USER commands in the log count the attempts that
        // reached the server.
        EXPECT_EQ(occurrences(log, QStringLiteral(" USER ")), c.logins) << log.toStdString();
        EXPECT_FALSE(log.contains(kPassword));
    }
}

// Short names for the table below, whose answers are plain integers.
const int Yes = ModalResult::Yes;
const int No = ModalResult::No;

// Seven attempts form a round, and the question follows a round without success. Six refused
// logins leave the seventh attempt to succeed: 7 logins, no question. Seven refused use up the
// round, and after Yes the eighth login succeeds: 8 logins, one question. With 100 refused, Yes
// buys a second round and No ends it: 14 logins, two questions. Dropped transfers count as failed
// attempts too, so two drops make 3 logins. A row with -1 logins has no server whose log could be
// checked.
INSTANTIATE_TEST_SUITE_P(
    Faults, FtpFaultTest,
    ::testing::Values(
        FaultCase{"FirstAttempt", {}, true, true, {}, 1, 0, true},
        FaultCase{"ThreeRefusedLoginsThenGood",
                  {QStringLiteral("--refuse-logins"), QStringLiteral("3")},
                  true,
                  true,
                  {},
                  4,
                  0,
                  true},
        FaultCase{"SixRefusedNoQuestion",
                  {QStringLiteral("--refuse-logins"), QStringLiteral("6")},
                  true,
                  true,
                  {},
                  7,
                  0,
                  true},
        FaultCase{"SevenRefusedYesThenGood",
                  {QStringLiteral("--refuse-logins"), QStringLiteral("7")},
                  true,
                  true,
                  {Yes},
                  8,
                  1,
                  true},
        FaultCase{"FourteenRefusedYesThenNo",
                  {QStringLiteral("--refuse-logins"), QStringLiteral("100")},
                  true,
                  true,
                  {Yes, No},
                  14,
                  2,
                  false},
        FaultCase{"DroppedTransfersThenGood",
                  {QStringLiteral("--drop-transfers"), QStringLiteral("2")},
                  true,
                  true,
                  {},
                  3,
                  0,
                  true},
        FaultCase{"MissingFileNo", {}, false, true, {No}, 7, 1, false},
        FaultCase{"NothingListeningNo", {}, true, false, {No}, -1, 1, false},
        FaultCase{"NothingListeningCancelCountsAsNo", {}, true, false, {ModalResult::Cancel}, -1, 1, false}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(TransferTest, AccessStringWithoutAddressFailsEveryAttempt)
{
    // Package and server are both in order, so the missing address is the sole cause of the
    // failure.
    servePackage();
    auto server = startServer({});
    mDialogs.answers = {No};
    EXPECT_THROW(
        GetTableDataFTP(mFtp, mMessages, QStringLiteral("Login=xpl&Password=x&Path=pacotes/"), kReply),
        std::exception);
    // One question means the attempts ran through a full round rather than stopping at the first
    // error.
    EXPECT_EQ(mDialogs.texts.size(), 1);
    server->stop();
    // Without an address no attempt may reach the running server.
    EXPECT_EQ(occurrences(server->log(), QStringLiteral(" USER ")), 0);
}

TEST_F(TransferTest, WithoutPathTheArchiveIsUnderTheKey)
{
    // No "Path": the remote archive is <key>/ExpListaPr.zip in the login folder.
    const QString source = mRoot.filePath(QStringLiteral("ListaPreco.xml"));
    ASSERT_TRUE(writeFile(source, kPacket));
    // Places the package directly below the login folder, unlike servePackage(), which puts it
    // under pacotes/.
    QDir(ftpRoot()).mkpath(kKey);
    ZipWriter::create(ftpRoot() + QLatin1Char('/') + kKey + QStringLiteral("/ExpListaPr.zip"),
                      {{QStringLiteral("ListaPreco.xml"), source}});
    auto server = startServer({});
    // Key names in mixed case and in another order than accessString() uses must be understood as
    // well.
    GetTableDataFTP(mFtp, mMessages,
                    QStringLiteral("login=xpl&ADDRESS=%1&password=%2").arg(server->address(), kPassword),
                    kReply);
    EXPECT_EQ(readFile(workFolder() + QStringLiteral("/ListaPreco.xml")), kPacket);
    EXPECT_TRUE(mDialogs.texts.isEmpty());
}

TEST_F(TransferTest, ExistingWorkFolderIsReusedAndAStaleArchiveIsNotUsed)
{
    // Writing this file also creates the work folder, so the transfer finds it already there.
    ASSERT_TRUE(writeFile(workFolder() + QStringLiteral("/antigo.txt"), "old"));
    ASSERT_TRUE(writeFile(workFolder() + QStringLiteral("/ExpListaPr.zip"), "not a zip from this run"));
    // The server has no package: the stale archive must not pass for a download.
    auto server = startServer({});
    mDialogs.answers = {No};
    // The old archive has the very name the download would use, so a failure here shows that the
    // transfer did not fall back on it.
    EXPECT_THROW(GetTableDataFTP(mFtp, mMessages, accessString(server->address()), kReply), std::exception);
    EXPECT_EQ(mDialogs.texts.size(), 1); // only the reconnect question, nothing about the folder
    // Files of no concern to the transfer survive even a failed run.
    EXPECT_EQ(readFile(workFolder() + QStringLiteral("/antigo.txt")), QByteArray("old"));

    // The running server picks up the package from its folder, so the same call can now succeed
    // without a restart.
    servePackage();
    // Cleared so that the final check speaks of the second run alone.
    mDialogs.texts.clear();
    GetTableDataFTP(mFtp, mMessages, accessString(server->address()), kReply);
    EXPECT_EQ(readFile(workFolder() + QStringLiteral("/ListaPreco.xml")), kPacket);
    EXPECT_TRUE(mDialogs.texts.isEmpty());
}

TEST_F(TransferTest, WorkFolderThatCannotBeCreatedShowsDirTmpErro)
{
    // A file where the work folder should be: the folder cannot be created.
    ASSERT_TRUE(writeFile(workFolder(), "a file, not a folder"));
    // Nothing needs to listen at this address: the folder is prepared before the first attempt.
    // Had a transfer been tried, the reconnect question would appear as a further message.
    EXPECT_THROW(GetTableDataFTP(mFtp, mMessages, accessString(QStringLiteral("127.0.0.1:1")), kReply),
                 EAbort);
    ASSERT_EQ(mDialogs.texts.size(), 1);
    // Compares the start of the message with the stored text, because more may follow it.
    EXPECT_TRUE(mDialogs.texts[0].startsWith(dtmDBGeral().msgGeral.Msg(QStringLiteral("DirTmpErro"))))
        << mDialogs.texts[0].toStdString();
}

TEST_F(TransferTest, UnsafePackageKeyStopsBeforeAnyFolderOrTransfer)
{
    // The key is the last 23 characters, so the first reply yields "/../../../../../etc/xpl",
    // which starts at the root and climbs. The other two are shorter than 23 characters and are
    // taken whole.
    const QString replies[] = {QStringLiteral("OK/../../../../../../../etc/xpl"),
                               QStringLiteral("curta/../x"), QStringLiteral("..")};
    for (const QString &reply : replies) {
        mDialogs.texts.clear();
        EXPECT_THROW(GetTableDataFTP(mFtp, mMessages, accessString(QStringLiteral("127.0.0.1:1")), reply),
                     EAbort);
        ASSERT_EQ(mDialogs.texts.size(), 1) << reply.toStdString();
        // The message names the package key as the refused value, so it comes from the name check
        // and not from the transfer.
        EXPECT_TRUE(mDialogs.texts[0].contains(QStringLiteral("chave do pacote")));
    }
    // The refusal must come before the work folder is created, so its parent is still empty.
    EXPECT_TRUE(entriesOf(mRoot.filePath(QStringLiteral("work"))).isEmpty());
}

// Collects what the transfer writes to the log (qWarning) while it lives.
class LogCapture
{
public:
    LogCapture()
    {
        // The list outlives the objects that use it, so each capture begins by emptying it.
        lines().clear();
        mPrevious = qInstallMessageHandler(&LogCapture::handle);
    }
    // Puts the former handler back, also when an exception leaves the scope.
    ~LogCapture() { qInstallMessageHandler(mPrevious); }
    static QStringList &lines()
    {
        // Static because Qt takes a plain function as message handler, which has no object to
        // store its lines in.
        static QStringList captured;
        return captured;
    }

private:
    // Messages are kept and not passed on, so they do not appear in the test's output.
    static void handle(QtMsgType, const QMessageLogContext &, const QString &text) { lines().append(text); }
    QtMessageHandler mPrevious = nullptr;
};

// Every failed attempt's reason reaches the log and the last one ends the message after the user
// gives up; neither holds the password or the access string.
TEST_F(TransferTest, FailedAttemptReasonsAreLoggedAndEndTheMessage)
{
    struct Case
    {
        const char *name;
        QStringList serverArgs;
        bool serverRunning;
        QString password;
        QString path;
        // Must be specific to its row, since it is what tells one cause of failure from another.
        QString reason; // in every logged attempt and in the final message
    };
    const Case cases[] = {
        {"wrong password",
         {},
         true,
         QStringLiteral("Errada#Senha9"),
         QStringLiteral("pacotes/"),
         QStringLiteral("Verifique o usuário e a senha do FTP.")},
        {"server down", {}, false, kPassword, QStringLiteral("pacotes/"), QStringLiteral("código 7")},
        {"active mode refused",
         {QStringLiteral("--refuse-active")},
         true,
         kPassword,
         QStringLiteral("pacotes/"),
         QStringLiteral("500 Active mode is not allowed")},
        {"wrong path", {}, true, kPassword, QStringLiteral("outra-pasta/"), QStringLiteral("550")},
    };
    // The package is in place for all rows, so a failure comes from the one thing the row changes:
    // password, server, transfer mode or path.
    servePackage();
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::unique_ptr<FtpServerProcess> server;
        QString address = QStringLiteral("127.0.0.1:%1").arg(closedPort());
        if (c.serverRunning) {
            server = startServer(c.serverArgs);
            address = server->address();
        }
        // Built here instead of with accessString(), because the rows vary password and path.
        const QString access =
            QStringLiteral("Address=%1&Login=xpl&Password=%2&Path=%3").arg(address, c.password, c.path);
        mDialogs.texts.clear();
        // A single No ends the run after its first round, which gives the seven logged attempts
        // expected below.
        mDialogs.answers = {No};
        QString message;
        {
            // Lives in a block of its own, so the previous handler is back before the message is
            // checked.
            LogCapture log;
            try {
                GetTableDataFTP(mFtp, mMessages, access, kReply);
                ADD_FAILURE() << "the transfer did not fail";
            } catch (const std::exception &e) {
                message = exceptionText(e);
            }
            // Other warnings may be logged as well; the filter keeps the lines that report an
            // attempt.
            const QStringList attempts = LogCapture::lines().filter(QStringLiteral("download attempt"));
            EXPECT_EQ(attempts.size(), 7) << LogCapture::lines().join(u'\n').toStdString();
            for (const QString &line : attempts) {
                EXPECT_TRUE(line.contains(c.reason)) << line.toStdString();
                // The password is checked apart from the whole access string, since a line could
                // hold one without the other.
                EXPECT_FALSE(line.contains(c.password));
                EXPECT_FALSE(line.contains(access));
            }
        }
        // The final message has two parts: what is missing now, and the reason the last attempt
        // gave.
        EXPECT_TRUE(message.contains(QStringLiteral("Pacote compactado não encontrado")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(QStringLiteral("Última falha da transferência: ")))
            << message.toStdString();
        EXPECT_TRUE(message.contains(c.reason)) << message.toStdString();
        EXPECT_FALSE(message.contains(c.password));
        // The reason stays out of the question itself.
        EXPECT_EQ(mDialogs.texts, QStringList{mMessages.Msg(QStringLiteral("Download_Failure"))});
    }
}

// Archives made by Python's zipfile, an independent writer: name -> content ("/"-ended: folder).
void makePythonZip(const QString &path, const QString &script)
{
    // Python sees the path as sys.argv[1], and the script adds its entries through z. The function
    // returns void because the ASSERT macros below require it.
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"),
                 {QStringLiteral("-c"),
                  QStringLiteral("import sys, zipfile\nz = zipfile.ZipFile(sys.argv[1], 'w', "
                                 "zipfile.ZIP_DEFLATED)\n") +
                      script + QStringLiteral("\nz.close()\n"),
                  path});
    // The exit code is meaningful only once the process has ended, hence this check first.
    ASSERT_TRUE(python.waitForFinished(60000));
    ASSERT_EQ(python.exitCode(), 0) << python.readAllStandardError().toStdString();
}

// Hostile packages and servers: refused with a message naming what is wrong, and the clean-up
// then leaves nothing of the work folder behind.
TEST_F(TransferTest, HostilePackagesAreRefusedAndLeaveNothingBehind)
{
    struct Case
    {
        const char *name;
        QString script; // writes the package through z; empty: no package served
        QStringList serverArgs;
        // Text that the refusal must contain, so a package turned down for another reason fails
        // the test.
        QString mustContain;
    };
    // A Python string literal, quotes included, to be put into the scripts.
    const QString data = QStringLiteral("'<DATAPACKET/>'");
    // The bomb is 64 * 1024 * 1024 = 67108864 zero bytes. They deflate to well below the 4
    // megabyte download limit, so the refusal has to come from the expansion check. The endless
    // server does the opposite: it runs into the download limit, 4 * 1024 * 1024 = 4194304 bytes.
    // The first four rows are refused for the entry's name or kind, and their messages quote that
    // entry.
    const Case cases[] = {
        {"file in a sub-folder",
         QStringLiteral("z.writestr('sub/ListaPreco.xml', %1)").arg(data),
         {},
         QStringLiteral("\"sub/ListaPreco.xml\"")},
        {"sub-folder entry",
         QStringLiteral("z.writestr('ListaPreco.xml', %1)\nz.writestr('sub/', '')").arg(data),
         {},
         QStringLiteral("\"sub/\"")},
        {"hidden entry",
         QStringLiteral("z.writestr('ListaPreco.xml', %1)\nz.writestr('.oculto', 'x')").arg(data),
         {},
         QStringLiteral("\".oculto\"")},
        {"folder named like the data file",
         QStringLiteral("z.writestr('ListaPreco.xml/', '')"),
         {},
         QStringLiteral("\"ListaPreco.xml/\"")},
        {"bomb",
         QStringLiteral("z.writestr('ListaPreco.xml', bytes(64 * 1024 * 1024))"),
         {},
         QStringLiteral("200 vezes")},
        {"many entries",
         QStringLiteral("for i in range(5000):\n    z.writestr('f%d' % i, '')"),
         {},
         QStringLiteral("5000 entradas")},
        {"endless server",
         QStringLiteral("z.writestr('ListaPreco.xml', %1)").arg(data),
         {QStringLiteral("--endless")},
         QStringLiteral("limite de 4194304 bytes")},
        {"dripping server",
         QStringLiteral("z.writestr('ListaPreco.xml', %1)").arg(data),
         {QStringLiteral("--drip"), QStringLiteral("2")},
         QStringLiteral("tempo limite da tentativa")},
    };
    // One second per attempt, so the dripping server's seven attempts stay short.
    QFile ini(mRoot.filePath(QStringLiteral("host.ini")));
    ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
    ini.write("[Client]\nWorkingDirectory=work/\n[Transfer]\nDelayUnitMs=1\nConnectTimeoutSeconds=3\n"
              "ResponseTimeoutSeconds=5\nMaxDownloadMegabytes=4\nAttemptTimeoutSeconds=1\n");
    ini.close();
    // Replaces the settings that SetUp loaded, before the first transfer of this test.
    HostSettings::load(ini.fileName());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString remote = ftpRoot() + QStringLiteral("/pacotes/") + kKey;
        QDir().mkpath(remote);
        // Opening the archive for writing truncates it, so each row replaces the package of the
        // one before.
        makePythonZip(remote + QStringLiteral("/ExpListaPr.zip"), c.script);
        auto server = startServer(c.serverArgs);
        // Assigned anew for each row, so an answer that one row leaves unused cannot reach the
        // next.
        mDialogs.answers = {No};
        QString message;
        try {
            // Holds back the warnings of the expected failures; unwinding restores the handler
            // before the catch block runs.
            LogCapture quiet;
            GetTableDataFTP(mFtp, mMessages, accessString(server->address()), kReply);
            ADD_FAILURE() << "the package was accepted";
        } catch (const std::exception &e) {
            message = exceptionText(e);
        }
        EXPECT_TRUE(message.contains(c.mustContain)) << message.toStdString();
        // The transfer leaves its folder to the caller, so the test cleans up. Finaliza keeps
        // hidden files and sub-folders, so the folder can vanish only if neither was unpacked into
        // it.
        Finaliza(workFolder());
        EXPECT_FALSE(QFileInfo::exists(workFolder())) << entriesOf(workFolder()).join(u' ').toStdString();
        // Nothing may have been written next to the work folder either.
        EXPECT_TRUE(entriesOf(mRoot.filePath(QStringLiteral("work"))).isEmpty());
    }
}

// FTPS end to end: asked for by the access string or by the settings, with the server's certificate
// named in the settings.
TEST_F(TransferTest, PackageArrivesOverTlsWhenAskedFor)
{
    servePackage();
    // Lies beside host.ini, where the relative FtpCaFile name in the rows below is meant to find
    // it.
    const QString cert = mRoot.filePath(QStringLiteral("ftp-cert.pem"));
    // One server serves both rows; what changes is how the client is told to use TLS.
    auto server = startServer({QStringLiteral("--tls"), cert});
    const QString ini = mRoot.filePath(QStringLiteral("host.ini"));
    const struct
    {
        const char *name;
        QByteArray tlsSettings;
        // Appended to the access string; empty where the settings alone ask for TLS.
        QString accessExtra;
    } cases[] = {
        {"by the access string", "FtpCaFile=ftp-cert.pem\n", QStringLiteral("&Security=tls")},
        {"by the settings", "FtpTls=1\nFtpCaFile=ftp-cert.pem\n", QString()},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        QFile file(ini);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("[Client]\nWorkingDirectory=work/\n[Transfer]\nDelayUnitMs=1\nConnectTimeoutSeconds=3\n"
                   "ResponseTimeoutSeconds=5\n" +
                   c.tlsSettings);
        file.close();
        // Loaded again for each row, because the TLS settings differ.
        HostSettings::load(ini);
        // Removes the result of the row before, so the comparison below proves that this run
        // delivered the file.
        QFile::remove(workFolder() + QStringLiteral("/ListaPreco.xml"));
        GetTableDataFTP(mFtp, mMessages, accessString(server->address()) + c.accessExtra, kReply);
        EXPECT_EQ(readFile(workFolder() + QStringLiteral("/ListaPreco.xml")), kPacket);
        // No question means that a download over TLS succeeded within the first round.
        EXPECT_TRUE(mDialogs.texts.isEmpty());
    }
}

TEST_F(TransferTest, PackageKeyIsTheLast23Characters)
{
    // The reply has 18 characters of text before the key, 41 in all, of which the last 23 are
    // kept. A reply shorter than that is its own key.
    EXPECT_EQ(packageKey(kReply), kKey);
    EXPECT_EQ(packageKey(QStringLiteral("ABC")), QStringLiteral("ABC"));
    // The work folder follows from the reply alone, so a caller can find it again for the
    // clean-up.
    EXPECT_EQ(packageWorkFolder(kReply), workFolder());
}

} // namespace
