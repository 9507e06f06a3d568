#pragma once

#include <string>

namespace xpl::test {

// The company databases a database test runs on: SQLite always, PostgreSQL when XPL_TEST_PG
// names a server (tools/testpg.sh).
enum class Backend
{
    Sqlite,
    Postgres
};

// "Sqlite" or "Postgres", for test names.
inline std::string backendName(Backend backend)
{
    return backend == Backend::Sqlite ? "Sqlite" : "Postgres";
}

} // namespace xpl::test
