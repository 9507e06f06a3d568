#pragma once

#include <QDate>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QVariant>
#include <memory>
#include <string_view>

class QSqlQuery;
struct sqlite3_stmt;

namespace xpl {
class PgResult;
}

namespace xpl {

// A forward-only SELECT whose rows are copied into a data packet. On a SQLite connection it
// steps SQLite's own statement and hands the common values straight from SQLite (text as the
// UTF-8 bytes it keeps, numbers as stored), without the QString and QVariant that QSqlQuery
// builds per value; on other drivers it is a QSqlQuery. Either way value() is what
// QSqlQuery::value() gives, and each fast accessor, when it answers, gives what the caller
// would derive from value(); when it returns false the caller reads value() instead.
class PacketQuery
{
public:
    enum class Access
    {
        Native, // SQLite's statement when the connection is SQLite
        QtOnly, // always QSqlQuery (the other drivers; tests compare both)
    };

    explicit PacketQuery(const QSqlDatabase &database, Access access = Access::Native);
    ~PacketQuery();
    PacketQuery(const PacketQuery &) = delete;
    PacketQuery &operator=(const PacketQuery &) = delete;

    bool prepare(const QString &sql); // false: see lastError()
    void addBindValue(const QVariant &value);
    bool exec(); // false: see lastError()
    bool next(); // false after the last row or on an error (lastError() valid then)
    QSqlError lastError() const;

    bool isNull(int column) const;
    QVariant value(int column) const; // as QSqlQuery::value() on the current row

    // Text stored as text (on PostgreSQL also a date column, in ISO form) and all ASCII: its
    // bytes, which are what value().toString() gives; valid until next().
    bool asciiText(int column, std::string_view &text) const;
    // A number stored as an integer or a floating-point value: value().toDouble().
    bool number(int column, double &value) const;
    // A number stored as an integer: value().toLongLong().
    bool integer(int column, qint64 &value) const;
    // SQLite's statement on a SQLite connection (nullptr otherwise), for a caller that reads the
    // current row's columns itself; valid until the next prepare().
    sqlite3_stmt *sqliteStatement() const;

private:
    struct Native;
    QSqlDatabase mDatabase;
    std::unique_ptr<Native> mNative;   // set on a SQLite connection with Access::Native
    std::unique_ptr<QSqlQuery> mQuery; // otherwise
    const PgResult *mPg = nullptr;     // mQuery's result when it comes from our PostgreSQL driver
};

} // namespace xpl
