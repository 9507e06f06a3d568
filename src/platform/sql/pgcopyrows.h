#pragma once

#include <QByteArray>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <string>
#include <string_view>
#include <vector>

typedef struct pg_conn PGconn;

namespace xpl {

class PgDriver;

// The rows of a COPY (SELECT ...) TO STDOUT on a connection of our PostgreSQL driver, read in
// COPY's text form as the server sends them: one message per row, where a streamed query makes
// one result object per row. Values are the text of the columns' types (what a text-format query
// gives) and NULL. Used by the thread that owns the connection, while nothing else runs on it.
class PgCopyRows
{
public:
    // Nothing is sent yet; null for a connection of another driver (see available()).
    explicit PgCopyRows(const QSqlDatabase &database);
    // A copy still running is read to its end, so the connection and its transaction go on.
    ~PgCopyRows();
    PgCopyRows(const PgCopyRows &) = delete;
    PgCopyRows &operator=(const PgCopyRows &) = delete;

    bool available() const { return mConnection != nullptr; }
    // A string as an SQL literal for this connection (COPY takes no bound values); empty when
    // the text cannot be quoted, with lastError() set.
    QByteArray literal(const QString &text);

    // Starts COPY (select) TO STDOUT; false with lastError() when the server refuses it.
    bool start(const QByteArray &select);
    // Moves onto the next row; false after the last one, or on a failure (lastError() valid).
    bool next();
    int columnCount() const { return int(mColumns.size()); }
    bool isNull(int column) const { return mColumns[std::size_t(column)].data() == nullptr; }
    // The current row's value (empty for NULL), valid until next().
    std::string_view text(int column) const { return mColumns[std::size_t(column)]; }
    QSqlError lastError() const { return mError; }

private:
    bool splitRow(const char *row, std::size_t size);
    void finishCopy();
    void release();

    const PgDriver *mDriver = nullptr;
    PGconn *mConnection = nullptr;
    bool mCopying = false;
    char *mRow = nullptr; // the current row as libpq handed it
    std::string mDecoded; // the values of the current row that held escapes, decoded
    std::vector<std::string_view> mColumns;
    QSqlError mError;
};

} // namespace xpl
