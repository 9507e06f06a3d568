// Sign-in, sessions and rights against the real server process: every call without a session,
// with an expired, a foreign or a signed-out one is refused with no data; a user without the
// export right reads but does not export or write folders; a package belongs to the session that
// prepared it; the per-user package quota; failed sign-ins make the account and the address wait,
// also across two servers on one PostgreSQL database and with own sign-ins between the guesses.

#include "platform/auth/secrets.h"
#include "platform/contract/servercalls.h"
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"
#include "platform/net/netconnection.h"
#include "platform/net/signin.h"
#include "platform/net/wireprotocol.h"
#include "platform/sql/database.h"
#include "support/appserverprocess.h"
#include "support/postgrestest.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QUuid>
#include <atomic>
#include <gtest/gtest.h>
#include <httplib.h>
#include <memory>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

using namespace xpl;
using xpl::test::AppServerProcess;

namespace {

const QString kModule = QStringLiteral("Xpl04810.rdmExportaListaPr");

// The arguments of each call of the export module, well formed, so only the session decides.
struct NamedCall
{
    const char *method;
    QList<ServerArg> (*args)();
};

QList<ServerArg> oneText()
{
    return {ServerArg::value(QStringLiteral("XPL04810"))};
}
QList<ServerArg> setFolder()
{
    return {ServerArg::value(QStringLiteral("XPL04810")), ServerArg::value(QStringLiteral("/tmp/invasor"))};
}
QList<ServerArg> pesqLista()
{
    return {ServerArg::value(QStringLiteral("T")), ServerArg::value(QStringLiteral("T")),
            ServerArg::date(QDate(2026, 12, 1)),   ServerArg::date(QDate(2026, 12, 31)),
            ServerArg::value(QStringLiteral("T")), ServerArg::value(QStringLiteral("T"))};
}
QList<ServerArg> listaPreco()
{
    return {ServerArg::value(QStringLiteral("T")),
            ServerArg::value(QStringLiteral("0001")),
            ServerArg::date(QDate(2026, 12, 1)),
            ServerArg::date(QDate(2026, 12, 31)),
            ServerArg::value(QStringLiteral("2")),
            ServerArg::value(QStringLiteral("T")),
            ServerArg::value(QString())};
}
QList<ServerArg> prepara()
{
    return {ServerArg::value(QStringLiteral("SUD")), ServerArg::value(QStringLiteral("0001")),
            ServerArg::date(QDate(2026, 12, 1)),     ServerArg::date(QDate(2026, 12, 31)),
            ServerArg::value(QStringLiteral("3")),   ServerArg::value(QStringLiteral("T")),
            ServerArg::value(QStringLiteral("T")),   ServerArg::value(QString())};
}
QList<ServerArg> package()
{
    return {ServerArg::value(QStringLiteral("AAAAAAAAAAAAAAAAAAAAAAA"))};
}

const NamedCall exportCalls[] = {
    {"GetParamGeral", oneText},      {"GetDiretorios", oneText},      {"SetDiretorio", setFolder},
    {"GetPesqLista", pesqLista},     {"GetListaPreco", listaPreco},   {"PreparaExporListPrGR", prepara},
    {"CompactaExpListaPr", package}, {"FinalizaExpListaPr", package},
};

// One server for the suite on the demo database, with packages below the suite's folder.
class SessionTest : public ::testing::Test
{
protected:
    static void SetUpTestSuite()
    {
        ::umask(022); // as a server started by hand usually has it
        sRoot = std::make_unique<QTemporaryDir>();
        AppServerProcess::createDemoDatabase(databasePath());
        AppServerProcess::Options options;
        options.databasePath = databasePath();
        options.extraSettings =
            QStringLiteral("[Packages]\nFolder=%1\nFtpAddress=127.0.0.1:2121\nFtpLogin=loja\n"
                           "FtpPassword=segredo-ftp\nFtpPath=pacotes/\n")
                .arg(sRoot->filePath(QStringLiteral("ftp")));
        sServer = std::make_unique<AppServerProcess>(options);
        sServer->start();
    }
    static void TearDownTestSuite()
    {
        sServer.reset();
        sRoot.reset();
    }

    static QString databasePath() { return sRoot->filePath(QStringLiteral("empresa.db")); }

    static ServerReply call(const QByteArray &token, const QString &method, const QList<ServerArg> &args,
                            const QString &server = kModule)
    {
        TNetConnection connection(server);
        connection.setPort(sServer->port());
        connection.setSessionToken(token);
        return connection.call(method, args);
    }

    static SessionTicket signIn(const QString &user, const QString &password)
    {
        return SignIn(sServer->setup(), user, password);
    }

    // Runs SQL on the suite's database; the first column of the first row.
    static QString sql(const QString &text, const QVariantList &values = {})
    {
        const QString name = QUuid::createUuid().toString();
        QString value;
        {
            DatabaseSettings settings;
            settings.database = databasePath();
            QSqlDatabase db = openDatabase(settings, name);
            QSqlQuery query(db);
            query.prepare(text);
            for (const QVariant &v : values)
                query.addBindValue(v);
            if (!query.exec())
                ADD_FAILURE() << query.lastError().text().toStdString();
            if (query.next())
                value = query.value(0).toString();
            query.finish();
            db.close();
        }
        QSqlDatabase::removeDatabase(name);
        return value;
    }

    static std::unique_ptr<QTemporaryDir> sRoot;
    static std::unique_ptr<AppServerProcess> sServer;
};

std::unique_ptr<QTemporaryDir> SessionTest::sRoot;
std::unique_ptr<AppServerProcess> SessionTest::sServer;

TEST_F(SessionTest, EveryCallWithoutAValidSessionIsRefusedWithNoData)
{
    const SessionTicket signedOut = signIn(sServer->userName(), sServer->userPassword());
    ASSERT_TRUE(call(signedOut.token, calls::Sair.name(), {}, QLatin1String(calls::sessionModule)).ok);
    // Expired after the last sign-in, which clears expired sessions away.
    const SessionTicket expired = signIn(sServer->userName(), sServer->userPassword());
    sql(QStringLiteral("UPDATE SESSAO SET NREXPIRA = 0 WHERE DSTOKEN = ?"),
        {QString::fromLatin1(secrets::tokenDigest(expired.token))});

    const struct
    {
        const char *name;
        QByteArray token;
        const char *refusal;
    } sessions[] = {
        {"none", QByteArray(), "não traz uma sessão"},
        {"expired", expired.token, "a sessão expirou"},
        {"foreign", secrets::newToken(), "não é válida neste servidor"},
        {"signed out", signedOut.token, "não é válida neste servidor"},
        {"malformed", QByteArray("x' OR '1'='1"), "não é válida neste servidor"},
    };
    const QString folderBefore =
        sql(QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'"));
    for (const auto &session : sessions) {
        for (const NamedCall &named : exportCalls) {
            const ServerReply reply = call(session.token, QString::fromUtf8(named.method), named.args());
            EXPECT_FALSE(reply.ok) << session.name << " " << named.method;
            EXPECT_TRUE(reply.payload.isEmpty()) << session.name << " " << named.method;
            EXPECT_TRUE(reply.error.contains(
                QStringLiteral("Acesso negado a %1").arg(QString::fromUtf8(named.method))))
                << session.name << ": " << reply.error.toStdString();
            EXPECT_TRUE(reply.error.contains(QString::fromUtf8(session.refusal)))
                << session.name << ": " << reply.error.toStdString();
            EXPECT_TRUE(reply.error.contains(QStringLiteral("Entre no sistema de novo")))
                << reply.error.toStdString();
        }
    }
    EXPECT_EQ(sql(QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'")),
              folderBefore);
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM PACOTE")), QStringLiteral("0"));
    EXPECT_TRUE(QDir(sRoot->filePath(QStringLiteral("ftp/pacotes"))).isEmpty());

    // Nor does a caller without a session learn which servers and methods exist.
    for (const auto &[server, method] :
         {std::pair{kModule, QStringLiteral("MetodoInexistente")},
          std::pair{QStringLiteral("Outro.rdmModulo"), QStringLiteral("GetX")}}) {
        const ServerReply reply = call(QByteArray(), method, {}, server);
        EXPECT_FALSE(reply.ok);
        EXPECT_TRUE(reply.error.contains(QStringLiteral("não traz uma sessão"))) << reply.error.toStdString();
        EXPECT_FALSE(reply.error.contains(QStringLiteral("desconhecido"))) << reply.error.toStdString();
    }

    // The connect check stays open.
    TNetConnection probe(kModule);
    probe.setPort(sServer->port());
    EXPECT_NO_THROW(probe.connect());
}

TEST_F(SessionTest, SignInKeepsOnlyDigestsAndNeverEchoesThePassword)
{
    QString password = sServer->userPassword();
    TNetConnection connection{QLatin1String(calls::sessionModule)};
    connection.setPort(sServer->port());
    const ServerReply reply = connection.call(
        calls::Entrar.name(), {ServerArg::value(sServer->userName()), ServerArg::ref(password)});
    ASSERT_TRUE(reply.ok) << reply.error.toStdString();
    EXPECT_EQ(password, QString()) << "the reply carried the password back";
    const QByteArray token = reply.text().section(QLatin1Char('\n'), 0, 0).toLatin1();
    EXPECT_GE(token.size(), 43) << "at least 256 bits";

    EXPECT_EQ(
        sql(QStringLiteral("SELECT COUNT(*) FROM SESSAO WHERE DSTOKEN = ?"), {QString::fromLatin1(token)}),
        QStringLiteral("0"));
    EXPECT_EQ(sql(QStringLiteral("SELECT CDUSUARIO FROM SESSAO WHERE DSTOKEN = ?"),
                  {QString::fromLatin1(secrets::tokenDigest(token))}),
              sServer->userName());
    EXPECT_FALSE(sql(QStringLiteral("SELECT DSSENHA FROM USUARIO WHERE CDUSUARIO = ?"), {sServer->userName()})
                     .contains(sServer->userPassword()));
    EXPECT_TRUE(call(token, QStringLiteral("GetParamGeral"), oneText()).ok);

    const QString log = sServer->output();
    EXPECT_FALSE(log.contains(sServer->userPassword()));
    EXPECT_FALSE(log.contains(QString::fromLatin1(token)));
}

TEST_F(SessionTest, WithoutTheExportRightAUserReadsButNeitherExportsNorWritesFolders)
{
    sServer->addUser(QStringLiteral("consulta"), QStringLiteral("senha-da-consulta"), false);
    const SessionTicket reader = signIn(QStringLiteral("consulta"), QStringLiteral("senha-da-consulta"));
    for (const NamedCall &named : exportCalls) {
        const QString method = QString::fromUtf8(named.method);
        const ServerReply reply = call(reader.token, method, named.args());
        const bool reads = method.startsWith(QLatin1String("GetParam")) ||
                           method.startsWith(QLatin1String("GetDiretorios")) ||
                           method.startsWith(QLatin1String("GetPesq"));
        EXPECT_EQ(reply.ok, reads) << named.method << ": " << reply.error.toStdString();
        if (!reads) {
            EXPECT_TRUE(
                reply.error.contains(QStringLiteral("o usuário consulta não tem o direito de exportar")))
                << reply.error.toStdString();
        }
    }
    EXPECT_NE(sql(QStringLiteral("SELECT DSDIRETORIO FROM DIRETORIO WHERE CDPROGRAMA = 'XPL04810'")),
              QStringLiteral("/tmp/invasor"));
}

// Mode bits for others of a path the server made; 0 when they may not read it.
unsigned othersMode(const QString &path)
{
    struct stat info
    {
    };
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return 0777;
    return info.st_mode & 07;
}

// Started with umask 022, the server still makes its port file, the package folders and the
// packages readable by nobody but itself and its group (where an FTP server may be).
TEST_F(SessionTest, WhatTheServerMakesIsNotReadableByOthers)
{
    const SessionTicket owner = signIn(sServer->userName(), sServer->userPassword());
    const ServerReply prepared = call(owner.token, QStringLiteral("PreparaExporListPrGR"), prepara());
    ASSERT_TRUE(prepared.ok) << prepared.error.toStdString();
    const QString key = prepared.text();
    const QString folder = sRoot->filePath(QStringLiteral("ftp/pacotes/")) + key;
    const ServerReply packed =
        call(owner.token, QStringLiteral("CompactaExpListaPr"), {ServerArg::value(key)});
    ASSERT_TRUE(packed.ok) << packed.error.toStdString();
    QStringList made = {sServer->folder() + QStringLiteral("/port.txt"),
                        sRoot->filePath(QStringLiteral("ftp")),
                        sRoot->filePath(QStringLiteral("ftp/pacotes")), folder};
    for (const QFileInfo &file : QDir(folder).entryInfoList(QDir::Files))
        made.append(file.filePath());
    EXPECT_GT(made.size(), 4);
    for (const QString &path : made)
        EXPECT_EQ(othersMode(path), 0u) << path.toStdString();
    EXPECT_TRUE(call(owner.token, QStringLiteral("FinalizaExpListaPr"), {ServerArg::value(key)}).ok);
}

TEST_F(SessionTest, APackageIsCompactedAndFinishedOnlyByTheSessionThatPreparedIt)
{
    const SessionTicket owner = signIn(sServer->userName(), sServer->userPassword());
    const SessionTicket other = signIn(sServer->userName(), sServer->userPassword());
    const ServerReply prepared = call(owner.token, QStringLiteral("PreparaExporListPrGR"), prepara());
    ASSERT_TRUE(prepared.ok) << prepared.error.toStdString();
    const QString key = prepared.text();
    ASSERT_FALSE(key.startsWith(QLatin1String("ERRO"))) << key.toStdString();
    const QString folder = sRoot->filePath(QStringLiteral("ftp/pacotes/")) + key;
    ASSERT_TRUE(QFileInfo(folder).isDir());

    for (const char *method : {"CompactaExpListaPr", "FinalizaExpListaPr"}) {
        const ServerReply refused = call(other.token, QString::fromUtf8(method), {ServerArg::value(key)});
        const QString text = refused.ok ? refused.text() : refused.error;
        EXPECT_TRUE(text.contains(QStringLiteral("não foi preparado por esta sessão"))) << text.toStdString();
        EXPECT_FALSE(text.contains(QStringLiteral("segredo-ftp"))) << "no FTP access for a foreign session";
        EXPECT_TRUE(QFileInfo::exists(folder + QStringLiteral("/ListaPreco.xml"))) << method;
    }

    const ServerReply packed =
        call(owner.token, QStringLiteral("CompactaExpListaPr"), {ServerArg::value(key)});
    ASSERT_TRUE(packed.ok && packed.text().startsWith(QLatin1String("Address=")))
        << packed.text().toStdString();
    EXPECT_TRUE(call(owner.token, QStringLiteral("FinalizaExpListaPr"), {ServerArg::value(key)}).ok);
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM PACOTE WHERE CDPACOTE = ?"), {key}),
              QStringLiteral("0"));
}

TEST_F(SessionTest, AUsersPackagesOnDiskHaveAQuota)
{
    const SessionTicket session = signIn(sServer->userName(), sServer->userPassword());
    // Packages of this user's other sessions already hold more than the default quota.
    sql(QStringLiteral(
            "INSERT INTO PACOTE (CDPACOTE, DSTOKEN, CDUSUARIO, NRBYTES, NRCRIACAO) VALUES (?, ?, ?, ?, ?)"),
        {QStringLiteral("Q0000000000000000000000"), QStringLiteral("outra"), sServer->userName(),
         qint64(3) * 1024 * 1024 * 1024, QDateTime::currentSecsSinceEpoch()});
    const QStringList before =
        QDir(sRoot->filePath(QStringLiteral("ftp/pacotes"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    const ServerReply refused = call(session.token, QStringLiteral("PreparaExporListPrGR"), prepara());
    sql(QStringLiteral("DELETE FROM PACOTE WHERE CDPACOTE = 'Q0000000000000000000000'"));
    ASSERT_TRUE(refused.ok) << refused.error.toStdString();
    EXPECT_TRUE(refused.text().startsWith(
        QStringLiteral("ERROA cota de pacotes do usuário %1").arg(sServer->userName())))
        << refused.text().toStdString();
    EXPECT_EQ(
        QDir(sRoot->filePath(QStringLiteral("ftp/pacotes"))).entryList(QDir::Dirs | QDir::NoDotAndDotDot),
        before);
}

// A server of its own, since the failures slow down every later sign-in from loopback.
TEST(SignInThrottle, RepeatedFailuresFromOneAddressMakeItWait)
{
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("empresa.db"));
    AppServerProcess::createDemoDatabase(database);
    AppServerProcess server(database);
    server.start();
    const auto refusal = [&](const QString &user, const QString &password) {
        try {
            SignIn(server.setup(), user, password);
        } catch (const HostError &error) {
            return error.text();
        }
        return QString();
    };
    // An unknown user and a wrong password get the same answer.
    EXPECT_EQ(refusal(QStringLiteral("ninguem"), QStringLiteral("qualquer-coisa")),
              refusal(server.userName(), QStringLiteral("errada-1")));
    EXPECT_TRUE(refusal(server.userName(), QStringLiteral("errada-2"))
                    .contains(QStringLiteral("Usuário ou senha inválidos")));
    for (int i = 3; i <= 5; ++i)
        EXPECT_TRUE(refusal(server.userName(), QStringLiteral("errada-%1").arg(i))
                        .contains(QStringLiteral("Usuário ou senha inválidos")));
    // Now even the right password waits, and the answer says how long and who can lift it.
    const QString waiting = refusal(server.userName(), server.userPassword());
    EXPECT_TRUE(waiting.contains(QStringLiteral("conta %1").arg(server.userName()))) << waiting.toStdString();
    EXPECT_TRUE(waiting.contains(QStringLiteral("Aguarde 1 segundo(s)"))) << waiting.toStdString();
    EXPECT_TRUE(waiting.contains(QStringLiteral("--unlock"))) << waiting.toStdString();
    // A password typed into the user field is not written to the log: the user is "desconhecido".
    refusal(server.userPassword(), QStringLiteral("qualquer-coisa"));
    server.stop();
    EXPECT_FALSE(server.output().contains(server.userPassword()));
    EXPECT_TRUE(server.output().contains(QStringLiteral(" desconhecido Xpl.rdmSessao.Entrar")))
        << server.output().toStdString();
}

// The text a sign-in was refused with; empty when it went through.
QString signInRefusal(const ServerSetup &setup, const QString &user, const QString &password)
{
    try {
        SignIn(setup, user, password);
    } catch (const HostError &error) {
        return error.text();
    }
    return QString();
}

// An attacker with an account of their own signs in with it after every three guesses of another
// account's password: the guesses still count against that account, so only the few the doubling
// wait allows are checked.
TEST(SignInThrottle, OwnSignInsBetweenGuessesDoNotLiftTheWait)
{
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("empresa.db"));
    AppServerProcess::createDemoDatabase(database);
    AppServerProcess server(database);
    server.start();
    const QString ownPassword = secrets::newPassword();
    server.addUser(QStringLiteral("intruso"), ownPassword, false);
    int checked = 0;
    int ownRefused = 0;
    QElapsedTimer clock;
    clock.start();
    for (int round = 0; clock.elapsed() < 6000 && round < 500; ++round) {
        for (int guess = 0; guess < 3; ++guess)
            if (signInRefusal(server.setup(), server.userName(),
                              QStringLiteral("palpite-%1-%2").arg(round).arg(guess))
                    .contains(QStringLiteral("Usuário ou senha inválidos")))
                ++checked;
        if (!signInRefusal(server.setup(), QStringLiteral("intruso"), ownPassword).isEmpty())
            ++ownRefused;
    }
    // Five free, then waits of 1, 2 and 4 s: at most 8 in 6 s, however fast the machine.
    EXPECT_GE(checked, 5);
    EXPECT_LE(checked, 8);
    EXPECT_EQ(ownRefused, 0); // the attacker's own account is not locked by it
    // The account itself waits: even its right password is refused while a wait is in force. A
    // guess tells how long the wait still lasts; the right password goes in while at least 2 s
    // remain, so the check does not race the wait's end on a slow machine.
    const QRegularExpression remaining(QStringLiteral("Aguarde (\\d+) segundo"));
    QString waiting;
    QElapsedTimer bound;
    bound.start();
    while (waiting.isEmpty() && bound.elapsed() < 30000) {
        const QString refusal =
            signInRefusal(server.setup(), server.userName(), QStringLiteral("palpite-fim"));
        const QRegularExpressionMatch match = remaining.match(refusal);
        if (match.hasMatch() && match.captured(1).toInt() >= 2)
            waiting = signInRefusal(server.setup(), server.userName(), server.userPassword());
        else
            QThread::msleep(200);
    }
    EXPECT_TRUE(waiting.contains(QStringLiteral("conta %1").arg(server.userName()))) << waiting.toStdString();
}

// Guesses sent all at once are held to the same limits: each is let through only when its turn
// at the password check comes, against the failures recorded before it.
TEST(SignInThrottle, GuessesSentAtOnceAreHeldToTheLimits)
{
    QTemporaryDir folder;
    const QString database = folder.filePath(QStringLiteral("empresa.db"));
    AppServerProcess::createDemoDatabase(database);
    AppServerProcess::Options options;
    options.databasePath = database;
    options.threads = 8;
    AppServerProcess server(options);
    server.start();
    std::atomic<int> checked = 0;
    std::vector<std::thread> burst;
    for (int i = 0; i < 24; ++i)
        burst.emplace_back([&, i] {
            if (signInRefusal(server.setup(), server.userName(), QStringLiteral("palpite-%1").arg(i))
                    .contains(QStringLiteral("Usuário ou senha inválidos")))
                ++checked;
        });
    for (std::thread &thread : burst)
        thread.join();
    // Five free, one after a second's wait, and the two checks that may run at once.
    EXPECT_GE(checked.load(), 5);
    EXPECT_LE(checked.load(), 8);
}

// Two servers on one PostgreSQL database share the counts: failures sent to both in turn make the
// account wait on either, and "xplmakedb --unlock" lifts the wait at once.
TEST(SignInThrottle, FailuresSpreadOverTwoServersCountTogether)
{
    const auto postgres = test::postgresTestSettings();
    if (!postgres)
        GTEST_SKIP() << "XPL_TEST_PG not set (source tools/testpg.sh)";
    const QString schema = QStringLiteral("xpl_signin_test_%1").arg(::getpid());
    const QString connectionName = QStringLiteral("signin-two-servers");
    {
        QSqlDatabase db = openDatabase(*postgres, connectionName);
        QSqlQuery query(db);
        ASSERT_TRUE(query.exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema)));
        ASSERT_TRUE(query.exec(QStringLiteral("CREATE SCHEMA %1").arg(schema)));
        ASSERT_TRUE(query.exec(QStringLiteral("SET search_path TO %1").arg(schema)));
        runSqlScript(db, QStringLiteral(XPL_SOURCE_DIR "/db/schema.sql"));
    }
    AppServerProcess::Options options;
    options.driver = postgres->driver;
    options.databasePath = postgres->database;
    options.databaseHost = postgres->host;
    options.databasePort = postgres->port;
    options.databaseUser = postgres->user;
    options.environment = {QStringLiteral("PGOPTIONS=-c search_path=") + schema};
    if (!postgres->password.isEmpty())
        options.environment.append(QStringLiteral("XPL_DB_PASSWORD=") + postgres->password);
    {
        AppServerProcess first(options);
        first.start();
        options.userName.clear(); // the same user, made by the first
        AppServerProcess second(options);
        second.start();
        AppServerProcess *servers[] = {&first, &second};
        for (int i = 0; i < 5; ++i)
            EXPECT_TRUE(signInRefusal(servers[i % 2]->setup(), first.userName(), QStringLiteral("errada"))
                            .contains(QStringLiteral("Usuário ou senha inválidos")));
        for (AppServerProcess *server : servers) {
            const QString waiting = signInRefusal(server->setup(), first.userName(), first.userPassword());
            EXPECT_TRUE(waiting.contains(QStringLiteral("conta %1").arg(first.userName())))
                << waiting.toStdString();
        }
        QProcess unlock;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const QString &entry : options.environment)
            environment.insert(entry.section(QLatin1Char('='), 0, 0), entry.section(QLatin1Char('='), 1));
        unlock.setProcessEnvironment(environment);
        unlock.setProcessChannelMode(QProcess::MergedChannels);
        unlock.start(QStringLiteral(XPL_BINARY_DIR "/bin/xplmakedb"),
                     {QStringLiteral("--settings"), first.settingsPath(), QStringLiteral("--user"),
                      first.userName(), QStringLiteral("--unlock")});
        ASSERT_TRUE(unlock.waitForFinished(60'000));
        EXPECT_EQ(unlock.exitCode(), 0) << unlock.readAll().toStdString();
        EXPECT_EQ(signInRefusal(second.setup(), first.userName(), first.userPassword()), QString());
    }
    {
        QSqlDatabase db = QSqlDatabase::database(connectionName);
        QSqlQuery(db).exec(QStringLiteral("DROP SCHEMA IF EXISTS %1 CASCADE").arg(schema));
        db.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

// A sign-in sent as a load balancer sends it: from loopback, with the X-Forwarded-For headers
// given. The refusal's text, or empty when signed in.
QString signInForwarded(const AppServerProcess &server, const QString &user, const QString &password,
                        const std::vector<std::string> &forwardedFor)
{
    httplib::Client client(server.host().toStdString(), server.port());
    httplib::Headers headers;
    for (const std::string &address : forwardedFor)
        headers.emplace("X-Forwarded-For", address);
    QList<wire::Arg> args(2);
    args[0].text = user;
    args[1].text = password;
    const auto result =
        client.Post(wire::callPath(QLatin1String(calls::sessionModule), calls::Entrar.name()).toStdString(),
                    headers, wire::encodeArgs(args).toStdString(), "application/json");
    if (!result)
        return QStringLiteral("sem resposta");
    const QByteArray body = QByteArray::fromStdString(result->body);
    QString error;
    const auto header = wire::decodeReplyHeader(QByteArrayView(body.constData(), body.indexOf('\n')), &error);
    if (!header)
        return error;
    return header->ok ? QString() : header->error;
}

// Behind a balancer named in [Server] TrustedProxies the address limit counts each client address
// apart (the last X-Forwarded-For entry, the one the balancer appended); without it the header is
// ignored, so every client behind the balancer shares the balancer's count. The failures are
// spread over many logins, so only the address limit holds.
TEST(SignInThrottle, BehindATrustedBalancerEachClientAddressCountsAlone)
{
    const auto waitsAfterFailures = [](const QString &extraSettings) {
        QTemporaryDir folder;
        const QString database = folder.filePath(QStringLiteral("empresa.db"));
        AppServerProcess::createDemoDatabase(database);
        AppServerProcess::Options options;
        options.databasePath = database;
        options.extraSettings = extraSettings;
        AppServerProcess server(options);
        server.start();
        // The caller's own entry first: it proves nothing and is not what is counted.
        for (int i = 0; i < 10; ++i)
            EXPECT_FALSE(signInForwarded(server, QStringLiteral("ninguem%1").arg(i), QStringLiteral("errada"),
                                         {"192.0.2.20, 192.0.2.10"})
                             .isEmpty());
        const QString attacker =
            signInForwarded(server, server.userName(), server.userPassword(), {"192.0.2.10"});
        EXPECT_TRUE(attacker.contains(QStringLiteral("a partir deste computador"))) << attacker.toStdString();
        // Another client behind the balancer, its address in a header of its own.
        return signInForwarded(server, server.userName(), server.userPassword(),
                               {"192.0.2.10", "192.0.2.20"});
    };
    EXPECT_EQ(waitsAfterFailures(QStringLiteral("[Server]\nTrustedProxies=127.0.0.1\n")), QString());
    EXPECT_TRUE(waitsAfterFailures(QString()).contains(QStringLiteral("Aguarde")));
}

} // namespace
