/*
 * Reads a query's rows through PostgreSQL's COPY protocol. start() sends the command, each next()
 * takes one row from libpq and cuts it at its tabs into views, and the accessors read those views.
 * A value without escapes is a view into libpq's own row buffer, one with escapes a view into a
 * decoded copy, and both last until the next move. While a copy runs the connection can do nothing
 * else, so a copy left early is read to its end before the connection is used again.
 */
#include "platform/sql/pgcopyrows.h"

#include "platform/sql/pgdriver.h"

#include <libpq-fe.h>

namespace xpl {

namespace {

int octal(char c)
{
    return c >= '0' && c <= '7' ? c - '0' : -1;
}

int hex(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// Appends a field of COPY's text form without its backslash escapes.
void decodeField(std::string_view field, std::string &out)
{
    for (std::size_t i = 0; i < field.size(); ++i) {
        const char c = field[i];
        // A backslash that ends the field has nothing to escape and is copied as it is.
        if (c != '\\' || i + 1 == field.size()) {
            out += c;
            continue;
        }
        const char e = field[++i];
        switch (e) {
        case 'b':
            out += '\b';
            break;
        case 'f':
            out += '\f';
            break;
        case 'n':
            out += '\n';
            break;
        case 'r':
            out += '\r';
            break;
        case 't':
            out += '\t';
            break;
        case 'v':
            out += '\v';
            break;
        case 'x':
            if (i + 1 < field.size() && hex(field[i + 1]) >= 0) {
                // One or two hex digits are taken: \x41 gives 4 * 16 + 1 = 65, the letter A.
                // Without a digit after it the x stands for itself.
                int value = hex(field[++i]);
                if (i + 1 < field.size() && hex(field[i + 1]) >= 0)
                    value = value * 16 + hex(field[++i]);
                out += char(value);
            } else {
                out += e;
            }
            break;
        default:
            if (octal(e) >= 0) {
                int value = octal(e);
                // Up to two more octal digits follow the first: \101 goes 1, 8, 65, the letter A.
                // Three digits can reach 511, hence the mask to one byte.
                for (int k = 0; k < 2 && i + 1 < field.size() && octal(field[i + 1]) >= 0; ++k)
                    value = value * 8 + octal(field[++i]);
                out += char(value & 0xFF);
            } else {
                out += e; // any other character stands for itself
            }
        }
    }
}

} // namespace

PgCopyRows::PgCopyRows(const QSqlDatabase &database)
{
    // The cast gives null for a connection of another driver, which leaves mConnection null and
    // available() false.
    mDriver = dynamic_cast<const PgDriver *>(database.driver());
    if (mDriver)
        mConnection = mDriver->connection();
}

PgCopyRows::~PgCopyRows()
{
    release();
    if (mCopying)
        finishCopy();
}

// PQescapeLiteral() puts the surrounding quotes on as well, so the result goes into the query text
// without more quoting. Its buffer belongs to libpq and is freed here once it has been copied.
QByteArray PgCopyRows::literal(const QString &text)
{
    const QByteArray utf8 = text.toUtf8();
    char *quoted =
        mConnection ? PQescapeLiteral(mConnection, utf8.constData(), std::size_t(utf8.size())) : nullptr;
    if (!quoted) {
        mError = makePgError(QStringLiteral("Unable to quote a value"), nullptr, mConnection,
                             QSqlError::StatementError);
        return {};
    }
    QByteArray result(quoted);
    PQfreemem(quoted);
    return result;
}

bool PgCopyRows::start(const QByteArray &select)
{
    release();
    if (mCopying)
        finishCopy();
    mError = QSqlError();
    if (!mConnection) {
        mError = QSqlError(QStringLiteral("QPSQL: Unable to create query"),
                           QStringLiteral("connection not open"), QSqlError::ConnectionError);
        return false;
    }
    mDriver->freeConnection(); // a query still streaming keeps its rows, the copy takes the wire
    PGresult *result = PQexec(mConnection, QByteArray("COPY (" + select + ") TO STDOUT").constData());
    if (PQresultStatus(result) != PGRES_COPY_OUT) {
        mError = makePgError(QStringLiteral("Unable to create query"), result, mConnection,
                             QSqlError::StatementError);
        PQclear(result);
        // libpq accepts the next command only after PQgetResult() has returned null, so a refused
        // copy is read out too.
        while (PGresult *rest = PQgetResult(mConnection))
            PQclear(rest);
        return false;
    }
    PQclear(result);
    mCopying = true;
    return true;
}

// Frees the previous row first, so views taken from it end here even when no further row comes.
// The copy is over after any false.
bool PgCopyRows::next()
{
    release();
    if (!mCopying)
        return false;
    char *row = nullptr;
    const int size = PQgetCopyData(mConnection, &row, 0);
    if (size > 0) {
        mRow = row;
        if (splitRow(row, std::size_t(size)))
            return true;
        release();
        finishCopy();
        mError = QSqlError(QStringLiteral("QPSQL: Unable to fetch row"),
                           QStringLiteral("a row of the copy is not in COPY's text form"),
                           QSqlError::StatementError);
        return false;
    }
    // The end of the copy (-1) or a failure (-2): the command's result tells which.
    mCopying = false;
    PGresult *end = PQgetResult(mConnection);
    // The data may end normally and the command still have failed, so its final status is checked
    // besides the return code.
    const bool failed = size == -2 || PQresultStatus(end) != PGRES_COMMAND_OK;
    // What follows is read first: a connection the server ended shows as such once libpq met its end.
    while (PGresult *rest = PQgetResult(mConnection))
        PQclear(rest);
    if (failed)
        mError = makePgError(QStringLiteral("Unable to fetch row"), end, mConnection,
                             end ? QSqlError::StatementError : QSqlError::ConnectionError);
    PQclear(end);
    return false;
}

// Expects one whole line with its closing newline. The row 7, tab, \N, tab, ab gives three
// columns: 7, NULL and ab; a row of just the newline gives one empty column. Tabs inside values
// arrive escaped, so a bare tab is a separator.
bool PgCopyRows::splitRow(const char *row, std::size_t size)
{
    if (size == 0 || row[size - 1] != '\n')
        return false;
    const std::string_view line(row, size - 1);
    mColumns.clear();
    mDecoded.clear();
    mDecoded.reserve(line.size()); // decoded values are never longer: views into it stay valid
    // Most rows have no escape at all: one look over the row spares a look into every field.
    const bool escaped = line.find('\\') != std::string_view::npos;
    std::size_t from = 0;
    for (;;) {
        const std::size_t tab = line.find('\t', from);
        const std::string_view field =
            line.substr(from, tab == std::string_view::npos ? line.npos : tab - from);
        if (field == "\\N") {
            // NULL is a view without a data pointer, which isNull() tests; an empty string keeps a
            // pointer into the row and so stays distinct from it.
            mColumns.emplace_back();
        } else if (!escaped || field.find('\\') == std::string_view::npos) {
            mColumns.push_back(field);
        } else {
            // The offset is taken before decoding, because several decoded values of a row lie one
            // after the other in the same string.
            const std::size_t at = mDecoded.size();
            decodeField(field, mDecoded);
            mColumns.emplace_back(mDecoded.data() + at, mDecoded.size() - at);
        }
        if (tab == std::string_view::npos)
            return true;
        from = tab + 1;
    }
}

// Reads a copy left half read to its end.
void PgCopyRows::finishCopy()
{
    char *row = nullptr;
    // Each row has its own libpq buffer to free; zero or less means that no more rows come.
    while (PQgetCopyData(mConnection, &row, 0) > 0)
        PQfreemem(row);
    mCopying = false;
    while (PGresult *rest = PQgetResult(mConnection))
        PQclear(rest);
}

// May be called repeatedly, as the pointer is reset once the row is freed.
void PgCopyRows::release()
{
    if (mRow)
        PQfreemem(mRow);
    mRow = nullptr;
}

} // namespace xpl
