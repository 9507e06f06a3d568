#pragma once

#include "platform/net/wireprotocol.h"

#include <QList>
#include <QString>
#include <span>

// The calls of the application server, written once for both sides: the server registers its
// methods from this table and every client call names its entry here (platform/net/servercall.h
// checks the arguments against it). The wire format is in platform/net/protocol.md.
namespace xpl::calls {

// One parameter of a call: its kind on the wire and whether the caller passes it by reference
// (the server's value after the call comes back into the caller's text).
struct Param
{
    wire::ArgKind kind = wire::ArgKind::String;
    bool byRef = false;
};

// One method of a remote module.
struct Call
{
    const char *module;
    const char *method;
    std::span<const Param> params;

    QString moduleName() const { return QLatin1String(module); }
    QString name() const { return QLatin1String(method); }
    // The kinds of the parameters, in order, as the server checks them.
    QList<wire::ArgKind> argKinds() const;
};

// The modules.
inline constexpr char exportModule[] = "Xpl04810.rdmExportaListaPr";
inline constexpr char sessionModule[] = "Xpl.rdmSessao";

namespace detail {
inline constexpr Param text{wire::ArgKind::String, false};
inline constexpr Param textRef{wire::ArgKind::String, true};
inline constexpr Param date{wire::ArgKind::Date, false};

inline constexpr Param screenCode[] = {text};
inline constexpr Param setDiretorio[] = {text, text};
inline constexpr Param getPesqLista[] = {textRef, textRef, date, date, textRef, textRef};
inline constexpr Param getListaPreco[] = {textRef, text, date, date, text, textRef, textRef};
inline constexpr Param preparaExporListPrGR[] = {text, text, date, date, text, textRef, textRef, textRef};
inline constexpr Param package[] = {textRef};
inline constexpr Param entrar[] = {text, text};
} // namespace detail

// Xpl04810.rdmExportaListaPr.
// GetParamGeral(s unused): the general parameters packet (IDSISDOS).
inline constexpr Call GetParamGeral{exportModule, "GetParamGeral", detail::screenCode};
// GetDiretorios(s screen code): the remembered folder packet.
inline constexpr Call GetDiretorios{exportModule, "GetDiretorios", detail::screenCode};
// SetDiretorio(s screen code, s folder).
inline constexpr Call SetDiretorio{exportModule, "SetDiretorio", detail::setDiretorio};
// GetPesqLista(ref s regions, ref s region flag, d initial, d final, ref s buyers, ref s buyer flag).
inline constexpr Call GetPesqLista{exportModule, "GetPesqLista", detail::getPesqLista};
// GetListaPreco(ref s regions, s central branch, d initial, d final, s mode, ref s buyers,
// ref s lists): the rows of the direct export, streamed.
inline constexpr Call GetListaPreco{exportModule, "GetListaPreco", detail::getListaPreco};
// PreparaExporListPrGR(s region, s central branch, d initial, d final, s mode, ref s buyers,
// ref s buyers, ref s lists): the package reply, or replyError + reason.
inline constexpr Call PreparaExporListPrGR{exportModule, "PreparaExporListPrGR",
                                           detail::preparaExporListPrGR};
// CompactaExpListaPr(ref s package reply): the FTP access string, or replyZipError + reason.
inline constexpr Call CompactaExpListaPr{exportModule, "CompactaExpListaPr", detail::package};
// FinalizaExpListaPr(ref s package reply): removes the package.
inline constexpr Call FinalizaExpListaPr{exportModule, "FinalizaExpListaPr", detail::package};

// Xpl.rdmSessao.
// Entrar(s user, s password): "<token>\n<expiry ISO 8601 UTC>\n<user name>".
inline constexpr Call Entrar{sessionModule, "Entrar", detail::entrar};
// Sair(): closes the caller's session.
inline constexpr Call Sair{sessionModule, "Sair", {}};

// The prefixes of a text reply that reports a failure of the regional package calls, followed by
// the reason: replyError from PreparaExporListPrGR, replyZipError from CompactaExpListaPr.
inline constexpr char replyError[] = "ERRO";
inline constexpr char replyZipError[] = "ERRO_ZIP";

// Whether a text reply starts with prefix (case-sensitive), and what follows it.
bool hasPrefix(const QString &reply, const char *prefix);
QString afterPrefix(const QString &reply, const char *prefix);

// The path of the connect check, answered without a session and without a worker.
inline constexpr char connectCheckPath[] = "/ping";

} // namespace xpl::calls
