/*
 * Turns errno values, resolver codes and ready-made system texts into Portuguese reasons that keep
 * the system's wording. The errno table is the common source: systemReason() looks a value up
 * there, translatedReason() first finds the value by its text, and resolverReason() falls back on
 * it for system errors.
 */
#include "platform/core/systemreason.h"

#include <cerrno>
#include <cstring>
#include <netdb.h>

namespace xpl {

namespace {

const char *portugueseFor(int value)
{
    switch (value) {
    case ECONNREFUSED:
        return "conexão recusada";
    case ETIMEDOUT:
        return "tempo de conexão esgotado";
    case EHOSTUNREACH:
        return "máquina inacessível";
    case ENETUNREACH:
        return "rede inacessível";
    case ENETDOWN:
        return "rede fora do ar";
    case ECONNRESET:
        return "conexão reiniciada pelo outro lado";
    case ECONNABORTED:
        return "conexão interrompida";
    case EPIPE:
        return "conexão fechada pelo outro lado";
    case EADDRNOTAVAIL:
        return "endereço não disponível nesta máquina";
    // The two share a text; the system's wording in parentheses still tells them apart.
    case EACCES:
    case EPERM:
        return "permissão negada";
    case ENOENT:
        return "arquivo ou diretório não encontrado";
    case ENOSPC:
        return "não há espaço livre no disco";
    case EDQUOT:
        return "a cota de disco do usuário acabou";
    case EFBIG:
        return "o arquivo passou do tamanho máximo permitido para arquivos neste sistema ou para este "
               "usuário";
    case EROFS:
        return "sistema de arquivos somente leitura";
    case EEXIST:
        return "o arquivo já existe";
    case ENOTDIR:
        return "não é um diretório";
    case EISDIR:
        return "é um diretório";
    case EMFILE:
    case ENFILE:
        return "arquivos abertos demais";
    case EIO:
        return "erro de entrada e saída";
    default:
        // No translation: withOriginal() then shows the system's text alone.
        return nullptr;
    }
}

QString withOriginal(const char *portuguese, const char *original)
{
    const QString system = QString::fromLocal8Bit(original);
    if (!portuguese)
        return system;
    // Both places are filled in one call, so a percent sign in the first text is not taken for the
    // second place.
    return QStringLiteral("%1 (%2)").arg(QString::fromUtf8(portuguese), system);
}

} // namespace

QString translatedReason(const QString &systemText)
{
    // Must list the same values as the switch in portugueseFor(): one added only there would not
    // be recognised from its text.
    static const int known[] = {ECONNREFUSED, ETIMEDOUT, EHOSTUNREACH,  ENETUNREACH, ENETDOWN, ECONNRESET,
                                ECONNABORTED, EPIPE,     EADDRNOTAVAIL, EACCES,      EPERM,    ENOENT,
                                ENOSPC,       EDQUOT,    EFBIG,         EROFS,       EEXIST,   ENOTDIR,
                                EISDIR,       EMFILE,    ENFILE,        EIO};
    for (int value : known) {
        // The match is on the exact text, so it works only if that text was made in the language
        // strerror() uses now.
        if (systemText == QString::fromLocal8Bit(std::strerror(value)))
            return systemReason(value);
    }
    return systemText;
}

QString systemReason(int errnoValue)
{
    return withOriginal(portugueseFor(errnoValue), std::strerror(errnoValue));
}

QString resolverReason(int gaiCode)
{
    const char *portuguese = nullptr;
    switch (gaiCode) {
    case EAI_NONAME:
        portuguese = "nome de máquina desconhecido";
        break;
    case EAI_AGAIN:
        portuguese = "falha temporária na resolução do nome";
        break;
    case EAI_FAIL:
        portuguese = "falha na resolução do nome";
        break;
    case EAI_SYSTEM:
        // The code itself says nothing here; the reason is in errno, so nothing that changes errno
        // may run between getaddrinfo() and this call.
        return systemReason(errno);
    default:
        break;
    }
    return withOriginal(portuguese, ::gai_strerror(gaiCode));
}

} // namespace xpl
