/*
 * Keeps the one sign-in ticket of the process and runs the ways of obtaining and dropping it. The
 * interactive start tries a stored password and then asks through the dialog service; the service
 * start takes its password from the environment or the settings and throws instead of asking. Both
 * end in HostSession::set, after which WebSession() hands out the token. An empty token is what
 * counts as signed out.
 */
#include "host/base/session.h"

#include "host/base/dialogservice.h"
#include "host/base/environment.h"
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"

#include <QFileDevice>
#include <QFileInfo>
#include <system_error>

namespace xpl {

namespace {

// A local static is built on first use, so it does not depend on the initialization order of other
// files.
SessionTicket &ticket()
{
    static SessionTicket current;
    return current;
}

// A sign-in dialog answered wrongly this many times in a row ends the start.
constexpr int maxSignInAttempts = 5;

const QString userKey = QStringLiteral("AppServer/User");
const QString passwordKey = QStringLiteral("AppServer/Password");

// [AppServer] Password of the settings, refused when the file may be read by others.
QString settingsPassword()
{
    const SettingsFile &settings = HostSettings::file();
    const QString password = settings.text(passwordKey);
    if (password.isEmpty())
        return {};
    const QFileDevice::Permissions others =
        QFileDevice::ReadGroup | QFileDevice::ReadOther | QFileDevice::WriteGroup | QFileDevice::WriteOther;
    // Group or other read and write bits all count: mode 0640 is refused, 0600 passes. A file
    // without a stored password has already returned above, whatever its mode.
    if (QFileInfo(settings.path()).permissions() & others)
        throw HostError(QStringLiteral("O arquivo de configuração %1 guarda a senha do usuário [AppServer] "
                                       "User, mas outros usuários do computador podem lê-lo.\n"
                                       "Proteja-o com \"chmod 600 %1\" ou passe a senha na variável "
                                       "XPL_SERVICE_PASSWORD.")
                            .arg(settings.path()));
    return password;
}

} // namespace

void HostSession::set(const SessionTicket &value)
{
    ticket() = value;
}

bool HostSession::isSignedIn()
{
    return !ticket().token.isEmpty();
}

const SessionTicket &HostSession::current()
{
    return ticket();
}

void HostSession::signOut()
{
    // The server is told while the token is still held; without a session no request is made.
    if (isSignedIn())
        SignOut(PointAtAppServer, ticket().token);
    ticket() = SessionTicket();
}

std::future<void> HostSession::signOutBeside()
{
    // This future has no shared state: valid() is false, and it must not be waited on.
    if (!isSignedIn())
        return {};
    // Copied before the ticket is cleared, and captured by value, so the new thread does not touch
    // the shared ticket.
    const QByteArray token = ticket().token;
    ticket() = SessionTicket();
    try {
        // A future from std::async waits in its destructor for the thread to finish, so a caller
        // that discards the result blocks right there.
        return std::async(std::launch::async, [token] { SignOut(PointAtAppServer, token); });
    } catch (const std::system_error &) {
        // No thread to spare: told here.
        SignOut(PointAtAppServer, token);
        // The sign-out has already run on this thread, so an empty future is returned.
        return {};
    }
}

QByteArray WebSession()
{
    return ticket().token;
}

bool SignInHost()
{
    const SettingsFile &settings = HostSettings::file();
    SignInRequest request;
    request.branch = FiliProc();
    request.user = settings.text(userKey);
    // This try does not count towards the attempts below. A refusal by the server and one over the
    // file's permissions are both shown, and then the dialog follows.
    try {
        const QString stored = settingsPassword();
        if (!request.user.isEmpty() && !stored.isEmpty()) {
            HostSession::set(SignIn(PointAtAppServer, request.user, stored));
            return true;
        }
    } catch (const HostError &error) {
        DialogService::instance().message(error.text(), MessageType::Error, MessageButton::Ok, 0);
    }
    // Running out of attempts returns false just as a cancel does, so the caller cannot tell the
    // two apart.
    for (int attempt = 0; attempt < maxSignInAttempts; ++attempt) {
        const std::optional<SignInAnswer> answer = DialogService::instance().signIn(request);
        if (!answer)
            return false;
        // Kept so that the next dialog starts with the name just typed.
        request.user = answer->user;
        try {
            HostSession::set(SignIn(PointAtAppServer, answer->user, answer->password));
            return true;
        } catch (const HostError &error) {
            DialogService::instance().message(error.text(), MessageType::Error, MessageButton::Ok, 0);
        }
    }
    return false;
}

void SignInService()
{
    const SettingsFile &settings = HostSettings::file();
    const QString user = settings.text(userKey).trimmed();
    if (user.isEmpty())
        throw HostError(
            QStringLiteral("O usuário de serviço não foi informado: inclua [AppServer] User em %1.")
                .arg(settings.path()));
    // The variable wins. The settings password, and with it the permission check, is reached only
    // when the variable is unset or empty.
    QString password = qEnvironmentVariable("XPL_SERVICE_PASSWORD");
    if (password.isEmpty())
        password = settingsPassword();
    if (password.isEmpty())
        throw HostError(
            QStringLiteral("A senha do usuário de serviço %1 não foi informada: inclua [AppServer] "
                           "Password em %2 (arquivo com permissão 600) ou passe-a na variável "
                           "XPL_SERVICE_PASSWORD.")
                .arg(user, settings.path()));
    HostSession::set(SignIn(PointAtAppServer, user, password));
}

} // namespace xpl
