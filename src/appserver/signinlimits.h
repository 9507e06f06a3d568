#pragma once

#include <QSqlDatabase>
#include <QString>

namespace xpl {

// Failed sign-ins, counted per account (from any address) and per address (for any account) in
// the table FALHAENTRADA, so every application server on the database shares the counts and a
// balancer's round robin does not multiply them. The limits are checked when a password check's
// turn comes (at most two run at once per server), so attempts sent together are held to the
// failures recorded before them; a good sign-in removes only the rows of its own account at its
// own address. Rows older than an hour are pruned.
//
// After a few failures each further attempt must wait, doubling with every failure: an account up
// to 15 minutes, an address up to a minute. The wait is bounded, and an administrator clears an
// account's failures with "xplmakedb --user <login> --unlock".

// HostError saying how long to wait when the account or the address must still wait (the attempt
// is then not counted). DatabaseFailure.
void requireSignInAllowed(const QSqlDatabase &db, const QString &login, const QString &address);
// The password was wrong: one more failure of login from address.
void signInFailed(const QSqlDatabase &db, const QString &login, const QString &address);
// The password was right: the failures of login at address are forgotten, no one else's.
void signInSucceeded(const QSqlDatabase &db, const QString &login, const QString &address);

// The table's name, for the checks at start and for xplmakedb.
inline constexpr char signInFailureTable[] = "FALHAENTRADA";

} // namespace xpl
