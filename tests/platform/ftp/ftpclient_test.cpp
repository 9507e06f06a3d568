// FtpClient against a real pyftpdlib server on loopback (tools/ftp/ftpserver.py).

#include "platform/ftp/ftpclient.h"

#include "platform/core/hosterror.h"
#include "support/ftpserverprocess.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using xpl::FtpClient;
using xpl::FtpTimeouts;
using xpl::HostError;
using xpl::test::FtpServerOptions;
using xpl::test::FtpServerProcess;

namespace {

// Carries '#' and '@' so a client that put it in a URL would break or leak it.
const QString kPassword = QStringLiteral("Senh@#Secreta42");

// Creates the missing parent folders first, so a test can write "/regiao/grande.bin" without
// preparing "regiao". An existing file is truncated and replaced. The ASSERT macros return only
// from this helper: the calling test is marked failed but carries on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly)) << path.toStdString();
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// A file that cannot be opened reads as an empty array, the same as an empty file. Comparing the
// result with non-empty expected bytes therefore also proves that the file exists.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return file.readAll();
}

// Bytes a text-mode transfer or a C-string copy would damage: NUL, CR LF, DOS EOF, every byte value.
QByteArray trickyBytes(int randomSize)
{
    // The explicit length is needed because the literal starts with NUL: without it the array
    // would be built up to the first NUL and come out empty.
    QByteArray bytes("\x00\x0D\x0A\x1A\x0D\x0A\x00", 7);
    for (int i = 0; i < 256; ++i)
        bytes.append(static_cast<char>(i));
    // The seed is fixed, so two calls with the same size return the same bytes. Tests rely on this
    // when they write trickyBytes(1000) and later compare with a fresh trickyBytes(1000). The
    // total length is 7 + 256 + randomSize, so trickyBytes(0) has 263 bytes.
    QRandomGenerator random(4810);
    for (int i = 0; i < randomSize; ++i)
        bytes.append(static_cast<char>(random.bounded(256)));
    return bytes;
}

// A loopback port nobody listens on: bound once to find it, then released.
int closedPort()
{
    const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname() then reads the number it chose back
    // into addr.
    addr.sin_port = 0;
    socklen_t length = sizeof addr;
    int port = 0;
    if (::bind(fd, reinterpret_cast<sockaddr *>(&addr), sizeof addr) == 0 &&
        ::getsockname(fd, reinterpret_cast<sockaddr *>(&addr), &length) == 0)
        port = ntohs(addr.sin_port);
    ::close(fd);
    // Still 0 if either socket call failed.
    return port;
}

// Lists folders and hidden files as well, so a leftover temporary file shows up whatever its name.
// Sorting by name lets tests compare the result directly with a fixed list.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden, QDir::Name);
}

// Each test gets its own temporary folder with two siblings inside: one that the server serves and
// one that receives downloads. Tests write the served files, then call startServer(), then
// configure(), because configure() reads the address from the running server.
class FtpClientTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mRoot = mDir.filePath(QStringLiteral("servidor"));
        mLocal = mDir.filePath(QStringLiteral("local"));
        ASSERT_TRUE(QDir().mkpath(mRoot));
        ASSERT_TRUE(QDir().mkpath(mLocal));
    }

    // Starts a server on mRoot with the given fault options; the test fails if it cannot start.
    void startServer(const QStringList &extraArgs = {}, const QString &host = QStringLiteral("127.0.0.1"))
    {
        FtpServerOptions options;
        options.root = mRoot;
        options.password = kPassword;
        options.host = host;
        options.extraArgs = extraArgs;
        // A second call in the same test replaces the previous server object, which is destroyed
        // by this assignment before the new one is started below.
        mServer = std::make_unique<FtpServerProcess>(options);
        QString error;
        // As in writeFile(), a failure here ends only this helper, with the server's own reason in
        // the message.
        ASSERT_TRUE(mServer->start(&error)) << error.toStdString();
    }

    // Requires startServer() to have run, since mServer is dereferenced for the address. The
    // password is a parameter so that a test can log in wrongly while every other setting stays
    // the same.
    void configure(FtpClient &client, const QString &password = kPassword)
    {
        client.setHost(mServer->address());
        client.setUserId(QStringLiteral("xpl"));
        client.setPassword(password);
        FtpTimeouts t;
        t.connectSeconds = 15;
        t.acceptSeconds = 15;
        t.responseSeconds = 20;
        t.stallSeconds = 10;
        client.setTimeouts(t);
        client.setBinaryMode();
    }

    QTemporaryDir mDir;
    QString mRoot;
    QString mLocal;
    // Declared last and so destroyed first: the server object is gone before mDir removes the
    // folder it serves.
    std::unique_ptr<FtpServerProcess> mServer;
};

// Follows one client through connect, two downloads, disconnect and a download that has to open
// its own session. The checks after each step cover both the bytes on disk and the state the
// client reports.
TEST_F(FtpClientTest, DownloadsBinaryFilesByteForByteOnOneSession)
{
    const QByteArray small = trickyBytes(0);
    // 700 * 1024 random bytes plus the 263 fixed ones, 717063 in all.
    const QByteArray large = trickyBytes(700 * 1024); // several socket buffers
    writeFile(mRoot + QStringLiteral("/ExpListaPr.zip"), small);
    writeFile(mRoot + QStringLiteral("/regiao/grande.bin"), large);
    startServer();

    FtpClient client;
    configure(client);
    client.connect();
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.lastServerReply().left(3), QStringLiteral("257")); // PWD after the login

    const QString target = mLocal + QStringLiteral("/ExpListaPr.zip");
    // The target already exists with other content, so the download must replace it completely;
    // any remainder of the old text would break the byte comparison.
    writeFile(target, QByteArrayLiteral("an older archive that must be replaced"));
    client.download(QStringLiteral("ExpListaPr.zip"), target);
    EXPECT_EQ(readFile(target), small);
    // The local folder "novo" does not exist yet: download() has to create it.
    client.download(QStringLiteral("regiao/grande.bin"), mLocal + QStringLiteral("/novo/grande.bin"));
    EXPECT_EQ(readFile(mLocal + QStringLiteral("/novo/grande.bin")), large);
    EXPECT_TRUE(client.connected());
    EXPECT_EQ(client.lastCurlCode(), 0);
    // The exact listing proves that successful downloads leave no temporary file beside their
    // targets.
    EXPECT_EQ(entriesOf(mLocal), (QStringList{QStringLiteral("ExpListaPr.zip"), QStringLiteral("novo")}));

    client.disconnect();
    EXPECT_FALSE(client.connected());
    // A download without connect() opens the session itself.
    QFile::remove(target);
    client.download(QStringLiteral("ExpListaPr.zip"), target);
    EXPECT_EQ(readFile(target), small);
    EXPECT_TRUE(client.connected());
}

// Names holding characters that are special in a URL must arrive unchanged. '#' would start a
// fragment and '?' a query, and "%41" would turn into "A" if it were decoded on the way, so "pasta
// %41/a #b c%20d.zip" covers several of these at once.
TEST_F(FtpClientTest, RemoteNamesReachTheServerAsWritten)
{
    struct Case
    {
        const char *served; // file under the served folder
        const char *remote; // what the caller asks for
    };
    const Case cases[] = {
        {"nome com espaços.zip", "nome com espaços.zip"},
        {"lista#1.zip", "lista#1.zip"},
        {"100%.zip", "100%.zip"},
        {"pasta %41/a #b c%20d.zip", "pasta %41/a #b c%20d.zip"},
        {"pasta/interrogação?.zip", "pasta/interrogação?.zip"},
        // A leading '/' is absolute from the server's root, which here is the login folder.
        {"abs/pacote.zip", "/abs/pacote.zip"},
    };
    // Each file's content includes its own name, so fetching the wrong file is noticed and not
    // only fetching none.
    for (const Case &c : cases)
        writeFile(mRoot + QLatin1Char('/') + QString::fromUtf8(c.served),
                  QByteArray("conteúdo de ") + c.served);
    startServer();

    FtpClient client;
    configure(client);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.remote);
        const QString target = mLocal + QStringLiteral("/baixado.bin");
        // Without the removal, a failed download could leave the previous case's file to be read
        // below.
        QFile::remove(target);
        // The exception is recorded as a failure and the loop goes on, so one bad name does not
        // hide the results of the others.
        EXPECT_NO_THROW(client.download(QString::fromUtf8(c.remote), target));
        EXPECT_EQ(readFile(target), QByteArray("conteúdo de ") + c.served);
    }
}

TEST_F(FtpClientTest, IPv6LoopbackWithBracketedAddress)
{
    writeFile(mRoot + QStringLiteral("/v6.bin"), trickyBytes(1000));
    startServer({}, QStringLiteral("::1"));
    FtpClient client;
    configure(client);
    // Confirms that the client is really given the bracketed form with a port; otherwise the
    // download would prove nothing about parsing it.
    ASSERT_TRUE(mServer->address().startsWith(QStringLiteral("[::1]:")));
    client.download(QStringLiteral("v6.bin"), mLocal + QStringLiteral("/v6.bin"));
    EXPECT_EQ(readFile(mLocal + QStringLiteral("/v6.bin")), trickyBytes(1000));
}

// Every way a download can fail gives a HostError naming the cause, never the password, and leaves
// the local folder as it was.
TEST_F(FtpClientTest, FaultsGiveClearErrorsAndLeaveNoHalfFile)
{
    struct Case
    {
        const char *name;
        QStringList serverArgs;
        // True skips the server altogether and points the client at a port from closedPort().
        bool nothingListening;
        QString clientPassword;
        const char *remote;
        bool oldTarget; // an older file sits where the download goes
        // The libcurl result expected from lastCurlCode() after the failure.
        int curlCode;
        QStringList mustContain;
        QStringList mustNotContain; // texts of another cause
    };
    const QString wrongPassword = QStringLiteral("SenhaErrada#99");
    // The number after each fault option is how many times the fault is applied: with 1, as in the
    // retry test further down, the next attempt works, while 99 keeps the fault active for the
    // whole case. The codes separate causes that look alike. A missing file gives 78, because the
    // retrieval is refused, but a missing folder gives 9, because changing into it is refused
    // first. Both carry the server's 550 and the same hint to the user.
    const Case cases[] = {
        {"login refused",
         {QStringLiteral("--refuse-logins"), QStringLiteral("99")},
         false,
         kPassword,
         "ExpListaPr.zip",
         false,
         67,
         {QStringLiteral("530 Login incorrect"), QStringLiteral("usuário e a senha")},
         {}},
        {"wrong password",
         {},
         false,
         wrongPassword,
         "ExpListaPr.zip",
         true,
         67,
         {QStringLiteral("530"), QStringLiteral("código 67")},
         {}},
        {"missing file",
         {},
         false,
         kPassword,
         "nao-existe.zip",
         true,
         78,
         {QStringLiteral("550"), QStringLiteral("existe no servidor")},
         {}},
        {"missing folder",
         {},
         false,
         kPassword,
         "nao/existe.zip",
         false,
         9,
         {QStringLiteral("550"), QStringLiteral("existe no servidor")},
         {}},
        {"dropped transfer",
         {QStringLiteral("--drop-transfers"), QStringLiteral("99")},
         false,
         kPassword,
         "ExpListaPr.zip",
         false,
         18,
         {QStringLiteral("código 18"), QStringLiteral("interrompida")},
         {}},
        {"nothing listening",
         {},
         true,
         kPassword,
         "ExpListaPr.zip",
         true,
         7,
         {QStringLiteral("código 7"), QStringLiteral("está no ar")},
         {}},
        {"never connects back",
         {QStringLiteral("--never-connect-back")},
         false,
         kPassword,
         "ExpListaPr.zip",
         false,
         12,
         {QStringLiteral("código 12"), QStringLiteral("150"), QStringLiteral("firewall")},
         {}},
        // pyftpdlib's own connection limit: the greeting is 421, which libcurl reports as a time-out.
        {"server turns every client away",
         {QStringLiteral("--max-connections"), QStringLiteral("1")},
         false,
         kPassword,
         "ExpListaPr.zip",
         true,
         28,
         {QStringLiteral("421"), QStringLiteral("recusou a conexão"),
          QStringLiteral("tente de novo mais tarde")},
         {QStringLiteral("tempo esgotado"), QStringLiteral("parou de responder")}},
    };
    // Large enough that a dropped transfer normally stops in the middle of the data, after part of
    // the file has arrived.
    writeFile(mRoot + QStringLiteral("/ExpListaPr.zip"), trickyBytes(300 * 1024));

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FtpClient client;
        // Kept for the whole case because the error text must repeat the host exactly as it was
        // given to the client.
        QString host;
        if (c.nothingListening) {
            host = QStringLiteral("127.0.0.1:%1").arg(closedPort());
        } else {
            // Every case has its own server, so the fault options of one cannot affect the next.
            startServer(c.serverArgs);
            host = mServer->address();
        }
        // The settings are repeated here and not taken from configure(), which needs a server and
        // would dereference a null mServer in the "nothing listening" case.
        client.setHost(host);
        client.setUserId(QStringLiteral("xpl"));
        client.setPassword(c.clientPassword);
        FtpTimeouts t;
        t.connectSeconds = 5;
        // Bounds the "never connects back" case: the server accepts the command but opens no data
        // connection, so the client gives up after about 2 seconds.
        t.acceptSeconds = 2;
        t.responseSeconds = 10;
        t.stallSeconds = 10;
        client.setTimeouts(t);

        const QString target = mLocal + QStringLiteral("/ExpListaPr.zip");
        QFile::remove(target);
        if (c.oldTarget)
            writeFile(target, QByteArrayLiteral("pacote anterior"));
        // Taken after the older file is placed, so the comparison after the download covers both
        // starting states: an empty folder and one with the previous package in it.
        const QStringList before = entriesOf(mLocal);

        QString message;
        try {
            client.download(QString::fromUtf8(c.remote), target);
            ADD_FAILURE() << "download did not fail";
        } catch (const HostError &e) {
            message = e.text();
        }
        // A transfer cut right at its start can reach the client as a data connection closed by the
        // server (426, curl code 10) rather than a partial file: both are the same fault.
        const bool cutAtStart = c.curlCode == 18 && client.lastCurlCode() == 10;
        if (!cutAtStart) {
            EXPECT_EQ(client.lastCurlCode(), c.curlCode) << message.toStdString();
        }
        // A failed download also ends the session, whatever the cause was.
        EXPECT_FALSE(client.connected());
        EXPECT_TRUE(message.startsWith(QStringLiteral("Falha na transferência FTP de %1 em %2: ")
                                           .arg(QString::fromUtf8(c.remote), host)))
            << message.toStdString();
        // A transfer cut at its start has its own wording, so only the server's 426 is required
        // then and the texts listed for the case are not looked for.
        for (const QString &part : cutAtStart ? QStringList{QStringLiteral("426")} : c.mustContain)
            EXPECT_TRUE(message.contains(part)) << part.toStdString() << " not in: " << message.toStdString();
        for (const QString &part : c.mustNotContain)
            EXPECT_FALSE(message.contains(part)) << part.toStdString() << " in: " << message.toStdString();
        // Checks the password this case really sent, which for "wrong password" is not kPassword.
        // The server's last reply is checked too, since callers can show it.
        EXPECT_FALSE(message.contains(c.clientPassword)) << message.toStdString();
        EXPECT_FALSE(client.lastServerReply().contains(c.clientPassword));
        EXPECT_EQ(entriesOf(mLocal), before);
        // The listing compares names only; reading the file shows that its content was not
        // overwritten or truncated either.
        if (c.oldTarget) {
            EXPECT_EQ(readFile(target), QByteArrayLiteral("pacote anterior"));
        }
        // Ends this case's server before the next one starts. In the "nothing listening" case the
        // pointer is already empty and this does nothing.
        mServer.reset();
    }
}

// A failed login and then a failed transfer must each leave the same client object able to start
// again, with no need to create a new one.
TEST_F(FtpClientTest, ConnectReportsRefusedLoginAndNextSessionWorks)
{
    writeFile(mRoot + QStringLiteral("/ExpListaPr.zip"), trickyBytes(100));
    // Each fault is applied once: the first login is refused and the second accepted, the first
    // transfer is dropped and the second completes.
    startServer({QStringLiteral("--refuse-logins"), QStringLiteral("1"), QStringLiteral("--drop-transfers"),
                 QStringLiteral("1")});
    FtpClient client;
    configure(client);
    try {
        client.connect();
        ADD_FAILURE() << "login was accepted";
    } catch (const HostError &e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Não foi possível conectar ao servidor FTP ")))
            << e.text().toStdString();
        EXPECT_TRUE(e.text().contains(QStringLiteral("530"))) << e.text().toStdString();
        EXPECT_FALSE(e.text().contains(kPassword));
    }
    EXPECT_FALSE(client.connected());

    // The caller's retry loop: a second login works, the first transfer is cut, the next one arrives.
    client.connect();
    EXPECT_TRUE(client.connected());
    const QString target = mLocal + QStringLiteral("/ExpListaPr.zip");
    EXPECT_THROW(client.download(QStringLiteral("ExpListaPr.zip"), target), HostError);
    // The target did not exist before, so even an empty file here would be something the cut
    // transfer left behind.
    EXPECT_FALSE(QFile::exists(target));
    client.download(QStringLiteral("ExpListaPr.zip"), target);
    EXPECT_EQ(readFile(target), trickyBytes(100));
}

// Sends one wrong and one right password to a server with verbose logging, then searches the whole
// log for both.
TEST_F(FtpClientTest, ServerLogNeverShowsPasswords)
{
    writeFile(mRoot + QStringLiteral("/a.bin"), trickyBytes(10));
    startServer({QStringLiteral("--verbose")});
    const QString wrongPassword = QStringLiteral("OutraSenha#77");
    FtpClient wrong;
    configure(wrong, wrongPassword);
    // The wrong login has to fail; otherwise the log would not show how a refused password is
    // recorded.
    EXPECT_THROW(wrong.connect(), HostError);
    FtpClient client;
    configure(client);
    client.download(QStringLiteral("a.bin"), mLocal + QStringLiteral("/a.bin"));
    // Stopping first means that the log is complete and no longer growing when it is searched.
    mServer->stop();
    const QString log = mServer->log();
    EXPECT_TRUE(log.contains(QStringLiteral("RETR"))) << log.toStdString(); // the log is really on
    EXPECT_FALSE(log.contains(kPassword)) << log.toStdString();
    EXPECT_FALSE(log.contains(wrongPassword)) << log.toStdString();
}

// Pure parsing, with no server or fixture. A port is optional and defaults to 21, and brackets are
// what separate an IPv6 address from its port.
TEST(FtpHostParsing, AcceptsTheWrittenFormsAndRejectsTheRest)
{
    struct Case
    {
        const char *text;
        const char *host; // nullptr: HostError expected
        int port;
        bool ipv6;
    };
    // The ports sit on both sides of the valid range: 65535 passes while 0 and 65536 do not. "+21"
    // is listed because an ordinary number conversion would accept the sign. "::1" has no
    // brackets, so all of it is the address and the port stays 21, while "[fe80::1:2]:21" yields
    // "fe80::1:2" and 21. Credentials or a path inside the host text are refused, not stripped.
    const Case cases[] = {
        {"ftp.empresa.com.br", "ftp.empresa.com.br", 21, false},
        {"  servidor  ", "servidor", 21, false},
        {"10.1.2.3:2121", "10.1.2.3", 2121, false},
        {"servidor:65535", "servidor", 65535, false},
        {"[::1]:2121", "::1", 2121, true},
        {"[::1]", "::1", 21, true},
        {"[fe80::1:2]:21", "fe80::1:2", 21, true},
        {"::1", "::1", 21, true},
        {"", nullptr, 0, false},
        {"servidor:", nullptr, 0, false},
        {"servidor:0", nullptr, 0, false},
        {"servidor:65536", nullptr, 0, false},
        {"servidor:21a", nullptr, 0, false},
        {"servidor:+21", nullptr, 0, false},
        {"[::1", nullptr, 0, false},
        {"[::1]2121", nullptr, 0, false},
        {"[servidor]:21", nullptr, 0, false},
        {"::1:2121x", nullptr, 0, false},
        {"usuario:senha@servidor", nullptr, 0, false},
        {"servidor/pasta", nullptr, 0, false},
        {"ser vidor", nullptr, 0, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        // For a rejected text only the exception matters; port and ipv6 are placeholders and are
        // not read.
        if (c.host == nullptr) {
            EXPECT_THROW(xpl::parseFtpHost(QString::fromUtf8(c.text)), HostError);
            continue;
        }
        const xpl::FtpHostAddress a = xpl::parseFtpHost(QString::fromUtf8(c.text));
        EXPECT_EQ(a.host, QString::fromUtf8(c.host));
        EXPECT_EQ(a.port, c.port);
        EXPECT_EQ(a.ipv6, c.ipv6);
    }
}

} // namespace

namespace {

// A hostile or slow server is cut off by the size limit or the deadline, and leaves no file.
TEST_F(FtpClientTest, LimitsStopEndlessBigAndDrippingTransfers)
{
    struct Case
    {
        const char *name;
        QStringList serverArgs;
        // In bytes. The cases that pass 0 expect a different cause in the message, so the limit
        // must not be what stops them.
        qint64 sizeLimit;
        int deadlineSeconds; // 0: none
        QStringList mustContain;
    };
    // The served file has 200 * 1024 + 263 = 205063 bytes, well over the 65536 of the second case.
    // The first case has no announced size to refuse, so the limit must act on the bytes as they
    // arrive; it is reported as 1024 * 1024 = 1048576.
    const Case cases[] = {
        {"endless without SIZE",
         {QStringLiteral("--endless")},
         1024 * 1024,
         0,
         {QStringLiteral("limite de 1048576 bytes")}},
        {"announced beyond the limit", {}, 64 * 1024, 0, {QStringLiteral("limite de 65536 bytes")}},
        {"dripping", {QStringLiteral("--drip"), QStringLiteral("2")}, 0, 2, {QStringLiteral("tempo limite")}},
        {"active mode refused",
         {QStringLiteral("--refuse-active")},
         0,
         0,
         {QStringLiteral("500"), QStringLiteral("modo ativo")}},
    };
    writeFile(mRoot + QStringLiteral("/ExpListaPr.zip"), trickyBytes(200 * 1024));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        startServer(c.serverArgs);
        FtpClient client;
        configure(client);
        client.setSizeLimit(c.sizeLimit);
        // A 60 second guard started before the download; if it has expired afterwards, the
        // transfer was not cut off in time.
        const QDeadlineTimer started(60000);
        // The timer starts counting when it is constructed, so it is created after the server is
        // up; 2 seconds becomes 2000 ms for the download alone.
        client.setDeadline(c.deadlineSeconds > 0 ? QDeadlineTimer(c.deadlineSeconds * 1000)
                                                 : QDeadlineTimer(QDeadlineTimer::Forever));
        const QString target = mLocal + QStringLiteral("/ExpListaPr.zip");
        QString message;
        try {
            client.download(QStringLiteral("ExpListaPr.zip"), target);
            ADD_FAILURE() << "download did not fail";
        } catch (const HostError &e) {
            message = e.text();
        }
        for (const QString &part : c.mustContain)
            EXPECT_TRUE(message.contains(part)) << part.toStdString() << " not in: " << message.toStdString();
        EXPECT_FALSE(message.contains(kPassword));
        // The local folder starts empty and every case here must fail, so it has to be empty again
        // after each one.
        EXPECT_EQ(entriesOf(mLocal), QStringList()); // no partial file, no temporary
        EXPECT_FALSE(started.hasExpired());          // bounded well before the test's own guard
        mServer.reset();
    }

    // A server that sends more than its SIZE reply: never more than announced reaches the disk
    // (libcurl stops there; the transfer then fails or leaves exactly the announced bytes).
    startServer({QStringLiteral("--announce-size"), QStringLiteral("1000")});
    FtpClient client;
    configure(client);
    const QString target = mLocal + QStringLiteral("/ExpListaPr.zip");
    // Both outcomes are accepted, but each is checked: a successful download must hold exactly the
    // 1000 announced bytes out of 205063, and a failed one must leave the folder empty.
    try {
        client.download(QStringLiteral("ExpListaPr.zip"), target);
        EXPECT_EQ(QFileInfo(target).size(), 1000);
    } catch (const HostError &) {
        EXPECT_EQ(entriesOf(mLocal), QStringList());
    }
}

// Explicit TLS against the test server's own certificate: trusted, untrusted, and either side
// without TLS.
TEST_F(FtpClientTest, ExplicitTlsWhenAskedAndNeverClearTextThen)
{
    // One path used on both sides: the server receives it with --tls and the client as the
    // certificate to trust. It lies beside the served folder, not inside it.
    const QString cert = mDir.filePath(QStringLiteral("servidor.pem"));
    const QByteArray bytes = trickyBytes(300 * 1024);
    writeFile(mRoot + QStringLiteral("/ExpListaPr.zip"), bytes);
    struct Case
    {
        const char *name;
        bool serverTls;
        // The first member asks for TLS and the second names the certificate to trust. With an
        // empty path the client has no reason to accept the test server's certificate, so the
        // second case must fail.
        xpl::FtpSecurity security;
        QStringList mustContain; // empty: downloads
        QStringList mustNotContain;
    };
    const Case cases[] = {
        {"trusted certificate", true, {true, cert}, {}, {}},
        {"untrusted certificate", true, {true, QString()}, {QStringLiteral("certificado")}, {}},
        // The server refuses the clear-text USER: a TLS matter, not a wrong user or password.
        {"client without TLS",
         true,
         {false, QString()},
         {QStringLiteral("SSL/TLS required"), QStringLiteral("exige TLS"), QStringLiteral("FtpTls=1")},
         {QStringLiteral("usuário e a senha"), QStringLiteral("usuário ou senha")}},
        {"server without TLS", false, {true, cert}, {QStringLiteral("não aceitou TLS")}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The log is verbose in both modes, so the password check below has the login dialogue to
        // search.
        startServer(c.serverTls ? QStringList{QStringLiteral("--tls"), cert, QStringLiteral("--verbose")}
                                : QStringList{QStringLiteral("--verbose")});
        FtpClient client;
        configure(client);
        client.setSecurity(c.security);
        const QString target = mLocal + QStringLiteral("/ExpListaPr.zip");
        // The first case succeeds and leaves its file; without this the later cases would find it
        // and fail their check that no target exists.
        QFile::remove(target);
        QString message;
        // No failure is recorded when the download succeeds, because one case expects that. An
        // empty message stands for success and is judged below.
        try {
            client.download(QStringLiteral("ExpListaPr.zip"), target);
        } catch (const HostError &e) {
            message = e.text();
        }
        if (c.mustContain.isEmpty()) {
            EXPECT_TRUE(message.isEmpty()) << message.toStdString();
            // Compared inside EXPECT_TRUE, so a mismatch does not print two arrays of 300 KB.
            EXPECT_TRUE(readFile(target) == bytes);
        } else {
            for (const QString &part : c.mustContain)
                EXPECT_TRUE(message.contains(part))
                    << part.toStdString() << " not in: " << message.toStdString();
            for (const QString &part : c.mustNotContain)
                EXPECT_FALSE(message.contains(part))
                    << part.toStdString() << " in: " << message.toStdString();
            EXPECT_FALSE(QFile::exists(target));
        }
        mServer->stop();
        const QString log = mServer->log();
        // Holds for every case, including the two where client and server disagree about TLS: the
        // password must not have reached the log in any of them.
        EXPECT_FALSE(log.contains(kPassword)) << log.toStdString();
        mServer.reset();
    }
}

} // namespace
