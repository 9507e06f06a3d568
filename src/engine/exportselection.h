#pragma once

#include <QString>

namespace xpl {

// The screen's three selections. "T": all; empty: "Lista" chosen and nothing picked (regions,
// buyers) or all price lists; otherwise the key list the lookup made. Several server calls take
// them by reference and the screen keeps what the server leaves in them.
struct ExportSelection
{
    QString stRegiao;
    QString stComprador;
    QString stLista;
};

} // namespace xpl
