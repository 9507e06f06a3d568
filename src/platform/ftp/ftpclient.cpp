#include "platform/ftp/ftpclient.h"

#include "platform/core/hosterror.h"
#include "platform/core/systemreason.h"
#include "platform/core/uiwait.h"

#include <QDir>
#include <QFileInfo>
#include <QSaveFile>

#include <algorithm>
#include <arpa/inet.h>
#include <curl/curl.h>
#include <limits>

namespace xpl {

namespace {

struct CurlEasyDeleter
{
    void operator()(CURL *curl) const { curl_easy_cleanup(curl); }
};
struct CurlUrlDeleter
{
    void operator()(CURLU *url) const { curl_url_cleanup(url); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlUrl = std::unique_ptr<CURLU, CurlUrlDeleter>;

// libcurl wants one global initialisation per process before any handle exists.
void ensureCurlGlobal()
{
    static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (code != CURLE_OK) {
        throw HostError(QStringLiteral("Não foi possível iniciar a biblioteca de transferência FTP: %1")
                            .arg(QString::fromUtf8(curl_easy_strerror(code))));
    }
}

bool isIpv6Literal(const QString &text)
{
    in6_addr address{};
    return inet_pton(AF_INET6, text.toLatin1().constData(), &address) == 1;
}

bool isHostName(const QString &text)
{
    if (text.isEmpty() || text.size() > 253)
        return false;
    for (const QChar c : text) {
        const bool ok = (c >= QLatin1Char('a') && c <= QLatin1Char('z')) ||
                        (c >= QLatin1Char('A') && c <= QLatin1Char('Z')) ||
                        (c >= QLatin1Char('0') && c <= QLatin1Char('9')) || c == QLatin1Char('-') ||
                        c == QLatin1Char('.') || c == QLatin1Char('_');
        if (!ok)
            return false;
    }
    return true;
}

HostError badAddress(const QString &address, const QString &why)
{
    return HostError(QStringLiteral("Endereço do servidor FTP inválido \"%1\": %2. Use \"servidor\", "
                                    "\"servidor:porta\" ou \"[endereço IPv6]:porta\".")
                         .arg(address, why));
}

int parsePort(const QString &address, const QString &text)
{
    bool ok = false;
    const int port = text.toInt(&ok);
    const bool digitsOnly =
        !text.isEmpty() && std::all_of(text.begin(), text.end(), [](QChar c) { return c.isDigit(); });
    if (!ok || !digitsOnly || port < 1 || port > 65535)
        throw badAddress(address, QStringLiteral("a porta \"%1\" não é um número de 1 a 65535").arg(text));
    return port;
}

// Where libcurl's write callback puts the bytes of one download.
struct Download
{
    QSaveFile *file = nullptr;
    qint64 limit = 0; // 0: none
    qint64 written = 0;
    bool writeFailed = false;
    bool tooLarge = false; // more than the limit
};

size_t writeToFile(char *data, size_t size, size_t count, void *userData)
{
    auto *download = static_cast<Download *>(userData);
    const qint64 bytes = static_cast<qint64>(size * count);
    // Checked before writing, so a server that sends without end fills no disk. (libcurl itself
    // stops reading at the size the server announced.)
    if (download->limit > 0 && download->written + bytes > download->limit) {
        download->tooLarge = true;
        return 0; // makes libcurl stop with CURLE_WRITE_ERROR
    }
    if (download->file == nullptr || download->file->write(data, bytes) != bytes) {
        download->writeFailed = true;
        return 0;
    }
    download->written += bytes;
    return size * count;
}

// How one download ended, as the thread that made it hands it back.
struct Transfer
{
    enum class Outcome
    {
        Saved,      // the whole file replaced the target
        NotCreated, // the temporary file could not be made
        NotWritten, // writing or replacing the target failed
        TooLarge,   // beyond the size limit
        Failed,     // libcurl's failure (code)
        Short,      // fewer bytes than the server announced
    };
    Outcome outcome = Outcome::Saved;
    CURLcode code = CURLE_OK;
    curl_off_t announced = -1;
    qint64 written = 0;
    QString fileError; // the file's reason for NotCreated and NotWritten
};

// Runs the prepared download on curl into path. The file belongs to the thread that runs this:
// it is made, written, and committed (or dropped, leaving the target as it was) here, and only
// the outcome goes back.
Transfer transferInto(CURL *curl, const QString &path, qint64 limit)
{
    Transfer result;
    // The bytes go to a temporary file next to the target, renamed only once complete.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        result.outcome = Transfer::Outcome::NotCreated;
        result.fileError = file.errorString();
        return result;
    }
    Download sink;
    sink.file = &file;
    sink.limit = limit;
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    result.code = curl_easy_perform(curl);
    curl_easy_getinfo(curl, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &result.announced);
    curl_easy_setopt(curl, CURLOPT_WRITEDATA, nullptr);
    result.written = sink.written;
    if (result.code != CURLE_OK) {
        if (sink.writeFailed) {
            result.outcome = Transfer::Outcome::NotWritten;
            result.fileError = file.errorString();
        } else if (sink.tooLarge || result.code == CURLE_FILESIZE_EXCEEDED) {
            result.outcome = Transfer::Outcome::TooLarge;
        } else {
            result.outcome = Transfer::Outcome::Failed;
        }
        file.cancelWriting();
        return result;
    }
    if (result.announced >= 0 && result.announced != sink.written) {
        result.outcome = Transfer::Outcome::Short;
        file.cancelWriting();
        return result;
    }
    if (!file.commit()) {
        result.outcome = Transfer::Outcome::NotWritten;
        result.fileError = file.errorString();
    }
    return result;
}

// Hint for the user after libcurl's own text, by the kind of failure.
// libcurl's reason in Portuguese, its own text after it for a technician.
QString curlReason(CURLcode code)
{
    const char *portuguese = nullptr;
    switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
        portuguese = "nome do servidor desconhecido";
        break;
    case CURLE_COULDNT_CONNECT:
        portuguese = "não foi possível conectar";
        break;
    case CURLE_LOGIN_DENIED:
        portuguese = "usuário ou senha recusados";
        break;
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
        portuguese = "arquivo não encontrado no servidor";
        break;
    case CURLE_REMOTE_ACCESS_DENIED:
        portuguese = "acesso negado pelo servidor";
        break;
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
        portuguese = "o servidor não abriu a conexão de dados";
        break;
    case CURLE_OPERATION_TIMEDOUT:
        portuguese = "tempo esgotado";
        break;
    case CURLE_PARTIAL_FILE:
        portuguese = "transferência incompleta";
        break;
    case CURLE_RECV_ERROR:
        portuguese = "falha ao receber dados";
        break;
    case CURLE_SEND_ERROR:
        portuguese = "falha ao enviar dados";
        break;
    case CURLE_GOT_NOTHING:
        portuguese = "o servidor não enviou nada";
        break;
    case CURLE_WRITE_ERROR:
        portuguese = "falha ao gravar os dados recebidos";
        break;
    case CURLE_WEIRD_SERVER_REPLY:
        portuguese = "resposta inesperada do servidor";
        break;
    default:
        break;
    }
    const QString original = QString::fromUtf8(curl_easy_strerror(code));
    return portuguese ? QStringLiteral("%1 (%2)").arg(QString::fromUtf8(portuguese), original) : original;
}

// What the server's last reply tells beyond libcurl's code: libcurl reports a 421 greeting
// ("service not available") as a time-out, and a server that takes logins only under TLS
// refuses a clear-text USER, which libcurl reports as a refused login.
enum class ReplyCause
{
    None,
    ServiceUnavailable,
    TlsRequired,
};

ReplyCause causeFromReply(CURLcode code, const QString &reply, bool tls)
{
    if (reply.startsWith(QLatin1String("421")))
        return ReplyCause::ServiceUnavailable;
    if (code == CURLE_LOGIN_DENIED && !tls &&
        (reply.startsWith(QLatin1String("534")) ||
         reply.contains(QLatin1String("TLS"), Qt::CaseInsensitive) ||
         reply.contains(QLatin1String("SSL"), Qt::CaseInsensitive) ||
         reply.contains(QLatin1String("encrypt"), Qt::CaseInsensitive)))
        return ReplyCause::TlsRequired;
    return ReplyCause::None;
}

QString hintFor(CURLcode code)
{
    switch (code) {
    case CURLE_LOGIN_DENIED:
        return QStringLiteral("Verifique o usuário e a senha do FTP.");
    case CURLE_REMOTE_FILE_NOT_FOUND:
    case CURLE_FTP_COULDNT_RETR_FILE:
    case CURLE_REMOTE_ACCESS_DENIED:
        return QStringLiteral("Verifique se o arquivo existe no servidor e se o usuário pode lê-lo.");
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_CONNECT:
        return QStringLiteral("Verifique o endereço do servidor FTP e se o serviço está no ar.");
    case CURLE_FTP_ACCEPT_FAILED:
    case CURLE_FTP_ACCEPT_TIMEOUT:
    case CURLE_FTP_PORT_FAILED:
        return QStringLiteral("O servidor não abriu a conexão de dados (modo ativo): verifique o firewall "
                              "entre esta máquina e o servidor.");
    case CURLE_OPERATION_TIMEDOUT:
        return QStringLiteral("O servidor parou de responder: verifique a rede e tente de novo.");
    case CURLE_USE_SSL_FAILED:
        return QStringLiteral("O servidor FTP não aceitou TLS (AUTH TLS): habilite FTPS no servidor ou "
                              "desligue o TLS do lado do cliente.");
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CACERT_BADFILE:
        return QStringLiteral("O certificado do servidor FTP não foi aceito: verifique o nome do servidor "
                              "e os certificados confiáveis configurados.");
    case CURLE_SSL_CONNECT_ERROR:
        return QStringLiteral("A negociação TLS com o servidor FTP falhou: verifique se o servidor usa FTPS "
                              "explícito.");
    case CURLE_PARTIAL_FILE:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
        return QStringLiteral("A transferência foi interrompida: tente de novo.");
    default:
        return {};
    }
}

} // namespace

FtpHostAddress parseFtpHost(const QString &address)
{
    const QString text = address.trimmed();
    if (text.isEmpty())
        throw badAddress(address, QStringLiteral("o endereço está vazio"));

    if (text.contains(QLatin1Char('@'))) {
        // "user:password@host" typed in the address: say so without repeating the text.
        throw HostError(QStringLiteral("Endereço do servidor FTP inválido: informe só o servidor e a porta; "
                                       "usuário e senha vão nos campos próprios."));
    }

    FtpHostAddress result;
    if (text.startsWith(QLatin1Char('['))) {
        const qsizetype close = text.indexOf(QLatin1Char(']'));
        if (close < 0)
            throw badAddress(address, QStringLiteral("falta o \"]\" do endereço IPv6"));
        result.host = text.mid(1, close - 1);
        result.ipv6 = true;
        if (!isIpv6Literal(result.host))
            throw badAddress(address, QStringLiteral("\"%1\" não é um endereço IPv6").arg(result.host));
        const QString rest = text.mid(close + 1);
        if (!rest.isEmpty()) {
            if (!rest.startsWith(QLatin1Char(':')))
                throw badAddress(address, QStringLiteral("depois do \"]\" só pode vir \":porta\""));
            result.port = parsePort(address, rest.mid(1));
        }
        return result;
    }

    const qsizetype colons = text.count(QLatin1Char(':'));
    if (colons > 1) {
        // An IPv6 literal without brackets cannot carry a port.
        if (!isIpv6Literal(text))
            throw badAddress(address, QStringLiteral("use colchetes num endereço IPv6 com porta"));
        result.host = text;
        result.ipv6 = true;
        return result;
    }
    result.host = colons == 1 ? text.section(QLatin1Char(':'), 0, 0) : text;
    if (!isHostName(result.host))
        throw badAddress(address, QStringLiteral("\"%1\" não é um nome de servidor").arg(result.host));
    if (colons == 1)
        result.port = parsePort(address, text.section(QLatin1Char(':'), 1));
    return result;
}

// One libcurl handle: its connection cache keeps the logged-in control connection between requests.
struct FtpClient::Session
{
    CurlEasy easy;
    FtpHostAddress address;
    QByteArray pendingReply; // reply text not yet split into lines
    QString lastReply;

    static int collectReplies(CURL *, curl_infotype type, char *data, size_t size, void *userData)
    {
        // Only what the server sent on the control connection; commands we sent (PASS) are ignored.
        if (type != CURLINFO_HEADER_IN)
            return 0;
        auto *session = static_cast<Session *>(userData);
        session->pendingReply.append(data, static_cast<qsizetype>(size));
        qsizetype end;
        while ((end = session->pendingReply.indexOf('\n')) >= 0) {
            const QString line = QString::fromUtf8(session->pendingReply.left(end)).trimmed();
            session->pendingReply.remove(0, end + 1);
            if (!line.isEmpty())
                session->lastReply = line;
        }
        return 0;
    }
};

FtpClient::FtpClient() = default;

FtpClient::~FtpClient() = default;

void FtpClient::setHost(const QString &address)
{
    if (address != mHostText)
        disconnect();
    mHostText = address;
}

void FtpClient::setUserId(const QString &user)
{
    if (user != mUser)
        disconnect();
    mUser = user;
}

void FtpClient::setPassword(const QString &password)
{
    if (password != mPassword)
        disconnect();
    mPassword = password;
}

void FtpClient::setTimeouts(const FtpTimeouts &t)
{
    mTimeouts = t;
}

void FtpClient::setDeadline(const QDeadlineTimer &deadline)
{
    mDeadline = deadline;
}

void FtpClient::setSizeLimit(qint64 maxBytes)
{
    mSizeLimit = std::max<qint64>(0, maxBytes);
}

void FtpClient::setSecurity(const FtpSecurity &security)
{
    if (security.tls != mSecurity.tls || security.caFile != mSecurity.caFile)
        disconnect();
    mSecurity = security;
}

void FtpClient::setBinaryMode()
{
    // Every transfer already goes as TYPE I (CURLOPT_TRANSFERTEXT 0).
}

bool FtpClient::connected() const
{
    return mConnected;
}

void FtpClient::disconnect()
{
    mSession.reset();
    mConnected = false;
}

int FtpClient::lastCurlCode() const
{
    return mLastCurlCode;
}

QString FtpClient::lastServerReply() const
{
    return mLastReply;
}

namespace {

// Sets the request's options; the credentials go only through USERNAME/PASSWORD, never the URL.
void configure(CURL *curl, const FtpHostAddress &address, CURLU *url, const QByteArray &user,
               const QByteArray &password, const FtpTimeouts &t, const FtpSecurity &security,
               const QByteArray &caFile)
{
    curl_easy_setopt(curl, CURLOPT_CURLU, url);
    curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "ftp");
    curl_easy_setopt(curl, CURLOPT_USERNAME, user.constData());
    curl_easy_setopt(curl, CURLOPT_PASSWORD, password.constData());
    curl_easy_setopt(curl, CURLOPT_PROXY, "");
    curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    if (security.tls) {
        // Passive mode under TLS: firewalls cannot follow an encrypted PORT, and this libcurl never
        // starts TLS on a data connection the server opened.
        curl_easy_setopt(curl, CURLOPT_FTPPORT, nullptr);
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 1L);
        curl_easy_setopt(curl, CURLOPT_FTP_SKIP_PASV_IP, 1L);
    } else {
        // Active mode on the control connection's own address; plain PORT on IPv4, EPRT where needed.
        curl_easy_setopt(curl, CURLOPT_FTPPORT, "-");
        curl_easy_setopt(curl, CURLOPT_FTP_USE_EPSV, 0L);
    }
    curl_easy_setopt(curl, CURLOPT_FTP_USE_EPRT, address.ipv6 ? 1L : 0L);
    curl_easy_setopt(curl, CURLOPT_TRANSFERTEXT, 0L);
    curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(t.connectSeconds));
    curl_easy_setopt(curl, CURLOPT_ACCEPTTIMEOUT_MS, static_cast<long>(t.acceptSeconds) * 1000L);
    curl_easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, static_cast<long>(t.responseSeconds));
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(t.stallSeconds));
    // Explicit TLS on both connections, the server's certificate and name verified; never a fallback
    // to clear text.
    curl_easy_setopt(curl, CURLOPT_USE_SSL,
                     security.tls ? static_cast<long>(CURLUSESSL_ALL) : static_cast<long>(CURLUSESSL_NONE));
    curl_easy_setopt(curl, CURLOPT_FTPSSLAUTH, static_cast<long>(CURLFTPAUTH_TLS));
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!caFile.isEmpty())
        curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.constData());
}

// Milliseconds left before the deadline (0: none set); HostError when it has passed.
long remainingMs(const QDeadlineTimer &deadline, const QString &context)
{
    if (deadline.isForever())
        return 0;
    const qint64 left = deadline.remainingTime();
    if (left <= 0)
        throw HostError(
            QStringLiteral("%1: o tempo limite da tentativa acabou. Tente de novo.").arg(context));
    return static_cast<long>(std::min<qint64>(left, std::numeric_limits<long>::max()));
}

CurlUrl buildUrl(const FtpHostAddress &address, const QString &remotePath)
{
    CurlUrl url(curl_url());
    if (!url)
        throw HostError(QStringLiteral("Memória insuficiente para preparar a transferência FTP."));
    const QByteArray host = address.ipv6 ? '[' + address.host.toUtf8() + ']' : address.host.toUtf8();
    // "/" + relative path is the login folder; "/" + "/abs" makes libcurl change to "/" first.
    const QByteArray path = '/' + remotePath.toUtf8();
    CURLUcode rc = curl_url_set(url.get(), CURLUPART_SCHEME, "ftp", 0);
    if (rc == CURLUE_OK)
        rc = curl_url_set(url.get(), CURLUPART_HOST, host.constData(), 0);
    if (rc == CURLUE_OK)
        rc = curl_url_set(url.get(), CURLUPART_PORT, QByteArray::number(address.port).constData(), 0);
    if (rc == CURLUE_OK)
        rc = curl_url_set(url.get(), CURLUPART_PATH, path.constData(), CURLU_URLENCODE);
    if (rc != CURLUE_OK) {
        throw HostError(QStringLiteral("Não foi possível montar o endereço FTP de \"%1\" em %2: %3")
                            .arg(remotePath, address.host, QString::fromUtf8(curl_url_strerror(rc))));
    }
    return url;
}

} // namespace

void FtpClient::connect()
{
    openSession(QStringLiteral("Não foi possível conectar ao servidor FTP %1").arg(mHostText.trimmed()));
}

void FtpClient::openSession(const QString &context)
{
    disconnect();
    ensureCurlGlobal();
    const FtpHostAddress address = parseFtpHost(mHostText);
    auto session = std::make_unique<Session>();
    session->easy.reset(curl_easy_init());
    session->address = address;
    if (!session->easy)
        throw HostError(QStringLiteral("Memória insuficiente para abrir a conexão FTP."));
    mSession = std::move(session);

    CURL *curl = mSession->easy.get();
    const CurlUrl url = buildUrl(address, QString());
    const QByteArray user = mUser.toUtf8();
    const QByteArray password = mPassword.toUtf8();
    const QByteArray caFile = QFile::encodeName(mSecurity.caFile);
    configure(curl, address, url.get(), user, password, mTimeouts, mSecurity, caFile);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remainingMs(mDeadline, context));
    curl_easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &Session::collectReplies);
    curl_easy_setopt(curl, CURLOPT_DEBUGDATA, mSession.get());
    curl_easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    // No body on the login folder: connect, log in, PWD and keep the connection open.
    curl_easy_setopt(curl, CURLOPT_NOBODY, 1L);

    mSession->lastReply.clear();
    const CURLcode code = uiWait([curl] { return curl_easy_perform(curl); });
    mLastCurlCode = code;
    mLastReply = mSession->lastReply;
    // The URL handle dies with this call; a stale pointer must not stay in the easy handle.
    curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);
    if (code != CURLE_OK) {
        const QString message = deadlineText(context, code);
        disconnect();
        throw HostError(message);
    }
    mConnected = true;
}

void FtpClient::download(const QString &remotePath, const QString &localPath)
{
    const QString context =
        QStringLiteral("Falha na transferência FTP de %1 em %2").arg(remotePath, mHostText.trimmed());
    if (!mSession)
        openSession(context);
    const QFileInfo target(localPath);
    if (!QDir().mkpath(target.absolutePath())) {
        disconnect();
        throw HostError(QStringLiteral("%1: não foi possível criar a pasta %2.")
                            .arg(context, QDir::toNativeSeparators(target.absolutePath())));
    }
    CURL *curl = mSession->easy.get();
    const CurlUrl url = buildUrl(mSession->address, remotePath);
    const QByteArray user = mUser.toUtf8();
    const QByteArray password = mPassword.toUtf8();
    const QByteArray caFile = QFile::encodeName(mSecurity.caFile);
    configure(curl, mSession->address, url.get(), user, password, mTimeouts, mSecurity, caFile);
    curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, remainingMs(mDeadline, context));
    // Refused before the transfer when the server's SIZE reply is already beyond the limit.
    curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(mSizeLimit));
    curl_easy_setopt(curl, CURLOPT_NOBODY, 0L);
    curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &writeToFile);

    mSession->lastReply.clear();
    const Transfer transfer = uiWait([curl, path = target.absoluteFilePath(), limit = mSizeLimit] {
        return transferInto(curl, path, limit);
    });
    mLastCurlCode = transfer.code;
    mLastReply = mSession->lastReply;
    curl_easy_setopt(curl, CURLOPT_CURLU, nullptr);

    const auto fileFailure = [&](const QString &what) {
        return QStringLiteral("%1: não foi possível %2 o arquivo %3: %4")
            .arg(context, what, QDir::toNativeSeparators(localPath), translatedReason(transfer.fileError));
    };
    QString message;
    switch (transfer.outcome) {
    case Transfer::Outcome::Saved:
        break;
    case Transfer::Outcome::NotCreated:
        message = fileFailure(QStringLiteral("criar"));
        break;
    case Transfer::Outcome::NotWritten:
        message = fileFailure(QStringLiteral("gravar"));
        break;
    case Transfer::Outcome::TooLarge:
        message = QStringLiteral("%1: o arquivo passa do limite de %2 bytes; a transferência foi "
                                 "interrompida. Verifique o pacote no servidor ou o limite configurado.")
                      .arg(context)
                      .arg(mSizeLimit);
        break;
    case Transfer::Outcome::Failed:
        message = deadlineText(context, transfer.code);
        break;
    case Transfer::Outcome::Short:
        // A transfer libcurl calls good must still have brought every byte the server announced.
        message = QStringLiteral("%1: o servidor anunciou %2 bytes e chegaram %3. Tente de novo.")
                      .arg(context)
                      .arg(static_cast<qint64>(transfer.announced))
                      .arg(transfer.written);
        break;
    }
    if (!message.isEmpty()) {
        disconnect();
        throw HostError(message);
    }
    const qint64 expected = transfer.written;
    const QFileInfo written(target.absoluteFilePath());
    if (!written.isFile() || written.size() != expected) {
        disconnect();
        throw HostError(QStringLiteral("%1: o arquivo %2 não ficou completo no disco.")
                            .arg(context, QDir::toNativeSeparators(localPath)));
    }
    mConnected = true;
}

QString FtpClient::deadlineText(const QString &context, int code) const
{
    // libcurl reports the overall limit like any other time-out; the deadline says which it was.
    if (code == CURLE_OPERATION_TIMEDOUT && !mDeadline.isForever() && mDeadline.hasExpired())
        return QStringLiteral("%1: o tempo limite da tentativa acabou antes do fim da transferência. "
                              "Verifique a rede e o servidor e tente de novo.")
            .arg(context);
    return failureText(context, code);
}

QString FtpClient::failureText(const QString &context, int code) const
{
    // libcurl's error buffer can hold an unrelated text in active mode; the code and the server's
    // own reply say what happened.
    const ReplyCause cause = causeFromReply(static_cast<CURLcode>(code), mLastReply, mSecurity.tls);
    QString reason;
    QString hint;
    switch (cause) {
    case ReplyCause::ServiceUnavailable:
        reason = QStringLiteral("o servidor recusou a conexão (serviço indisponível)");
        hint = QStringLiteral("O servidor FTP não está aceitando conexões agora (conexões demais ou serviço "
                              "em manutenção): tente de novo mais tarde ou verifique o limite de conexões do "
                              "servidor.");
        break;
    case ReplyCause::TlsRequired:
        reason = QStringLiteral("o servidor exige TLS");
        hint = QStringLiteral("O servidor FTP só aceita conexões com TLS (FTPS): ligue o TLS no cliente "
                              "(Transfer/FtpTls=1) ou no acesso FTP do servidor de aplicação ([Packages] "
                              "FtpTls=1).");
        break;
    case ReplyCause::None:
        reason = curlReason(static_cast<CURLcode>(code));
        hint = hintFor(static_cast<CURLcode>(code));
        break;
    }
    QString text = QStringLiteral("%1: %2 (código %3)").arg(context, reason).arg(code);
    QString reply = mLastReply;
    if (!mPassword.isEmpty())
        reply.replace(mPassword, QStringLiteral("******"));
    if (!reply.isEmpty())
        text += QStringLiteral("; resposta do servidor: %1").arg(reply);
    if (!text.endsWith(QLatin1Char('.')))
        text += QLatin1Char('.');
    if (!hint.isEmpty())
        text += QLatin1Char(' ') + hint;
    return text;
}

} // namespace xpl
