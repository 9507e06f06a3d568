/*
 * Keeps the server's parameters and the remembered export folder in two local data sets. load
 * fills both and must come first: until then idSisDos is empty and regional answers false.
 * rememberFolder changes the local record, then sends it to the server.
 */
#include "engine/screenstate.h"

#include "engine/fielddecl.h"
#include "host/base/checkresult.h"
#include "platform/net/servercall.h"

namespace xpl {

ScreenState::ScreenState()
{
    cdsParamGeral.setDeclaredFields({decl::text("IDSISDOS", 1)});
    cdsDiretorios.setDeclaredFields({decl::text("CDPROGRAMA", 8), decl::text("DSDIRETORIO", 100)});
}

QString ScreenState::load(TNetConnection &server, const std::function<void()> &afterParameters)
{
    cdsParamGeral.loadFromPacket(
        CheckResultServ(callServer(server, calls::GetParamGeral, {ServerArg::value(QString())}), true, 0));
    // Runs between the two calls, so the hook can already use idSisDos and regional, but not the
    // folder.
    if (afterParameters)
        afterParameters();
    cdsDiretorios.loadFromPacket(CheckResultServ(
        callServer(server, calls::GetDiretorios, {ServerArg::value(exportScreenCode())}), true, 0));
    cdsDiretorios.first();
    return cdsDiretorios.isEmpty() ? QString() : cdsDiretorios.fieldAsString(QStringLiteral("DSDIRETORIO"));
}

QString ScreenState::idSisDos() const
{
    return cdsParamGeral.isEmpty() ? QString() : cdsParamGeral.fieldAsString(QStringLiteral("IDSISDOS"));
}

bool ScreenState::regional() const
{
    return idSisDos() == QLatin1String("3");
}

void ScreenState::rememberFolder(TNetConnection &server, const QString &folder)
{
    cdsDiretorios.edit();
    try {
        if (cdsDiretorios.fieldAsString(QStringLiteral("CDPROGRAMA")).isEmpty())
            cdsDiretorios.setFieldAsString(QStringLiteral("CDPROGRAMA"), exportScreenCode());
        cdsDiretorios.setFieldAsString(QStringLiteral("DSDIRETORIO"), folder);
        cdsDiretorios.post();
    } catch (...) {
        // Leaves no half-made edit behind before the error goes on to the caller; nothing has been
        // sent to the server yet.
        if (cdsDiretorios.isEditing())
            cdsDiretorios.cancel();
        throw;
    }
    // Read back after the post, so the server gets the folder as the record holds it.
    const QString stored = cdsDiretorios.fieldAsString(QStringLiteral("DSDIRETORIO"));
    CheckResultServ(callServer(server, calls::SetDiretorio,
                               {ServerArg::value(exportScreenCode()), ServerArg::value(stored)}),
                    true, 0);
}

} // namespace xpl
