/*
 * Runs a forward-only query by one of two routes: SQLite's C interface when native access is asked
 * for on an open SQLite connection, otherwise QSqlQuery. Just one of mNative and mQuery is set,
 * and mPg is an extra view of the QSqlQuery result when that is a PgResult. The order is
 * prepare(), addBindValue() per parameter, exec(), then next() before reading columns.
 * asciiText(), number() and integer() are shortcuts that return false when a value does not suit
 * them; value() then serves as the general way.
 */
#include "platform/dataset/packetquery.h"

#include "platform/core/asciitext.h"
#include "platform/sql/pgdriver.h"

#include <QSqlDriver>
#include <QSqlQuery>
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <sqlite3.h>

namespace xpl {

namespace {

struct StatementDeleter
{
    void operator()(sqlite3_stmt *statement) const { sqlite3_finalize(statement); }
};

// The open SQLite connection under a Qt one; null for other drivers or a closed connection.
sqlite3 *sqliteHandle(const QSqlDatabase &database)
{
    if (!database.isOpen() || !database.driver())
        return nullptr;
    const QVariant handle = database.driver()->handle();
    // The type name is checked before the cast because the variant holds whatever handle the
    // driver has. constData() points at the stored pointer, hence the extra dereference.
    if (!handle.isValid() || qstrcmp(handle.typeName(), "sqlite3*") != 0)
        return nullptr;
    return *static_cast<sqlite3 *const *>(handle.constData());
}

// PostgreSQL type oids whose text the fast accessors read as it comes.
enum : unsigned
{
    kPgInt8 = 20,
    kPgInt2 = 21,
    kPgInt4 = 23,
    kPgText = 25,
    kPgFloat4 = 700,
    kPgFloat8 = 701,
    kPgDate = 1082,
    kPgChar = 1042,
    kPgVarchar = 1043,
    kPgNumeric = 1700,
};

} // namespace

// State of the SQLite route. The connection belongs to Qt and must stay open while the statement
// is in use. After exec() a row is first pending, then current through next(), until the rows run
// out.
struct PacketQuery::Native
{
    sqlite3 *db = nullptr;
    std::unique_ptr<sqlite3_stmt, StatementDeleter> statement;
    int nextBind = 1;
    bool executed = false;
    bool firstRowPending = false; // exec() stepped onto the first row already
    bool onRow = false;
    QSqlError error;
    std::vector<int> types; // storage class of each column on the current row; -1: not asked yet

    // Remembers the first answer for the row, since SQLite does not define the column type after a
    // value has been converted. Off a row it reports NULL, which keeps the accessors from reading
    // the statement.
    int type(int column)
    {
        if (!onRow)
            return SQLITE_NULL;
        if (std::size_t(column) >= types.size())
            return sqlite3_column_type(statement.get(), column); // out of range: SQLite's answer
        int &known = types[std::size_t(column)];
        if (known < 0)
            known = sqlite3_column_type(statement.get(), column);
        return known;
    }
    // SQLite types belong to values, not columns: a column may hold an integer in one row and text
    // in the next, so the cache lasts one row.
    void newRow() { std::fill(types.begin(), types.end(), -1); }

    // Reads the connection's latest error, so it must be called right after the failing call,
    // before another SQLite call replaces it.
    QSqlError failure(QSqlError::ErrorType type) const
    {
        return QSqlError(QString(), QString::fromUtf8(sqlite3_errmsg(db)), type,
                         QString::number(sqlite3_extended_errcode(db)));
    }
};

PacketQuery::PacketQuery(const QSqlDatabase &database, Access access) : mDatabase(database)
{
    sqlite3 *db = access == Access::Native ? sqliteHandle(database) : nullptr;
    if (db) {
        mNative = std::make_unique<Native>();
        mNative->db = db;
    } else {
        mQuery = std::make_unique<QSqlQuery>(database);
        // Has to be set before the query is prepared or executed; it spares drivers from caching
        // rows already passed.
        mQuery->setForwardOnly(true);
        // Our PostgreSQL driver's rows are read from the text the server sent.
        if (access == Access::Native)
            mPg = dynamic_cast<const PgResult *>(mQuery->result());
    }
}

PacketQuery::~PacketQuery() = default;

bool PacketQuery::prepare(const QString &sql)
{
    if (mQuery)
        return mQuery->prepare(sql);
    Native &n = *mNative;
    const QByteArray text = sql.toUtf8();
    sqlite3_stmt *statement = nullptr;
    const int rc = sqlite3_prepare_v2(n.db, text.constData(), int(text.size()), &statement, nullptr);
    n.statement.reset(statement);
    n.nextBind = 1;
    n.executed = n.onRow = n.firstRowPending = false;
    // SQLite reports success with no statement for empty text or a lone comment; that counts as a
    // failure here too.
    if (rc != SQLITE_OK || !statement) {
        n.error = n.failure(QSqlError::StatementError);
        n.statement.reset();
        return false;
    }
    // Clears the error of an earlier statement, which would otherwise make exec() refuse this one.
    n.error = QSqlError();
    n.types.assign(std::size_t(sqlite3_column_count(statement)), -1);
    return true;
}

void PacketQuery::addBindValue(const QVariant &value)
{
    if (mQuery) {
        mQuery->addBindValue(value);
        return;
    }
    Native &n = *mNative;
    if (!n.statement)
        return;
    sqlite3_stmt *s = n.statement.get();
    // Parameters are numbered from 1 in call order, and only prepare() restarts the count.
    const int index = n.nextBind++;
    int rc = SQLITE_OK;
    if (value.isNull()) {
        rc = sqlite3_bind_null(s, index);
    } else {
        switch (value.typeId()) {
        case QMetaType::Int:
        case QMetaType::UInt:
        case QMetaType::LongLong:
        case QMetaType::Bool:
            rc = sqlite3_bind_int64(s, index, value.toLongLong());
            break;
        case QMetaType::Double:
            rc = sqlite3_bind_double(s, index, value.toDouble());
            break;
        default: {
            // Text, as the Qt driver binds a QString.
            const QByteArray text = value.toString().toUtf8();
            // SQLITE_TRANSIENT makes SQLite copy the bytes, which is needed because text is gone
            // before exec() runs.
            rc = sqlite3_bind_text(s, index, text.constData(), int(text.size()), SQLITE_TRANSIENT);
            break;
        }
        }
    }
    // Keeps the first error, for instance from one value too many; exec() then returns false
    // without running the statement.
    if (rc != SQLITE_OK && !n.error.isValid())
        n.error = n.failure(QSqlError::StatementError);
}

bool PacketQuery::exec()
{
    if (mQuery)
        return mQuery->exec();
    Native &n = *mNative;
    if (!n.statement || n.error.isValid())
        return false;
    // Step once so that an error in the statement shows at exec(), as with QSqlQuery.
    const int rc = sqlite3_step(n.statement.get());
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        n.error = n.failure(QSqlError::StatementError);
        return false;
    }
    n.executed = true;
    // The row already fetched is held back for the first next(); until then the accessors see
    // null.
    n.firstRowPending = rc == SQLITE_ROW;
    n.onRow = false;
    return true;
}

// With two rows, exec() has stepped onto the first; the first call only releases it, the second
// steps to row two, and the third reaches the end and returns false. An error while stepping also
// returns false, so lastError() tells the two apart.
bool PacketQuery::next()
{
    if (mQuery)
        return mQuery->next();
    Native &n = *mNative;
    if (!n.executed)
        return false;
    n.newRow();
    if (n.firstRowPending) {
        n.firstRowPending = false;
        n.onRow = true;
        return true;
    }
    // exec() found no rows. Another step would start the finished statement again from the
    // beginning.
    if (!n.onRow)
        return false;
    const int rc = sqlite3_step(n.statement.get());
    n.onRow = rc == SQLITE_ROW;
    if (rc != SQLITE_ROW && rc != SQLITE_DONE)
        n.error = n.failure(QSqlError::StatementError);
    if (!n.onRow)
        n.executed = false;
    return n.onRow;
}

QSqlError PacketQuery::lastError() const
{
    return mQuery ? mQuery->lastError() : mNative->error;
}

bool PacketQuery::isNull(int column) const
{
    return mQuery ? mQuery->isNull(column) : mNative->type(column) == SQLITE_NULL;
}

QVariant PacketQuery::value(int column) const
{
    if (mQuery)
        return mQuery->value(column);
    // What the Qt SQLite driver makes of each storage class (default precision policy).
    sqlite3_stmt *s = mNative->statement.get();
    switch (mNative->type(column)) {
    case SQLITE_INTEGER:
        return QVariant(qint64(sqlite3_column_int64(s, column)));
    case SQLITE_FLOAT:
        return QVariant(sqlite3_column_double(s, column));
    case SQLITE_BLOB:
        return QVariant(QByteArray(static_cast<const char *>(sqlite3_column_blob(s, column)),
                                   sqlite3_column_bytes(s, column)));
    case SQLITE_NULL:
        // A null keeps the QString type, so toString() gives an empty text.
        return QVariant(QMetaType::fromType<QString>());
    default:
        return QVariant(QString(static_cast<const QChar *>(sqlite3_column_text16(s, column)),
                                sqlite3_column_bytes16(s, column) / qsizetype(sizeof(QChar))));
    }
}

// On the SQLite route the view points into the statement's memory: it ends with the next step, and
// reading the same column through value(), which converts it to UTF-16, may end it sooner.
bool PacketQuery::asciiText(int column, std::string_view &text) const
{
    if (mPg) {
        const unsigned type = mPg->oid(column);
        std::string_view value;
        if ((type != kPgText && type != kPgVarchar && type != kPgChar && type != kPgDate) ||
            !mPg->text(column, value) || !isAscii(value.data(), value.size()))
            return false;
        // A date in ISO form (the connection asks for it) is the text value().toString() gives;
        // others (BC, infinity, years past 9999) go the long way.
        if (type == kPgDate && value.size() != 10)
            return false;
        text = value;
        return true;
    }
    if (mQuery || mNative->type(column) != SQLITE_TEXT)
        return false;
    sqlite3_stmt *s = mNative->statement.get();
    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(s, column));
    // Asked after sqlite3_column_text(), so that the size is that of the UTF-8 form.
    const auto size = std::size_t(sqlite3_column_bytes(s, column));
    if (!isAscii(bytes, size))
        return false;
    text = std::string_view(bytes, size);
    return true;
}

bool PacketQuery::number(int column, double &value) const
{
    if (mPg) {
        const unsigned type = mPg->oid(column);
        std::string_view text;
        if ((type != kPgNumeric && type != kPgFloat8 && type != kPgFloat4 && type != kPgInt2 &&
             type != kPgInt4 && type != kPgInt8) ||
            !mPg->text(column, text))
            return false;
        // Plain decimals only (NaN and Infinity go the long way, as value() reads them).
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        // The whole text must be consumed and fit a double. value may already have been changed
        // when this returns false.
        return error == std::errc() && end == text.data() + text.size();
    }
    if (mQuery)
        return false;
    sqlite3_stmt *s = mNative->statement.get();
    switch (mNative->type(column)) {
    case SQLITE_INTEGER:
        // Integers beyond 2^53 are rounded: 9007199254740993 becomes 9007199254740992. integer()
        // returns them exactly.
        value = double(sqlite3_column_int64(s, column));
        return true;
    case SQLITE_FLOAT:
        value = sqlite3_column_double(s, column);
        return true;
    default:
        return false;
    }
}

// Lends the statement, null on the QSqlQuery route. The caller must not finalize or step it, as
// onRow and the cached types would no longer match.
sqlite3_stmt *PacketQuery::sqliteStatement() const
{
    return mNative ? mNative->statement.get() : nullptr;
}

// Only integer column types or storage are accepted, so a stored 2.5 returns false and is not
// truncated.
bool PacketQuery::integer(int column, qint64 &value) const
{
    if (mPg) {
        const unsigned type = mPg->oid(column);
        std::string_view text;
        if ((type != kPgInt2 && type != kPgInt4 && type != kPgInt8) || !mPg->text(column, text))
            return false;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
        return error == std::errc() && end == text.data() + text.size();
    }
    if (mQuery || mNative->type(column) != SQLITE_INTEGER)
        return false;
    value = sqlite3_column_int64(mNative->statement.get(), column);
    return true;
}

} // namespace xpl
