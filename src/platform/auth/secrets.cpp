/*
 * Hashes and checks passwords, draws random tokens and keys, and digests tokens, all through
 * libsodium. Every function that calls the library goes through ready() first, so callers need no
 * start-up step and a failed start reaches them as HostError. Both password functions count the
 * run and wipe their UTF-8 copy before they act on the outcome.
 */
#include "platform/auth/secrets.h"

#include "platform/core/hosterror.h"

#include <atomic>
#include <sodium.h>

namespace xpl::secrets {

namespace {

// sodium_init() is safe to call again and from several threads.
void ready()
{
    if (sodium_init() < 0)
        throw HostError(QStringLiteral("A biblioteca de criptografia (libsodium) não pôde ser iniciada."));
}

// Interactive costs: about 0.1 s and 64 MiB per hash, the library's choice for sign-ins.
constexpr unsigned long long opsLimit = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t memLimit = crypto_pwhash_MEMLIMIT_INTERACTIVE;

std::atomic<std::uint64_t> runs = 0;

} // namespace

std::uint64_t argon2Runs()
{
    return runs.load();
}

QByteArray hashPassword(const QString &password)
{
    ready();
    QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    ++runs;
    const int rc = crypto_pwhash_str(out, utf8.constData(), size_t(utf8.size()), opsLimit, memLimit);
    // Wiped before rc is looked at, so the throw below cannot leave the plain copy behind in freed
    // memory.
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (rc != 0)
        throw HostError(QStringLiteral("Não foi possível calcular o hash da senha (memória insuficiente)."));
    return QByteArray(out);
}

bool verifyPassword(const QByteArray &hash, const QString &password)
{
    ready();
    // crypto_pwhash_STRBYTES includes the closing zero byte, so a hash of that size or longer
    // cannot come from hashPassword; it is refused without an Argon2 run and without being
    // counted.
    if (hash.isEmpty() || hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    QByteArray utf8 = password.toUtf8();
    const QByteArray terminated = hash + '\0';
    ++runs;
    const bool ok =
        crypto_pwhash_str_verify(terminated.constData(), utf8.constData(), size_t(utf8.size())) == 0;
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return ok;
}

QByteArray newToken()
{
    ready();
    unsigned char bytes[32];
    randombytes_buf(bytes, sizeof(bytes));
    // 256 bits at 6 bits a character need 43 characters; the macro adds one for the closing zero,
    // by which QByteArray(text) finds the end.
    char text[sodium_base64_ENCODED_LEN(sizeof(bytes), sodium_base64_VARIANT_URLSAFE_NO_PADDING)];
    sodium_bin2base64(text, sizeof(text), bytes, sizeof(bytes), sodium_base64_VARIANT_URLSAFE_NO_PADDING);
    sodium_memzero(bytes, sizeof(bytes));
    return QByteArray(text);
}

QByteArray tokenDigest(const QByteArray &token)
{
    ready();
    unsigned char digest[crypto_generichash_BYTES];
    // No key is passed, so the same token gives the same digest in every process.
    crypto_generichash(digest, sizeof(digest), reinterpret_cast<const unsigned char *>(token.constData()),
                       size_t(token.size()), nullptr, 0);
    // The digest may contain zero bytes, so its length is given explicitly.
    return QByteArray(reinterpret_cast<const char *>(digest), sizeof(digest)).toHex();
}

QString randomKey(int length)
{
    ready();
    static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    QString key;
    key.reserve(length);
    // The - 1 leaves out the literal's closing zero, so 62 characters can be drawn;
    // randombytes_uniform avoids the bias of a plain remainder.
    for (int i = 0; i < length; ++i)
        key.append(QLatin1Char(alphabet[randombytes_uniform(sizeof(alphabet) - 1)]));
    return key;
}

QString newPassword()
{
    return randomKey(24);
}

} // namespace xpl::secrets
