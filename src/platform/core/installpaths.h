#pragma once

#include <QString>

namespace xpl {

// Where a program finds what was installed with it, relative to its own folder, so an
// installation can live under any prefix and the build tree works the same way.

// The data folder: <bin>/../share/xpl04810 (SQL scripts in db/, the empty template in template/).
QString installedDataDirectory();

// The folder of the client's libraries and screen modules: the private library folder of an
// installation, or the program's own folder in the build tree.
QString installedModulesDirectory();

// The program's name and version, "xplexport 1.1.0", as every --version prints it.
QString programVersionLine();

} // namespace xpl
