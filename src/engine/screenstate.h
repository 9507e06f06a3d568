#pragma once

#include "platform/dataset/clientdataset.h"

#include <QString>
#include <functional>

namespace xpl {

class TNetConnection;

// The screen code under which the export folder is remembered.
inline QString exportScreenCode()
{
    return QStringLiteral("XPL04810");
}

// What the application server keeps for the screen: the general parameters (IDSISDOS chooses the
// export mode) and the folder remembered under the screen code.
class ScreenState
{
public:
    ScreenState();
    ScreenState(const ScreenState &) = delete;
    ScreenState &operator=(const ScreenState &) = delete;

    // The first activation's calls on server: GetParamGeral, then (after afterParameters, when
    // given, has run) GetDiretorios under the screen code. Returns the remembered folder, empty
    // when none. Raises the server-result check's abort on a failed call.
    QString load(TNetConnection &server, const std::function<void()> &afterParameters = {});

    // The general parameter that chooses the export mode; empty before load().
    QString idSisDos() const;
    // IDSISDOS "3": the regional export.
    bool regional() const;

    // Remembers folder: written into the directory record (DSDIRETORIO keeps its first 100
    // characters; an edit that fails is dropped again) and sent to the server with SetDiretorio
    // under the screen code, the stored value being the one sent.
    void rememberFolder(TNetConnection &server, const QString &folder);

    // The directory record as it stands.
    const ClientDataSet &directories() const { return cdsDiretorios; }

private:
    ClientDataSet cdsParamGeral{QStringLiteral("cdsParamGeral")};
    ClientDataSet cdsDiretorios{QStringLiteral("cdsDiretorios")};
};

} // namespace xpl
