#pragma once

namespace xpl {

class ExportScreen;
class ScreenState;
class TMessages;
class TNetConnection;
struct ExportSelection;

// The checks guarding an export, in their order: region, initial date, final date, buyers,
// price lists, folder (the dates and the folder mandatory; the folder is remembered on server).
// Each failing check shows its message, puts the focus on its control and raises.
void CheckExportInput(ExportScreen &screen, const TMessages &messages, const ExportSelection &selection,
                      ScreenState &state, TNetConnection &server);

} // namespace xpl
