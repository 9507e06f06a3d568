#pragma once

#include <QSqlDriver>
#include <QSqlError>
#include <QSqlResult>
#include <deque>
#include <string_view>

typedef struct pg_conn PGconn;
typedef struct pg_result PGresult;

namespace xpl {

class PgResult;

// The PostgreSQL driver of the company database, on libpq. It serves the "QPSQL" connections
// that openDatabase makes (registered under that name, so settings and callers stay as they are)
// and differs from Qt's own driver in what goes over the wire:
//   * a prepared text is kept here; exec() sends it with its values bound as protocol parameters
//     in an unnamed statement (PQsendQueryParams), so nothing lives on the server connection
//     between statements and a pooler in transaction mode (PgBouncer) may hand it to another client;
//   * forward-only queries stream their rows (single-row mode) instead of loading the whole result.
// Values come back as the same QVariant types Qt's driver gives.
class PgDriver final : public QSqlDriver
{
public:
    explicit PgDriver(QObject *parent = nullptr);
    ~PgDriver() override;

    // Registers the driver as "QPSQL" (once per process; later calls do nothing).
    static void registerAsQpsql();

    bool hasFeature(DriverFeature feature) const override;
    bool open(const QString &db, const QString &user, const QString &password, const QString &host, int port,
              const QString &options) override;
    void close() override;
    QSqlResult *createResult() const override;
    bool beginTransaction() override;
    bool commitTransaction() override;
    bool rollbackTransaction() override;
    QStringList tables(QSql::TableType type) const override;
    QVariant handle() const override;

    PGconn *connection() const { return mConnection; }
    // Before another command goes out, the query still streaming on this connection (if any)
    // keeps its remaining rows in memory, so both can be read in any order.
    void freeConnection() const;

private:
    friend class PgResult;
    bool runCommand(const char *sql, QSqlError::ErrorType type, const QString &what);

    PGconn *mConnection = nullptr;
    mutable PgResult *mStreaming = nullptr; // the forward-only query whose rows are still coming
};

// The error of a failed statement: "QPSQL: " + what, the server's words (or libpq's, e.g. for a
// lost connection, which makes it a connection error) and the SQLSTATE.
QSqlError makePgError(const QString &what, const PGresult *result, const PGconn *connection,
                      QSqlError::ErrorType type);

// What value() gives for a value that a column of type oid (pg_type) sent as text, not NULL; also
// for the text of a copy's row (PgCopyRows), which is what a query of the same column sends.
QVariant pgTextValue(unsigned oid, std::string_view text,
                     QSql::NumericalPrecisionPolicy policy = QSql::LowPrecisionDouble);

// A result of PgDriver; also read directly (without QVariant) by the row copies of large
// replies: see text()/oid().
class PgResult final : public QSqlResult
{
public:
    explicit PgResult(const PgDriver *driver);
    ~PgResult() override;

    // The current row's value as the server sent it (text format), valid until the next fetch;
    // false for NULL or when there is no current row.
    bool text(int column, std::string_view &value) const;
    // The type of a column of the result (PostgreSQL type oid); 0 when out of range.
    unsigned oid(int column) const;

protected:
    QVariant data(int column) override;
    bool isNull(int column) override;
    bool reset(const QString &query) override;
    bool prepare(const QString &query) override;
    bool exec() override;
    bool fetch(int row) override;
    bool fetchFirst() override;
    bool fetchLast() override;
    bool fetchNext() override;
    int size() override;
    int numRowsAffected() override;
    QSqlRecord record() const override;
    QVariant handle() const override;
    void detachFromResultSet() override;

private:
    friend class PgDriver;
    const PgDriver *pgDriver() const;
    bool run(const QByteArray &sql, const QVariantList &values);
    bool takeFirstResult();
    PGresult *takeResult();
    void bufferRest();
    void discard();
    void fail(const QString &what, PGresult *result, QSqlError::ErrorType type);

    QByteArray mSql;             // the prepared text, with $n markers
    PGresult *mResult = nullptr; // the whole result, or the current row's while streaming
    int mRow = -1;               // row of mResult that is current
    bool mStreaming = false;     // rows come one by one
    bool mSelect = false;
    std::deque<PGresult *> mBuffered; // rows of a stream kept when another command needed the connection
    std::vector<int> mTypes;          // QMetaType of each column
};

} // namespace xpl
