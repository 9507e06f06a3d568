#pragma once

#include <QString>

typedef struct ssl_ctx_st SSL_CTX;

namespace xpl {

// The server side of TLS: the certificate chain and private key of [Server] Certificate/Key,
// TLS 1.2 or later. Loaded once at start; each connection makes its session from it.
class TlsServerContext
{
public:
    // HostError naming the file, the setting and OpenSSL's reason when either cannot be used.
    TlsServerContext(const QString &certificateFile, const QString &keyFile);
    ~TlsServerContext();
    TlsServerContext(const TlsServerContext &) = delete;
    TlsServerContext &operator=(const TlsServerContext &) = delete;

    SSL_CTX *get() const { return mContext; }

private:
    SSL_CTX *mContext = nullptr;
};

} // namespace xpl
