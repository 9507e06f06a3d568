/*
 * Builds the OpenSSL server context from a PEM certificate chain file and a private key file,
 * refusing versions below TLS 1.2. The constructor either finishes with a matching pair loaded or
 * throws HostError with OpenSSL's reason, so an object that exists holds a usable context. That
 * context is freed by the destructor, or by the constructor's own failure path.
 */
#include "appserver/tlscontext.h"

#include "platform/core/hosterror.h"

#include <openssl/err.h>
#include <openssl/ssl.h>

namespace xpl {

namespace {

QString opensslReason()
{
    // Takes the oldest entry of this thread's error queue, then empties the rest so that a later
    // failure does not report a leftover reason.
    const unsigned long code = ERR_get_error();
    ERR_clear_error();
    if (code == 0)
        return QStringLiteral("motivo desconhecido");
    char text[256] = {};
    ERR_error_string_n(code, text, sizeof(text));
    return QString::fromLatin1(text);
}

} // namespace

TlsServerContext::TlsServerContext(const QString &certificateFile, const QString &keyFile)
{
    mContext = SSL_CTX_new(TLS_server_method());
    if (!mContext)
        throw HostError(QStringLiteral("Não foi possível iniciar o TLS: %1").arg(opensslReason()));
    SSL_CTX_set_min_proto_version(mContext, TLS1_2_VERSION);
    // A write retried after WANT_WRITE may come from the same bytes at another address.
    SSL_CTX_set_mode(mContext, SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
    // A constructor that throws never reaches its destructor, so the context must be freed here.
    // The lambda only builds the error; each caller throws it.
    const auto fail = [this](const QString &what) {
        const QString reason = opensslReason();
        SSL_CTX_free(mContext);
        mContext = nullptr;
        return HostError(QStringLiteral("%1: %2.\nVerifique [Server] Certificate e [Server] Key na "
                                        "configuração do servidor de aplicação.")
                             .arg(what, reason));
    };
    if (SSL_CTX_use_certificate_chain_file(mContext, certificateFile.toLocal8Bit().constData()) != 1)
        throw fail(QStringLiteral("Não foi possível ler o certificado [Server] Certificate (%1)")
                       .arg(certificateFile));
    if (SSL_CTX_use_PrivateKey_file(mContext, keyFile.toLocal8Bit().constData(), SSL_FILETYPE_PEM) != 1)
        throw fail(QStringLiteral("Não foi possível ler a chave privada [Server] Key (%1)").arg(keyFile));
    if (SSL_CTX_check_private_key(mContext) != 1)
        throw fail(QStringLiteral("A chave [Server] Key (%1) não corresponde ao certificado %2")
                       .arg(keyFile, certificateFile));
}

TlsServerContext::~TlsServerContext()
{
    if (mContext)
        SSL_CTX_free(mContext);
}

} // namespace xpl
