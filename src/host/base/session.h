#pragma once

#include "platform/net/signin.h"

#include <QByteArray>
#include <QString>
#include <future>

namespace xpl {

// The signed-in user of this process, shared by the host and every module: the host signs in
// once at start, and every server connection sends the session's token.
class HostSession
{
public:
    static void set(const SessionTicket &ticket);
    static bool isSignedIn();
    static const SessionTicket &current(); // an empty ticket before the sign-in
    // Closes the session on the server (best effort) and forgets it.
    static void signOut();
    // The same on a thread of its own while the caller goes on: the session is forgotten here at
    // once; the future is ready when the server has answered (wait for it before the process ends).
    static std::future<void> signOutBeside();
};

// The session token for the application server's calls (empty before the sign-in); modules set
// it on their connection before each connect, with WebURL and WebPort.
QByteArray WebSession();

// Signs the host in: asks through the dialog service for user and password (showing the branch
// of the settings, starting with [AppServer] User), and asks again after a refusal, which it
// shows. When the settings file holds [AppServer] Password (and only its owner may read it) that
// password is tried first without asking. False when the user cancels.
bool SignInHost();

// Signs in the service user of scheduled runs: [AppServer] User of the settings, the password
// from XPL_SERVICE_PASSWORD or else [AppServer] Password; HostError saying what to set when
// either is missing, the file is readable by others, or the server refuses.
void SignInService();

} // namespace xpl
