#pragma once

#include "appserver/remotemodule.h"

#include <QSqlDatabase>

namespace xpl {

// The session module (calls::sessionModule): Entrar (sign-in, open to anyone) and Sair (sign-out).
// Sessions live in the company database (table SESSAO, under the digest of their token), so every
// application server on the same database accepts them. Failed sign-ins from one address make
// the next attempt wait, growing with each failure. Every sign-in costs one Argon2id run: the
// stand-in hash that unknown users are checked against is made once, beside the server's start.
class RdmSessao final : public RemoteModule
{
public:
    // Starts making the stand-in hash (once per process) on a thread of its own.
    RdmSessao();
};

// Checks at start that the database holds the tables of users, sessions and packages; HostError
// naming the missing one and how to create it.
void requireAccessTables(const AppServerSettings &settings);

// The signed-in user of a session token; HostError with the refusal (no token, unknown or expired
// session, no export right when exportRight is asked for) naming the method; DatabaseFailure.
SignedInUser authorize(const QSqlDatabase &db, const QByteArray &token, const QString &method,
                       bool exportRight);

} // namespace xpl
