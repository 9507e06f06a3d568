#pragma once

namespace xpl {

class ExportScreen;
class ScreenState;
class TMessages;
class TNetConnection;
struct ExportSelection;

// The checks that guard an export, on the screen's inputs as ExportScreen reports them. Each
// returns when the input is acceptable; otherwise it shows the message through MensErro (which
// throws EAbort), or lets the failure of an operation it calls pass. On every failure the focus
// goes to the control to mend first and the same exception continues to the caller.
// The export command runs them in this order with mandatory true; the exit handlers of the
// date edits and of the folder edit run their own with mandatory false, so that an empty field
// can be left but a wrong one cannot.

// The key under which the abort of a date edit's own validity check goes on (its text is the
// edit's, not the message table's).
inline constexpr char kDateEditRefusal[] = "DataInvalida";
// The key of the folder check's refusal of a destination that is a file, not a folder; its text
// names the path (no message-table entry).
inline constexpr char kFolderIsFile[] = "Dir_Arq";

// Regions on "Lista" with none picked: "Regiao_Deve"; focus rbtLista.
void Vd_Regiao(ExportScreen &screen, const TMessages &messages, const ExportSelection &selection);

// Initial date: empty (mandatory) "DtIni_Deve"; with both dates valid, the final one earlier
// (mandatory) "DtIni_Me"; then the date edit's own validity check. Focus depDtInicial.
void Vd_DtIni(ExportScreen &screen, const TMessages &messages, bool mandatory);

// Final date: empty (mandatory) "DtFin_Deve", then the date edit's own validity check.
// Focus depDtFinal.
void Vd_DtFin(ExportScreen &screen, const TMessages &messages, bool mandatory);

// Buyers on "Lista" with none picked: "Comp_N_Inf"; focus rbtListaComp.
void Vd_Comprador(ExportScreen &screen, const TMessages &messages, const ExportSelection &selection);

// Price lists on "Lista" with none picked: "Lista_N_Inf"; focus rbtListaLista.
void Vd_Lista(ExportScreen &screen, const TMessages &messages, const ExportSelection &selection);

// Export folder: empty (mandatory) "Dir_Deve"; a file, not a folder, kFolderIsFile; not an
// existing folder "Dir_Inv". An existing folder is remembered (ScreenState::rememberFolder on
// server). The folder text is only ever used as a path. Focus medDiretorio.
void Vd_Diretorio(ExportScreen &screen, const TMessages &messages, ScreenState &state, TNetConnection &server,
                  bool mandatory);

} // namespace xpl
