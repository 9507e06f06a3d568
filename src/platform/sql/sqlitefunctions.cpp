/*
 * Adds one scalar function and one table-valued function to an SQLite connection. NVLSTR picks
 * between its two arguments, while PARAM turns a value into a one-row table. For PARAM, SQLite
 * first asks paramBestIndex for a plan, which passes the argument on to paramFilter. The cursor
 * keeps a copy there, paramColumn hands it out, and paramNext ends the scan after that single row.
 */
#include "platform/sql/sqlitefunctions.h"

#include <sqlite3.h>

#include <new>

namespace xpl {

namespace {

// NVLSTR(a, b): a unless it is NULL or empty text, else b; the value keeps its storage type.
void nvlstr(sqlite3_context *context, int argc, sqlite3_value **argv)
{
    if (argc != 2) {
        sqlite3_result_error(context, "NVLSTR takes two arguments", -1);
        return;
    }
    // A zero-length blob and the number 0 count as values: NVLSTR(0, 5) gives 0, while NVLSTR('',
    // 5) gives the integer 5.
    sqlite3_value *first = argv[0];
    const int type = sqlite3_value_type(first);
    const bool empty = type == SQLITE_NULL || (type == SQLITE_TEXT && sqlite3_value_bytes(first) == 0);
    sqlite3_result_value(context, empty ? argv[1] : first);
}

// PARAM(x) as a virtual table: column 0 PARAM is the visible result, column 1 the hidden
// argument the table-function syntax binds.
constexpr int kParamColumn = 0;
constexpr int kArgumentColumn = 1;

struct ParamCursor
{
    sqlite3_vtab_cursor base; // must come first: SQLite casts between the two
    sqlite3_value *value = nullptr;
    bool eof = true;
};

int paramConnect(sqlite3 *db, void *, int, const char *const *, sqlite3_vtab **table, char **)
{
    const int rc = sqlite3_declare_vtab(db, "CREATE TABLE x(PARAM, ARGUMENT HIDDEN)");
    if (rc != SQLITE_OK)
        return rc;
    // Allocated with sqlite3_malloc because paramDisconnect gives it back with sqlite3_free.
    auto *vtab = static_cast<sqlite3_vtab *>(sqlite3_malloc(sizeof(sqlite3_vtab)));
    if (!vtab)
        return SQLITE_NOMEM;
    *vtab = sqlite3_vtab{};
    *table = vtab;
    sqlite3_vtab_config(db, SQLITE_VTAB_INNOCUOUS);
    return SQLITE_OK;
}

int paramDisconnect(sqlite3_vtab *table)
{
    sqlite3_free(table);
    return SQLITE_OK;
}

// Only plans that give the argument are possible: PARAM without one has no rows to offer.
int paramBestIndex(sqlite3_vtab *, sqlite3_index_info *info)
{
    for (int i = 0; i < info->nConstraint; ++i) {
        const auto &constraint = info->aConstraint[i];
        if (constraint.iColumn != kArgumentColumn || constraint.op != SQLITE_INDEX_CONSTRAINT_EQ)
            continue;
        // SQLite offers several join orders. For a table t joined to PARAM(t.x), the argument is
        // usable only when t is read first; SQLITE_CONSTRAINT rules out the other order.
        if (!constraint.usable)
            return SQLITE_CONSTRAINT;
        // An argvIndex of 1 makes the argument arrive as argv[0] in paramFilter, and omit tells
        // SQLite it need not test the equality again. The idxNum set below is what paramFilter
        // looks for.
        info->aConstraintUsage[i].argvIndex = 1;
        info->aConstraintUsage[i].omit = 1;
        info->idxNum = 1;
        info->estimatedCost = 1.0;
        info->estimatedRows = 1;
        info->idxFlags = SQLITE_INDEX_SCAN_UNIQUE;
        return SQLITE_OK;
    }
    return SQLITE_CONSTRAINT;
}

int paramOpen(sqlite3_vtab *, sqlite3_vtab_cursor **cursor)
{
    auto *memory = sqlite3_malloc(sizeof(ParamCursor));
    if (!memory)
        return SQLITE_NOMEM;
    // Placement new runs the member initializers, so value is null and eof true before the first
    // filter. paramClose must therefore call the destructor itself before freeing the memory.
    auto *paramCursor = new (memory) ParamCursor();
    *cursor = &paramCursor->base;
    return SQLITE_OK;
}

int paramClose(sqlite3_vtab_cursor *cursor)
{
    auto *paramCursor = reinterpret_cast<ParamCursor *>(cursor);
    sqlite3_value_free(paramCursor->value);
    paramCursor->~ParamCursor();
    sqlite3_free(paramCursor);
    return SQLITE_OK;
}

int paramFilter(sqlite3_vtab_cursor *cursor, int idxNum, const char *, int argc, sqlite3_value **argv)
{
    auto *paramCursor = reinterpret_cast<ParamCursor *>(cursor);
    // In a join the same cursor is filtered again for each outer row, so the previous copy goes
    // first. Clearing the pointer keeps paramClose from freeing it twice if the copy below fails.
    sqlite3_value_free(paramCursor->value);
    paramCursor->value = nullptr;
    paramCursor->eof = true;
    if (idxNum != 1 || argc != 1)
        return SQLITE_OK;
    // SQLite's argument values last only for this call, but paramColumn reads the value later,
    // hence the copy.
    paramCursor->value = sqlite3_value_dup(argv[0]);
    if (!paramCursor->value)
        return SQLITE_NOMEM;
    paramCursor->eof = false;
    return SQLITE_OK;
}

int paramNext(sqlite3_vtab_cursor *cursor)
{
    reinterpret_cast<ParamCursor *>(cursor)->eof = true;
    return SQLITE_OK;
}

int paramEof(sqlite3_vtab_cursor *cursor)
{
    return reinterpret_cast<ParamCursor *>(cursor)->eof ? 1 : 0;
}

int paramColumn(sqlite3_vtab_cursor *cursor, sqlite3_context *context, int column)
{
    auto *paramCursor = reinterpret_cast<ParamCursor *>(cursor);
    if ((column == kParamColumn || column == kArgumentColumn) && paramCursor->value)
        sqlite3_result_value(context, paramCursor->value);
    else
        sqlite3_result_null(context);
    return SQLITE_OK;
}

int paramRowid(sqlite3_vtab_cursor *, sqlite3_int64 *rowid)
{
    *rowid = 1;
    return SQLITE_OK;
}

const sqlite3_module &paramModule()
{
    // SQLite keeps the pointer to the module, so it must outlive the connections; a static does.
    static const sqlite3_module module = [] {
        sqlite3_module m{};
        m.iVersion = 0;
        m.xCreate = nullptr; // eponymous only: no CREATE VIRTUAL TABLE ... USING PARAM
        m.xConnect = paramConnect;
        m.xBestIndex = paramBestIndex;
        m.xDisconnect = paramDisconnect;
        m.xDestroy = paramDisconnect;
        m.xOpen = paramOpen;
        m.xClose = paramClose;
        m.xFilter = paramFilter;
        m.xNext = paramNext;
        m.xEof = paramEof;
        m.xColumn = paramColumn;
        m.xRowid = paramRowid;
        return m;
    }();
    return module;
}

} // namespace

int registerSqliteFunctions(sqlite3 *db)
{
    int rc =
        sqlite3_create_function_v2(db, "NVLSTR", 2, SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_INNOCUOUS,
                                   nullptr, nvlstr, nullptr, nullptr, nullptr);
    // On failure PARAM is not registered either; if PARAM fails, NVLSTR stays registered.
    if (rc != SQLITE_OK)
        return rc;
    rc = sqlite3_create_module_v2(db, "PARAM", &paramModule(), nullptr, nullptr);
    return rc;
}

} // namespace xpl
