#pragma once

struct sqlite3;

namespace xpl {

// Registers on one SQLite connection what the generic query texts call beyond the built-ins:
// NVLSTR(a, b) (a unless NULL or empty, else b) and PARAM(x), an eponymous table-valued
// function with one row whose column PARAM holds x. Returns an SQLite result code.
int registerSqliteFunctions(sqlite3 *db);

} // namespace xpl
