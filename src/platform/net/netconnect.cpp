// Connecting to the application server: the connect check and what its failures say.
#include "platform/contract/servercalls.h"
#include "platform/core/hosterror.h"
#include "platform/core/uiwait.h"
#include "platform/net/connectprobe.h"
#include "platform/net/netrequest.h"

#include <openssl/x509.h>

namespace xpl {

// Builds a fresh transport, sends one GET through it and keeps it only when the answer is right.
// Each failure leaves as a HostError, with the connection already dropped by the first statement.
void TNetConnection::connect()
{
    // Dropped before the hook runs, so the hook can change host, port or TLS freely and a failed
    // check cannot leave an old transport in use.
    disconnect();
    if (OnBeforeConnect)
        OnBeforeConnect(*this);

    // Built after the hook because scheme and address are fixed here; the client does not follow
    // later changes of mHost or mPort. It stays local until the check has passed.
    auto transport = std::make_unique<Transport>(
        (mTls ? QStringLiteral("https://") : QStringLiteral("http://")) + address());
    httplib::Client &client = transport->client;
    if (mTls) {
        if (!mCaFile.isEmpty())
            client.set_ca_cert_path(mCaFile.toStdString());
        client.enable_server_certificate_verification(true);
    }
    // The check has its own short limit; calls then wait up to the call timeout.
    client.set_connection_timeout(mConnectTimeoutSeconds);
    // These short limits serve the check only; the read and write limits are raised again at the
    // end.
    client.set_read_timeout(mConnectTimeoutSeconds);
    client.set_write_timeout(mConnectTimeoutSeconds);
    client.set_keep_alive(true);
    // Request line, headers and body are separate writes; don't let them wait for ACKs.
    client.set_tcp_nodelay(true);

    const QString check =
        QStringLiteral("\nVerifique se o servidor de aplicação está em execução e o endereço "
                       "nas configurações.");
    // The two-argument arg() fills both places in one pass, so a percent sign followed by a digit
    // inside the cause is not taken for a placeholder.
    const auto failure = [this, &check](const QString &cause) {
        return HostError(QStringLiteral("Não foi possível conectar ao servidor de aplicação em %1: %2.")
                             .arg(address(), cause) +
                         check);
    };
    const httplib::Result result = uiWait([&] { return client.Get(calls::connectCheckPath); });
    if (!result) {
        switch (result.error()) {
        // httplib gives no errno for this error, so a second, bare connection is made to learn the
        // reason. The probe takes milliseconds: 10 seconds become 10000.
        case httplib::Error::Connection: {
            QString cause =
                uiWait([&] { return probeConnectError(mHost, mPort, mConnectTimeoutSeconds * 1000); });
            // An empty cause means the probe did get through, so there is no system error to quote
            // and the text says the connection was closed.
            if (cause.isEmpty())
                cause = QStringLiteral("a conexão foi encerrada");
            throw HostError(
                QStringLiteral("Nenhum servidor de aplicação respondeu em %1: %2.").arg(address(), cause) +
                check);
        }
        case httplib::Error::ConnectionTimeout:
            throw HostError(
                QStringLiteral("Nenhum servidor de aplicação respondeu em %1 dentro do tempo de "
                               "verificação da conexão (%2 s), [AppServer] ConnectTimeoutSeconds.")
                    .arg(address())
                    .arg(mConnectTimeoutSeconds) +
                check);
        // The TCP connection was made but no usable answer came. A server expecting TLS can look
        // like this to a plain HTTP request, so the hint about HTTPS is added only when mTls is
        // off.
        case httplib::Error::Read:
            throw HostError(
                QStringLiteral("Nenhum servidor de aplicação respondeu em %1 dentro do tempo de "
                               "verificação da conexão (%2 s), [AppServer] ConnectTimeoutSeconds%3.")
                    .arg(address())
                    .arg(mConnectTimeoutSeconds)
                    .arg(mTls ? QString()
                              : QStringLiteral("; se ele atende por HTTPS, configure [AppServer] "
                                               "CAFile ou [AppServer] Tls")) +
                check);
        case httplib::Error::SSLConnection:
            throw failure(
                QStringLiteral("a negociação TLS falhou (o servidor atende por HTTPS nesse endereço?)"));
        case httplib::Error::SSLLoadingCerts:
            throw failure(
                mCaFile.isEmpty()
                    ? QStringLiteral("não foi possível ler as autoridades certificadoras do sistema")
                    : QStringLiteral("não foi possível ler a autoridade certificadora "
                                     "[AppServer] CAFile (%1)")
                          .arg(mCaFile));
        // X509_V_OK here means the certificate chain itself was accepted, which leaves the host
        // name as the mismatch; other codes are put into words by OpenSSL.
        case httplib::Error::SSLServerVerification: {
            const long verify = client.get_openssl_verify_result();
            throw failure(
                QStringLiteral("o certificado do servidor não é confiável (%1); confira [AppServer] CAFile "
                               "e o certificado do servidor de aplicação")
                    .arg(verify != X509_V_OK ? QString::fromLatin1(X509_verify_cert_error_string(verify))
                                             : QStringLiteral("ele não foi emitido para %1").arg(mHost)));
        }
        default:
            throw failure(QString::fromStdString(httplib::to_string(result.error())));
        }
    }
    // A 503 comes with the server's own reason in its body, which is shown as the cause.
    if (result->status == 503)
        throw failure(QString::fromStdString(result->body).trimmed());
    // Both status and body are compared, since an unrelated web server at this address could also
    // answer 200.
    if (result->status != 200 || result->body != "pong")
        throw HostError(QStringLiteral("O endereço %1 não responde como servidor de aplicação (HTTP %2).")
                            .arg(address())
                            .arg(result->status) +
                        check);
    // With the defaults this goes from 10 to 600 seconds. setTimeoutSeconds() could not have done
    // it, as mTransport is still null.
    client.set_read_timeout(mTimeoutSeconds);
    client.set_write_timeout(mTimeoutSeconds);
    // Reached only when every check has passed; a throw above destroys the local transport and
    // leaves mConnected false.
    mTransport = std::move(transport);
    mConnected = true;
}

} // namespace xpl
