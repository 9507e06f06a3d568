#pragma once

namespace xpl {

class TfrmExportaListaPr;

// Module state, exported by the module: the one screen, whether it exists, and whether its
// first activation is still to run.
extern TfrmExportaListaPr *frmExportaListaPr;
extern bool boIdCriado;
extern bool boPrimVez;

// Creates the screen, or brings the existing one to the front at its normal size.
void CriaExportaListaPr();

// Called by the screen as it closes: the next IniProc builds a new one.
void screenClosed(TfrmExportaListaPr *form);

} // namespace xpl

// The module's entry, looked up by name by the host.
extern "C" void IniProc();
