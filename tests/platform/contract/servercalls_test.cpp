// The call table: the names, kinds and by-reference positions the peers rely on on the wire, and
// the client's check of a call against it.
#include "platform/contract/servercalls.h"
#include "platform/core/hosterror.h"
#include "platform/net/servercall.h"

#include <cstring>
#include <gtest/gtest.h>

using namespace xpl;
using wire::ArgKind;

namespace {

// Pins the remote call table to literal names and parameter patterns, and checks that callServer
// compares a call with that table before using the connection. The rows are compared through
// spelled, which turns a parameter list into a short text. The refusal test relies on a closed
// port to tell two failures apart: a mismatch throws HostError naming the table, while a matching
// call returns a reply with a connection error.
struct CallRow
{
    const calls::Call &call;
    const char *module;
    const char *method;
    const char *params; // s: text, r: text by reference, d: date
};

std::string spelled(const calls::Call &call)
{
    std::string text;
    // Date is tested first, so a date spells d whatever its byRef flag; GetPesqLista, for example,
    // gives rrddrr.
    for (const calls::Param &param : call.params)
        text += param.kind == ArgKind::Date ? 'd' : param.byRef ? 'r' : 's';
    return text;
}

// What the application server and the clients of every installed version send and accept.
const CallRow rows[] = {
    {calls::GetParamGeral, "Xpl04810.rdmExportaListaPr", "GetParamGeral", "s"},
    {calls::GetDiretorios, "Xpl04810.rdmExportaListaPr", "GetDiretorios", "s"},
    {calls::SetDiretorio, "Xpl04810.rdmExportaListaPr", "SetDiretorio", "ss"},
    {calls::GetPesqLista, "Xpl04810.rdmExportaListaPr", "GetPesqLista", "rrddrr"},
    {calls::GetListaPreco, "Xpl04810.rdmExportaListaPr", "GetListaPreco", "rsddsrr"},
    {calls::PreparaExporListPrGR, "Xpl04810.rdmExportaListaPr", "PreparaExporListPrGR", "ssddsrrr"},
    {calls::CompactaExpListaPr, "Xpl04810.rdmExportaListaPr", "CompactaExpListaPr", "r"},
    {calls::FinalizaExpListaPr, "Xpl04810.rdmExportaListaPr", "FinalizaExpListaPr", "r"},
    {calls::Entrar, "Xpl.rdmSessao", "Entrar", "ss"},
    {calls::Sair, "Xpl.rdmSessao", "Sair", ""},
};

TEST(ServerCalls, NamesKindsAndReferencesAreTheWiresOwn)
{
    for (const CallRow &row : rows) {
        EXPECT_STREQ(row.call.module, row.module) << row.method;
        EXPECT_STREQ(row.call.method, row.method);
        EXPECT_EQ(spelled(row.call), row.params) << row.method;
        // There is one kind per parameter, so the expected count is the length of the pattern: 6
        // for rrddrr and 0 for Sair.
        EXPECT_EQ(row.call.argKinds().size(), qsizetype(std::strlen(row.params))) << row.method;
    }
    EXPECT_STREQ(calls::replyError, "ERRO");
    EXPECT_STREQ(calls::replyZipError, "ERRO_ZIP");
    EXPECT_STREQ(calls::connectCheckPath, "/ping");
    // ERRO_ZIP itself starts with ERRO, so a text with the longer prefix also matches the shorter
    // one; code telling them apart has to look for ERRO_ZIP first.
    EXPECT_TRUE(calls::hasPrefix(QStringLiteral("ERRO_ZIPcota"), calls::replyZipError));
    EXPECT_EQ(calls::afterPrefix(QStringLiteral("ERRO_ZIPcota"), calls::replyZipError),
              QStringLiteral("cota"));
    // The prefix match is case-sensitive.
    EXPECT_FALSE(calls::hasPrefix(QStringLiteral("erro"), calls::replyError));
}

// A loopback port where nothing answers: a call that passes the check fails to connect instead.
void pointAtClosedPort(TNetConnection &connection)
{
    connection.setPort(1);
    connection.setConnectTimeoutSeconds(2);
    // With this off, the failure to connect comes back in the reply instead of as an exception.
    connection.ThrowException = false;
}

TEST(ServerCalls, ACallThatDoesNotMatchTheTableIsRefusedBeforeItTravels)
{
    QString text = QStringLiteral("x");
    struct Case
    {
        const char *name;
        const char *module;
        QList<ServerArg> args;
    };
    // Each list breaks the pattern rrddrr of GetPesqLista in one way: one argument for six, a
    // value in place 1, text in place 3, or a right list on a connection built for the session
    // module.
    const Case cases[] = {
        {"too few", calls::exportModule, {ServerArg::ref(text)}},
        {"by value where by reference",
         calls::exportModule,
         {ServerArg::value(text), ServerArg::ref(text), ServerArg::date({}), ServerArg::date({}),
          ServerArg::ref(text), ServerArg::ref(text)}},
        {"text where a date",
         calls::exportModule,
         {ServerArg::ref(text), ServerArg::ref(text), ServerArg::value(text), ServerArg::date({}),
          ServerArg::ref(text), ServerArg::ref(text)}},
        {"another module",
         calls::sessionModule,
         {ServerArg::ref(text), ServerArg::ref(text), ServerArg::date({}), ServerArg::date({}),
          ServerArg::ref(text), ServerArg::ref(text)}},
    };
    for (const Case &c : cases) {
        TNetConnection connection{QLatin1String(c.module)};
        pointAtClosedPort(connection);
        try {
            // A refusal is thrown even though ThrowException is off, so reaching the next line
            // means the call went past the check.
            callServer(connection, calls::GetPesqLista, c.args);
            ADD_FAILURE() << c.name << ": not refused";
        } catch (const HostError &error) {
            EXPECT_TRUE(error.text().contains(QStringLiteral("GetPesqLista"))) << c.name;
            EXPECT_TRUE(error.text().contains(QStringLiteral("tabela de chamadas"))) << c.name;
        }
    }
    // The matching call gets as far as the connection.
    TNetConnection connection{QLatin1String(calls::exportModule)};
    pointAtClosedPort(connection);
    const ServerReply reply = callServer(connection, calls::GetPesqLista,
                                         {ServerArg::ref(text), ServerArg::ref(text), ServerArg::date({}),
                                          ServerArg::date({}), ServerArg::ref(text), ServerArg::ref(text)});
    EXPECT_FALSE(reply.ok);
    // Failing alone would not prove the check was passed, so the error must also be something
    // other than the table's.
    EXPECT_FALSE(reply.error.contains(QStringLiteral("tabela de chamadas"))) << reply.error.toStdString();
}

} // namespace
