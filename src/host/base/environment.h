#pragma once

#include <QString>

namespace xpl {

class TNetConnection;

// Environment routines of the host, all read from the host client's settings file.

// Host name or address of the application server ([AppServer] Host, default 127.0.0.1).
QString WebURL();
// Port of the application server ([AppServer] Port, default 8211).
int WebPort();
// Points connection at the application server of the settings: host, port, TLS and time-outs.
void PointAtAppServer(TNetConnection &connection);
// Whether the application server is reached over HTTPS: [AppServer] Tls, on by default when
// [AppServer] CAFile is set.
bool WebTls();
// The authorities that vouch for the server's certificate ([AppServer] CAFile, a PEM file);
// empty: the system's store.
QString WebCAFile();
// Limit of the connect check, in seconds ([AppServer] ConnectTimeoutSeconds, default 10).
int WebConnectTimeout();
// Limit of one server call, in seconds ([AppServer] CallTimeoutSeconds, default 600).
int WebCallTimeout();
// Longest pause of a streamed reply, in seconds ([AppServer] StallTimeoutSeconds, default 60).
int WebStallTimeout();
// The local working folder, always ending with the path separator, so a name is appended
// directly ([Client] WorkingDirectory, default "xpl/" in $XDG_RUNTIME_DIR when that is private,
// else in the user's cache folder ~/.cache). Checked on every call: created with mode 700 when
// missing, a folder of another user or a link is a HostError (see requirePrivateFolder).
QString WorkingDirectory();
// Code of the branch this client works for ([Client] Branch).
QString FiliProc();
// Folder holding the empty template tables for exports ([Export] TemplateDirectory); may be empty.
QString RetornaDBFDirExport(TNetConnection &connection);
// Waits for the given number of pause units ([Transfer] DelayUnitMs, default 1000 ms), keeping
// the windows painted meanwhile but taking no user input.
void Delay(int units);

} // namespace xpl
