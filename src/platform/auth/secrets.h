#pragma once

#include <QByteArray>
#include <QString>
#include <cstdint>

// Password hashes and random secrets, all made by libsodium.
namespace xpl::secrets {

// An Argon2id hash of the password in libsodium's self-describing text form (salt and costs
// included); HostError when the library cannot make it (out of memory).
QByteArray hashPassword(const QString &password);
// True when the password matches a hash made by hashPassword; false for any malformed hash.
bool verifyPassword(const QByteArray &hash, const QString &password);
// Argon2id runs of this process so far (hashPassword and the checks of verifyPassword): each costs
// the full time and memory of the costs, so a server counts them for its metrics.
std::uint64_t argon2Runs();

// A session token: 32 random bytes as unpadded URL-safe base64 (43 characters).
QByteArray newToken();
// The form a token is kept in: its BLAKE2b-256 digest as 64 hex digits. A stored digest does not
// let anyone who reads it pose as the session.
QByteArray tokenDigest(const QByteArray &token);

// length random characters of [A-Za-z0-9] (5.95 bits each).
QString randomKey(int length);

// A password for a generated account: 24 random characters of [A-Za-z0-9] (142 bits).
QString newPassword();

} // namespace xpl::secrets
