// GET /metrics and GET /ready of the real server process: the counters in the Prometheus text
// format (read back by a strict parser of that format), only for the addresses of
// [Server] MetricsFrom, and a readiness answer that follows the database.

#include "platform/core/hosterror.h"
#include "platform/net/netconnection.h"
#include "platform/net/signin.h"
#include "support/appserverprocess.h"

#include <QFile>
#include <QRegularExpression>
#include <QStringList>
#include <QTemporaryDir>
#include <QThread>
#include <chrono>
#include <cmath>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <httplib.h>
#include <map>

using namespace xpl;
using xpl::test::AppServerProcess;

namespace {

struct Sample
{
    QString name;
    std::map<std::string, std::string> labels;
    double value = 0;
};

// The text format, strictly: "# HELP name text", "# TYPE name counter|gauge|histogram", samples
// "name{label="value",...} number" of a declared family; fails the test on anything else.
std::vector<Sample> parseMetrics(const QString &text)
{
    static const QRegularExpression help(QStringLiteral(R"(^# HELP ([a-zA-Z_:][a-zA-Z0-9_:]*) .+$)"));
    static const QRegularExpression type(
        QStringLiteral(R"(^# TYPE ([a-zA-Z_:][a-zA-Z0-9_:]*) (counter|gauge|histogram)$)"));
    static const QRegularExpression sample(
        QStringLiteral(R"(^([a-zA-Z_:][a-zA-Z0-9_:]*)(\{(.*)\})? ([-+0-9.eE]+|\+Inf|NaN)$)"));
    static const QRegularExpression label(
        QStringLiteral(R"(^([a-zA-Z_][a-zA-Z0-9_]*)="((?:[^"\\]|\\.)*)\"(,|$))"));
    std::vector<Sample> samples;
    std::map<QString, QString> types;
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    for (const QString &line : text.split(QLatin1Char('\n'), Qt::SkipEmptyParts)) {
        if (help.match(line).hasMatch())
            continue;
        if (const auto m = type.match(line); m.hasMatch()) {
            EXPECT_FALSE(types.count(m.captured(1))) << "two TYPE lines: " << line.toStdString();
            types[m.captured(1)] = m.captured(2);
            continue;
        }
        const auto m = sample.match(line);
        if (!m.hasMatch()) {
            ADD_FAILURE() << "not a line of the text format: " << line.toStdString();
            continue;
        }
        Sample s;
        s.name = m.captured(1);
        QString family = s.name;
        for (const char *suffix : {"_bucket", "_sum", "_count"}) {
            if (!types.count(family) && family.endsWith(QLatin1String(suffix)))
                family.chop(qsizetype(std::strlen(suffix)));
        }
        EXPECT_TRUE(types.count(family)) << "sample without TYPE: " << line.toStdString();
        QString labels = m.captured(3);
        while (!labels.isEmpty()) {
            const auto l = label.match(labels);
            if (!l.hasMatch()) {
                ADD_FAILURE() << "bad labels: " << line.toStdString();
                break;
            }
            s.labels[l.captured(1).toStdString()] = l.captured(2).toStdString();
            labels = labels.mid(l.capturedLength());
        }
        bool ok = false;
        s.value = m.captured(4) == QLatin1String("+Inf") ? INFINITY : m.captured(4).toDouble(&ok);
        samples.push_back(s);
    }
    return samples;
}

using Labels = std::map<std::string, std::string>;

double valueOf(const std::vector<Sample> &samples, const QString &name, const Labels &labels = {})
{
    for (const Sample &s : samples) {
        if (s.name != name)
            continue;
        bool match = true;
        for (const auto &[key, value] : labels)
            match = match && s.labels.count(key) && s.labels.at(key) == value;
        if (match)
            return s.value;
    }
    return -1;
}

httplib::Result get(const AppServerProcess &server, const char *path)
{
    httplib::Client client(server.host().toStdString(), server.port());
    client.set_read_timeout(std::chrono::seconds(10));
    return client.Get(path);
}

// The status of GET /ready once it is `wanted`, or the last one seen after about 15 s.
int readyStatusBecoming(const AppServerProcess &server, int wanted)
{
    int status = 0;
    for (int i = 0; i < 150 && status != wanted; ++i) {
        if (i > 0)
            QThread::msleep(100);
        const auto reply = get(server, "/ready");
        status = reply ? reply->status : -1;
    }
    return status;
}

} // namespace

TEST(ServerMetrics, CountCallsSignInsAndRowsInTheTextFormat)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("empresa.db"));
    AppServerProcess::createDemoDatabase(database);
    AppServerProcess server(database);
    server.start();

    // One refused sign-in, one good one, a packet call, a row stream and an unknown method.
    EXPECT_THROW(SignIn(server.setup(), server.userName(), QStringLiteral("errada")), HostError);
    TNetConnection connection(QStringLiteral("Xpl04810.rdmExportaListaPr"));
    server.attach(connection);
    connection.connect();
    EXPECT_TRUE(connection.call(QStringLiteral("GetParamGeral"), {ServerArg::value(QString())}).ok);
    EXPECT_FALSE(connection.call(QStringLiteral("NaoExiste<\"\n>"), {}).ok);

    const auto reply = get(server, "/metrics");
    ASSERT_TRUE(reply);
    ASSERT_EQ(reply->status, 200);
    EXPECT_EQ(reply->get_header_value("Content-Type"), "text/plain; version=0.0.4; charset=utf-8");
    const std::vector<Sample> samples = parseMetrics(QString::fromStdString(reply->body));

    const std::string signIn = "Xpl.rdmSessao.Entrar";
    const std::string paramGeral = "Xpl04810.rdmExportaListaPr.GetParamGeral";
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_calls_total"), {{"method", signIn}, {"outcome", "error"}}),
              1);
    EXPECT_GE(valueOf(samples, QStringLiteral("xpl_calls_total"), {{"method", signIn}, {"outcome", "ok"}}),
              1);
    EXPECT_EQ(
        valueOf(samples, QStringLiteral("xpl_calls_total"), {{"method", paramGeral}, {"outcome", "ok"}}), 1);
    // A name from outside never becomes a label of its own.
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_calls_total"),
                      {{"method", "desconhecido"}, {"outcome", "error"}}),
              1);
    EXPECT_EQ(QString::fromStdString(reply->body).contains(QStringLiteral("NaoExiste")), false);
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_signin_failures_total")), 1);
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_database_errors_total")), 0);
    EXPECT_GE(valueOf(samples, QStringLiteral("xpl_open_connections")), 1); // this request's own
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_waiting_requests")), 0);
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_workers")), 4);
    EXPECT_GE(valueOf(samples, QStringLiteral("xpl_rows_streamed_total")), 0);
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_build_info"), {{"version", XPL_VERSION}}), 1);

    // The histogram of one method: buckets never fall, +Inf holds every call, as _count does.
    double previous = 0;
    int buckets = 0;
    for (const Sample &s : samples) {
        if (s.name != QLatin1String("xpl_call_duration_seconds_bucket") ||
            s.labels.at("method") != paramGeral)
            continue;
        EXPECT_GE(s.value, previous) << s.labels.at("le");
        previous = s.value;
        ++buckets;
    }
    EXPECT_GT(buckets, 2);
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_call_duration_seconds_bucket"),
                      {{"method", paramGeral}, {"le", "+Inf"}}),
              1);
    EXPECT_EQ(valueOf(samples, QStringLiteral("xpl_call_duration_seconds_count"), {{"method", paramGeral}}),
              1);
}

namespace {

// Argon2id runs so far, as GET /metrics tells them.
double argon2Runs(const AppServerProcess &server)
{
    const auto reply = get(server, "/metrics");
    EXPECT_TRUE(reply && reply->status == 200);
    return reply ? valueOf(parseMetrics(QString::fromStdString(reply->body)),
                           QStringLiteral("xpl_password_hashes_total"))
                 : -1;
}

} // namespace

// Each sign-in costs one Argon2id run, the server's first one too: the stand-in hash that unknown
// users are checked against is made once as the server starts, not by the first sign-in.
TEST(ServerMetrics, EverySignInRunsArgon2OnceFromTheFirst)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("empresa.db"));
    AppServerProcess::createDemoDatabase(database);
    AppServerProcess server(database);
    server.start();

    // The stand-in, made beside the start (about 0.1 s).
    double runs = argon2Runs(server);
    for (int i = 0; i < 150 && runs < 1; ++i) {
        QThread::msleep(100);
        runs = argon2Runs(server);
    }
    ASSERT_EQ(runs, 1) << "the stand-in hash for unknown users is not made at start";

    // Sign-ins cost one run each, whatever their outcome; the calls of a session none.
    TNetConnection connection(QStringLiteral("Xpl04810.rdmExportaListaPr"));
    const auto signIn = [&server](const QString &user, const QString &password) {
        return [&server, user, password] { SignIn(server.setup(), user, password); };
    };
    struct Case
    {
        const char *what;
        std::function<void()> action;
        bool refused;
        int argon2Runs;
    };
    const Case cases[] = {
        {"the first sign-in, the test user's session", [&] { server.attach(connection); }, false, 1},
        {"a wrong password", signIn(server.userName(), QStringLiteral("errada")), true, 1},
        {"an unknown user", signIn(QStringLiteral("ninguem"), QStringLiteral("errada")), true, 1},
        {"a later sign-in", signIn(server.userName(), server.userPassword()), false, 1},
        {"calls of a session",
         [&] {
             for (int i = 0; i < 3; ++i)
                 EXPECT_TRUE(
                     connection.call(QStringLiteral("GetParamGeral"), {ServerArg::value(QString())}).ok);
         },
         false, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        if (c.refused)
            EXPECT_THROW(c.action(), HostError);
        else
            EXPECT_NO_THROW(c.action());
        const double now = argon2Runs(server);
        EXPECT_EQ(now, runs + c.argon2Runs);
        runs = now;
    }
}

// A sign-in that comes while the server still makes its stand-in hash waits for it: the server
// holds one Argon2id work area (64 MiB) at a time, not two, for a single user.
TEST(ServerMetrics, ASignInAtStartWaitsForTheStandInHash)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "AddressSanitizer keeps freed memory: the peak says nothing here";
#endif
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("empresa.db"));
    AppServerProcess::createDemoDatabase(database);
    AppServerProcess server(database);
    server.start();
    TNetConnection connection(QStringLiteral("Xpl04810.rdmExportaListaPr"));
    server.attach(connection); // at once: the stand-in is still being made
    QFile status(QStringLiteral("/proc/%1/status").arg(server.pid()));
    ASSERT_TRUE(status.open(QIODevice::ReadOnly));
    const QRegularExpression peak(QStringLiteral("VmHWM:\\s+(\\d+) kB"));
    const QRegularExpressionMatch match = peak.match(QString::fromLatin1(status.readAll()));
    ASSERT_TRUE(match.hasMatch());
    EXPECT_LT(match.captured(1).toLongLong(), 120 * 1024) << "kB at the peak: two work areas at once";
}

TEST(ServerMetrics, OnlyForTheAddressesOfMetricsFrom)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("empresa.db"));
    AppServerProcess::createDemoDatabase(database);
    struct Case
    {
        const char *setting;
        int status;
    };
    const Case cases[] = {
        {"", 200},                          // empty: loopback callers only, this test is one
        {"MetricsFrom=127.0.0.1", 200},     // listed
        {"MetricsFrom=192.0.2.7 ::1", 403}, // loopback but not listed
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.setting);
        AppServerProcess::Options options;
        options.databasePath = database;
        options.serverSettings = QString::fromLatin1(c.setting);
        options.userName.clear();
        AppServerProcess server(options);
        server.start();
        const auto reply = get(server, "/metrics");
        ASSERT_TRUE(reply);
        EXPECT_EQ(reply->status, c.status);
        if (c.status != 200) {
            EXPECT_EQ(reply->body.find("xpl_"), std::string::npos) << reply->body;
        }
    }
}

TEST(ServerReadiness, FailsWhileTheDatabaseCannotBeReached)
{
    QTemporaryDir dir;
    const QString database = dir.filePath(QStringLiteral("empresa.db"));
    AppServerProcess::createDemoDatabase(database);
    AppServerProcess server(database);
    server.start();
    EXPECT_EQ(readyStatusBecoming(server, 200), 200);

    const QString away = database + QStringLiteral(".fora");
    ASSERT_TRUE(QFile::rename(database, away));
    EXPECT_EQ(readyStatusBecoming(server, 503), 503);
    const auto down = get(server, "/ready");
    ASSERT_TRUE(down);
    // The reason (which may name the database server) goes to the server's log only.
    EXPECT_EQ(down->body.find(database.toStdString()), std::string::npos);
    const auto metrics = get(server, "/metrics");
    ASSERT_TRUE(metrics);
    EXPECT_EQ(valueOf(parseMetrics(QString::fromStdString(metrics->body)), QStringLiteral("xpl_database_up")),
              0);
    // The connect check still answers: the process is alive, only not ready.
    const auto ping = get(server, "/ping");
    ASSERT_TRUE(ping);
    EXPECT_EQ(ping->status, 200);

    ASSERT_TRUE(QFile::rename(away, database));
    EXPECT_EQ(readyStatusBecoming(server, 200), 200);
    EXPECT_TRUE(server.output().contains(QStringLiteral("banco de dados inacessível")))
        << server.output().toStdString();
}
