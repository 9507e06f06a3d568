#pragma once

#include "platform/contract/servercalls.h"
#include "platform/dataset/fielddef.h"
#include "platform/net/wireprotocol.h"
#include "platform/sql/database.h"

#include <QByteArray>
#include <QDate>
#include <QHash>
#include <QList>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <functional>
#include <memory>
#include <optional>

class QSqlDatabase;

namespace xpl {

struct AppServerSettings;
class ThreadDatabase;

class RowStreamWriter;

// A reply could not be written any further: the client has gone away.
class SinkFailure : public std::exception
{
public:
    const char *what() const noexcept override { return "reply not written: client gone"; }
};

// Rows a method sends after it has returned: it has checked its arguments, started its query and
// counted the rows; write() then sends them as the cursor steps, so no reply is held whole.
// Lives on the worker thread that ran the method, whose database connection it uses.
class RowSource
{
public:
    virtual ~RowSource();
    virtual qint64 count() const = 0; // the rows write() will send
    // begin(), every row, nothing else; throws DatabaseFailure or HostError on failure.
    virtual void write(RowStreamWriter &writer) = 0;
};

// What a remote method hands back: a data packet, a text, a row stream, or nothing.
struct CallResult
{
    QString kind = QLatin1String(wire::kindNone);
    QByteArray payload;
    std::shared_ptr<RowSource> rows; // kind "rows"

    static CallResult packet(QByteArray bytes);
    static CallResult stream(std::shared_ptr<RowSource> rows);
    static CallResult text(const QString &text);
    static CallResult none() { return {}; }
};

// A failure of the company database; the dispatcher words it as
// "Falha no banco de dados ao executar <method>: <text>".
class DatabaseFailure : public std::exception
{
public:
    explicit DatabaseFailure(QString driverText) : mText(std::move(driverText)) {}
    // The error as sqlErrorText words it.
    explicit DatabaseFailure(const QSqlError &error) : mText(sqlErrorText(error)) {}
    const QString &text() const { return mText; }
    const char *what() const noexcept override { return "database failure"; }

private:
    QString mText;
};

// A DATE column: SQLite hands back 'YYYY-MM-DD' text, PostgreSQL a QDate. Invalid for NULL.
inline QDate dateOf(const QVariant &value)
{
    if (value.isNull())
        return {};
    if (value.typeId() == QMetaType::QDate || value.typeId() == QMetaType::QDateTime)
        return value.toDate();
    return QDate::fromString(value.toString().trimmed().left(10), Qt::ISODate);
}

// A field of a reply's data packet.
inline FieldDef packetField(const char *name, FieldType type, int size = 0)
{
    FieldDef def;
    def.name = QLatin1String(name);
    def.type = type;
    def.size = size;
    return def;
}

// Who sent a request: the peer's address and the session token of its Authorization header
// (empty without one). The token is a secret: never logged, never part of a reply.
struct Caller
{
    QString address;
    QByteArray token;
};

// The signed-in user of a call, found from its session.
struct SignedInUser
{
    QString login;
    bool exportRight = false;
    QByteArray session; // the digest the session is kept under (not the token)
};

// What a method requires of its caller.
enum class Access
{
    Open,     // anyone: the sign-in itself
    SignedIn, // a valid session
    Export,   // a valid session of a user with the export right
};

// What a running method may use: the worker thread's database connection, the settings, the
// caller and, for methods that are not open, the signed-in user.
class CallContext
{
public:
    CallContext(const QString &method, ThreadDatabase &database, const AppServerSettings &settings,
                const Caller &caller, const SignedInUser *user)
        : mMethod(method), mDatabase(database), mSettings(settings), mCaller(caller), mUser(user)
    {
    }
    const QString &method() const { return mMethod; }
    // This thread's connection, opened on first use; DatabaseFailure when it cannot be opened.
    QSqlDatabase database();
    const AppServerSettings &settings() const { return mSettings; }
    const Caller &caller() const { return mCaller; }
    // The signed-in user; HostError for an open method, which has none.
    const SignedInUser &user() const;
    // Names the user an open method acts for (the sign-in's login), for the call's log line, also
    // when the method then fails.
    void setLogUser(const QString &login) { mLogUser = login; }
    const QString &logUser() const { return mLogUser; }

private:
    const QString &mMethod;
    ThreadDatabase &mDatabase;
    const AppServerSettings &mSettings;
    const Caller &mCaller;
    const SignedInUser *mUser;
    QString mLogUser;
};

// A method body: reads its arguments (already checked against the declared kinds) and may
// change string arguments, which travel back to by-reference parameters of the caller.
// Throws HostError (shown to the user as is) or DatabaseFailure.
using MethodBody = std::function<CallResult(CallContext &, QList<wire::Arg> &)>;

// One late-bound method: its name, the kinds of its arguments, its body and who may call it.
struct RemoteMethod
{
    QString name;
    QList<wire::ArgKind> argKinds;
    MethodBody body;
    Access access = Access::SignedIn;
};

// A named remote module (one of platform/contract/servercalls.h) with its table of methods.
// Names are matched without regard to case, as late-bound calls are.
class RemoteModule
{
public:
    explicit RemoteModule(QString serverName) : mServerName(std::move(serverName)) {}
    virtual ~RemoteModule();
    const QString &serverName() const { return mServerName; }
    const RemoteMethod *method(const QString &name) const; // null when unknown

protected:
    // Registers the call table's method with its parameters' kinds.
    void addMethod(const calls::Call &call, MethodBody body, Access access = Access::SignedIn);

private:
    QString mServerName;
    QHash<QString, RemoteMethod> mMethods; // key: lower-case name
};

// The outcome of one dispatched call, ready to be written as a reply.
struct CallOutcome
{
    bool ok = false;
    QString error;
    CallResult result;
    QList<std::optional<QString>> refs; // per argument: string value after the call, else null
    QString user; // for the log: the signed-in user, or the login a sign-in tried; else empty
};

// Server name → module; checks and runs calls. Filled before the server starts, then only read.
class ModuleRegistry
{
public:
    ModuleRegistry();
    ~ModuleRegistry();
    void add(std::unique_ptr<RemoteModule> module);
    const RemoteModule *module(const QString &serverName) const; // null when unknown

    // Finds the method, checks the caller's session and right, checks the arguments and runs it;
    // every failure becomes ok=false with a reason the user can act on. No method body runs
    // before the session check, whatever way its reply leaves.
    CallOutcome call(const QString &serverName, const QString &method, QList<wire::Arg> args,
                     ThreadDatabase &database, const AppServerSettings &settings, const Caller &caller) const;

    // Sends the rows of a successful call's row stream; a failure on the way ends the stream
    // with the words a failed call would have had. Returns that text, empty when all went well.
    QString streamRows(const QString &method, RowSource &rows, RowStreamWriter &writer,
                       ThreadDatabase &database) const;

private:
    QHash<QString, std::shared_ptr<RemoteModule>> mModules; // key: lower-case server name
};

} // namespace xpl
