/*
 * Registers remote modules, runs their methods by name and turns failures into texts for the
 * reply. A call passes from ModuleRegistry::call through the session check, the name lookup and
 * the argument checks to the method's body, and comes back as a CallOutcome with a result or an
 * error. A result of kind rows has sent nothing yet: streamRows sends it afterwards, on the same
 * worker thread, because the rows come from that thread's connection. Failures of a body and of a
 * stream share one wording, and a database failure drops the connection in either step.
 */
#include "appserver/remotemodule.h"

#include "appserver/sessions.h"
#include "appserver/threaddatabase.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/rowstream.h"

#include <QSqlDatabase>

namespace xpl {

CallResult CallResult::packet(QByteArray bytes)
{
    CallResult result;
    result.kind = QLatin1String(wire::kindPacket);
    result.payload = std::move(bytes);
    return result;
}

CallResult CallResult::stream(std::shared_ptr<RowSource> rows)
{
    // The payload stays empty; shared ownership keeps the source alive until streamRows calls its
    // write().
    CallResult result;
    result.kind = QLatin1String(wire::kindRows);
    result.rows = std::move(rows);
    return result;
}

// Being the first virtual that is not inline or pure, this definition anchors the class's vtable
// in one object file.
RowSource::~RowSource() = default;

CallResult CallResult::text(const QString &text)
{
    CallResult result;
    result.kind = QLatin1String(wire::kindText);
    result.payload = text.toUtf8();
    return result;
}

QSqlDatabase CallContext::database()
{
    return mDatabase.forCurrentThread();
}

const SignedInUser &CallContext::user() const
{
    // The pointer is null just for Access::Open methods, where call() skips authorize. A body that
    // needs user() must therefore not be registered as Open.
    if (!mUser)
        throw HostError(QStringLiteral("O método %1 não tem usuário: é chamado sem sessão.").arg(mMethod));
    return *mUser;
}

RemoteModule::~RemoteModule() = default;

const RemoteMethod *RemoteModule::method(const QString &name) const
{
    // The key is lowered as in addMethod. The returned pointer leads into the hash, so adding a
    // method later may invalidate it.
    const auto found = mMethods.constFind(name.toLower());
    return found == mMethods.cend() ? nullptr : &found.value();
}

void RemoteModule::addMethod(const calls::Call &call, MethodBody body, Access access)
{
    // This comparison respects case, although lookups by name do not.
    if (call.moduleName() != mServerName)
        throw HostError(QStringLiteral("O método %1 é do módulo %2, não de %3.")
                            .arg(call.name(), call.moduleName(), mServerName));
    // A second method whose name differs only in case replaces the first without an error.
    mMethods.insert(call.name().toLower(),
                    RemoteMethod{call.name(), call.argKinds(), std::move(body), access});
}

namespace {

// The words for a method's failure; a database failure also drops the thread's connection.
QString failureText(const QString &method, std::exception_ptr failure, ThreadDatabase &database)
{
    // Rethrowing lets one set of handlers serve both callers. DatabaseFailure must come before
    // std::exception, its base, or the connection would not be dropped.
    try {
        std::rethrow_exception(failure);
    } catch (const DatabaseFailure &failure) {
        database.dropForCurrentThread();
        return QStringLiteral("Falha no banco de dados ao executar %1: %2").arg(method, failure.text());
    } catch (const HostError &error) {
        return error.text();
    } catch (const std::exception &error) {
        return QStringLiteral("Erro interno ao executar %1: %2")
            .arg(method, QString::fromLocal8Bit(error.what()));
    }
}

} // namespace

ModuleRegistry::ModuleRegistry() = default;
ModuleRegistry::~ModuleRegistry() = default;

void ModuleRegistry::add(std::unique_ptr<RemoteModule> module)
{
    const QString key = module->serverName().toLower();
    // QHash copies its values when it detaches, which a unique_ptr would not allow.
    mModules.insert(key, std::shared_ptr<RemoteModule>(std::move(module)));
}

const RemoteModule *ModuleRegistry::module(const QString &serverName) const
{
    const auto found = mModules.constFind(serverName.toLower());
    return found == mModules.cend() ? nullptr : found.value().get();
}

CallOutcome ModuleRegistry::call(const QString &serverName, const QString &methodName, QList<wire::Arg> args,
                                 ThreadDatabase &database, const AppServerSettings &settings,
                                 const Caller &caller) const
{
    CallOutcome outcome;
    const RemoteModule *target = module(serverName);
    const RemoteMethod *method = target ? target->method(methodName) : nullptr;
    // The session first: without one a caller learns nothing, not even which methods exist.
    std::optional<SignedInUser> user;
    // An unknown method is treated like a SignedIn one, so the errors for unknown names further
    // down are reached only after authorize has passed.
    if (!method || method->access != Access::Open) {
        try {
            user = authorize(database.forCurrentThread(), caller.token, method ? method->name : methodName,
                             method && method->access == Access::Export);
        } catch (const DatabaseFailure &failure) {
            database.dropForCurrentThread();
            outcome.error = QStringLiteral("Falha no banco de dados ao verificar a sessão de %1: %2")
                                .arg(method ? method->name : methodName, failure.text());
            return outcome;
        } catch (const HostError &refusal) {
            outcome.error = refusal.text();
            return outcome;
        }
        outcome.user = user->login;
    }
    if (!target) {
        outcome.error = QStringLiteral("Servidor '%1' desconhecido no servidor de aplicação.\n"
                                       "Verifique o nome do servidor configurado no programa.")
                            .arg(serverName);
        return outcome;
    }
    if (!method) {
        outcome.error =
            QStringLiteral("Método '%1' desconhecido no servidor %2.").arg(methodName, target->serverName());
        return outcome;
    }
    // Equal counts are what make index i valid in both lists in the loop below.
    if (args.size() != method->argKinds.size()) {
        outcome.error = QStringLiteral("Método %1 espera %2 argumento(s), recebeu %3.")
                            .arg(method->name)
                            .arg(method->argKinds.size())
                            .arg(args.size());
        return outcome;
    }
    for (qsizetype i = 0; i < args.size(); ++i) {
        if (args[i].kind != method->argKinds[i]) {
            outcome.error = QStringLiteral("Método %1: o argumento %2 deve ser %3, recebeu %4.")
                                .arg(method->name)
                                .arg(i + 1)
                                .arg(wire::kindName(method->argKinds[i]), wire::kindName(args[i].kind));
            return outcome;
        }
    }

    // The context keeps references and a pointer into the local user, so it must not outlive this
    // call.
    CallContext context(method->name, database, settings, caller, user ? &*user : nullptr);
    try {
        outcome.result = method->body(context, args);
        // Set only once the body has returned; after a throw ok stays false and the result stays
        // empty.
        outcome.ok = true;
    } catch (...) {
        outcome.error = failureText(method->name, std::current_exception(), database);
    }
    // An open method has no session user, so the name its body set is taken, also after a failure.
    if (!user)
        outcome.user = context.logUser();
    if (outcome.ok) {
        outcome.refs.reserve(args.size());
        // Read after the body ran, so its changes to strings travel back. Other kinds keep their
        // place as null: string, number, string gives text, null, text.
        for (const wire::Arg &arg : args) {
            if (arg.kind == wire::ArgKind::String)
                outcome.refs.append(arg.text);
            else
                outcome.refs.append(std::nullopt);
        }
    }
    return outcome;
}

QString ModuleRegistry::streamRows(const QString &method, RowSource &rows, RowStreamWriter &writer,
                                   ThreadDatabase &database) const
{
    try {
        rows.write(writer);
        // Reached only when write() sent its rows without throwing; otherwise the stream is closed
        // by fail() below.
        writer.end();
        return {};
    } catch (const SinkFailure &) {
        throw; // the client is gone: nobody to tell
    } catch (...) {
        const QString error = failureText(method, std::current_exception(), database);
        writer.fail(error);
        return error;
    }
}

} // namespace xpl
