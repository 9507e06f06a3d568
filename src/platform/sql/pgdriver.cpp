/*
 * Runs SQL on a PostgreSQL server through libpq behind Qt's driver and result classes. A result
 * sends its text together with the bound values, then holds the whole answer or, when it is
 * forward only, takes it from the connection row by row. A connection carries one command at a
 * time, so the driver remembers which result is streaming and has it buffer its remaining rows
 * before another command is sent. Values arrive as text and are converted by their type oid when
 * they are asked for.
 */
#include "platform/sql/pgdriver.h"

#include <QDateTime>
#include <QSqlDatabase>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QtMath>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <libpq-fe.h>
#include <mutex>

namespace xpl {

namespace {

// Type oids of pg_type that decide a value's QVariant type.
enum : Oid
{
    kBool = 16,
    kBytea = 17,
    kInt8 = 20,
    kInt2 = 21,
    kInt4 = 23,
    kRegproc = 24,
    kOid = 26,
    kXid = 28,
    kCid = 29,
    kFloat4 = 700,
    kFloat8 = 701,
    kDate = 1082,
    kTime = 1083,
    kTimestamp = 1114,
    kTimestampTz = 1184,
    kTimeTz = 1266,
    kNumeric = 1700,
};

// The QVariant type of a column of that type, as Qt's own driver maps it.
int metaTypeOf(Oid type)
{
    switch (type) {
    case kBool:
        return QMetaType::Bool;
    case kInt8:
        return QMetaType::LongLong;
    case kInt2:
    case kInt4:
    case kOid:
    case kRegproc:
    case kXid:
    case kCid:
        return QMetaType::Int;
    case kNumeric:
    case kFloat4:
    case kFloat8:
        return QMetaType::Double;
    case kDate:
        return QMetaType::QDate;
    case kTime:
    case kTimeTz:
        return QMetaType::QTime;
    case kTimestamp:
    case kTimestampTz:
        return QMetaType::QDateTime;
    case kBytea:
        return QMetaType::QByteArray;
    // Any type not listed, such as text, json or an array, is handed on as the string the server
    // wrote.
    default:
        return QMetaType::QString;
    }
}

// '?' markers (outside quotes, comments and dollar-quoted bodies) become $1, $2, ...
QByteArray withNumberedMarkers(const QString &sql)
{
    // The scan can go byte by byte: the characters it looks for are ASCII, and no byte of a longer
    // UTF-8 sequence has an ASCII value. For example, a = ? AND b = '?' becomes a = $1 AND b =
    // '?'.
    const QByteArray in = sql.toUtf8();
    QByteArray out;
    out.reserve(in.size() + 16);
    const qsizetype n = in.size();
    int marker = 0;
    qsizetype i = 0;
    // Copies everything from the current position up to end and moves there, so a skipped stretch
    // reaches the output unchanged.
    auto copyUntil = [&](qsizetype end) {
        out.append(in.constData() + i, end - i);
        i = end;
    };
    while (i < n) {
        const char ch = in.at(i);
        if (ch == '\'' || ch == '"') {
            qsizetype end = i + 1;
            while (end < n) {
                if (in.at(end) == ch) {
                    // A doubled quote is part of the text, so the scan steps over both characters
                    // and goes on inside the quotes.
                    if (end + 1 < n && in.at(end + 1) == ch) {
                        end += 2;
                        continue;
                    }
                    ++end;
                    break;
                }
                ++end;
            }
            copyUntil(end);
        } else if (ch == '-' && i + 1 < n && in.at(i + 1) == '-') {
            const qsizetype eol = in.indexOf('\n', i);
            copyUntil(eol < 0 ? n : eol);
        } else if (ch == '/' && i + 1 < n && in.at(i + 1) == '*') {
            const qsizetype close = in.indexOf("*/", i + 2);
            copyUntil(close < 0 ? n : close + 2);
        } else if (ch == '$' && i + 1 < n && !(in.at(i + 1) >= '0' && in.at(i + 1) <= '9')) {
            qsizetype end = i + 1;
            while (end < n && (std::isalnum(static_cast<unsigned char>(in.at(end))) || in.at(end) == '_'))
                ++end;
            // With a second dollar sign this is an opening tag such as $fn$ or $$, and all up to
            // the same tag is copied, question marks included. Without one, only the dollar sign
            // and the name characters after it are copied.
            if (end < n && in.at(end) == '$') {
                const QByteArray tag = in.mid(i, end - i + 1);
                const qsizetype close = in.indexOf(tag, end + 1);
                copyUntil(close < 0 ? n : close + tag.size());
            } else {
                copyUntil(end);
            }
        } else if (ch == '?') {
            out.append('$').append(QByteArray::number(++marker));
            ++i;
        } else {
            out.append(ch);
            ++i;
        }
    }
    return out;
}

// A bound value as a protocol parameter: its text (or bytes), the type it is declared with (0:
// the server infers it from where it stands, as for a quoted literal) and its format.
struct Parameter
{
    QByteArray bytes;
    Oid type = 0;
    int format = 0; // 0 text, 1 binary
    bool null = false;
};

Parameter toParameter(const QVariant &value)
{
    Parameter p;
    if (value.isNull()) {
        // A null is sent with type 0, so the server takes the type from the place it stands in,
        // whatever type the QVariant had.
        p.null = true;
        return p;
    }
    switch (value.typeId()) {
    case QMetaType::Bool:
        p.bytes = value.toBool() ? "true" : "false";
        p.type = kBool;
        break;
    case QMetaType::Int:
    case QMetaType::Short:
    case QMetaType::UShort:
    case QMetaType::Char:
    case QMetaType::SChar:
    case QMetaType::UChar:
        p.bytes = QByteArray::number(value.toInt());
        p.type = kInt4;
        break;
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::Long:
        // An unsigned 32-bit value can reach 4294967295, which is past int4, so it is declared as
        // int8.
        p.bytes = QByteArray::number(value.toLongLong());
        p.type = kInt8;
        break;
    case QMetaType::ULongLong:
    case QMetaType::ULong:
        p.bytes = QByteArray::number(value.toULongLong());
        // The upper half of the unsigned 64-bit range does not fit int8, so these values are
        // declared as numeric.
        p.type = kNumeric;
        break;
    case QMetaType::Double:
    case QMetaType::Float: {
        const double d = value.toDouble();
        // The special values are written out as PostgreSQL spells them. Other numbers get the
        // fewest digits that read back as the same double, so 0.1 is sent as 0.1.
        if (qIsNaN(d))
            p.bytes = "NaN";
        else if (qIsInf(d))
            p.bytes = d > 0 ? "Infinity" : "-Infinity";
        else
            p.bytes = QByteArray::number(d, 'g', QLocale::FloatingPointShortest);
        p.type = kNumeric; // as a numeric literal in the text would be
        break;
    }
    case QMetaType::QDate:
        // Dates and times keep type 0, so the same text can serve a date, a time or a timestamp
        // column.
        p.bytes = value.toDate().toString(Qt::ISODate).toLatin1();
        break;
    case QMetaType::QTime:
        p.bytes = value.toTime().toString(Qt::ISODateWithMs).toLatin1();
        break;
    case QMetaType::QDateTime:
        p.bytes = value.toDateTime().toString(Qt::ISODateWithMs).toLatin1();
        break;
    case QMetaType::QByteArray:
        p.bytes = value.toByteArray();
        p.type = kBytea;
        // Binary format sends the bytes as they are: nothing is escaped, and a zero byte does not
        // end the value because its length goes with it.
        p.format = 1;
        break;
    default:
        p.bytes = value.toString().toUtf8();
        break;
    }
    return p;
}

QString trimmedUtf8(const char *text)
{
    return text ? QString::fromUtf8(text).trimmed() : QString();
}

// The server's words for a failed statement: its message, with the detail and the hint when
// given; else libpq's own (e.g. a lost connection).
QString serverMessage(const PGresult *result, const PGconn *connection)
{
    if (result) {
        QString text = trimmedUtf8(PQresultErrorField(result, PG_DIAG_MESSAGE_PRIMARY));
        if (!text.isEmpty()) {
            for (int field : {PG_DIAG_MESSAGE_DETAIL, PG_DIAG_MESSAGE_HINT}) {
                QString more = trimmedUtf8(PQresultErrorField(result, field));
                // The closing dots are cut because the parts are joined with a dot and a space;
                // the text then ends without one when a detail or hint was added.
                while (more.endsWith(QLatin1Char('.')))
                    more.chop(1);
                if (!more.isEmpty())
                    text += QStringLiteral(". ") + more;
            }
            return text;
        }
        // Used when the result has no primary message field.
        const QString whole = trimmedUtf8(PQresultErrorMessage(result));
        if (!whole.isEmpty())
            return whole;
    }
    return trimmedUtf8(PQerrorMessage(connection));
}

} // namespace

// Builds the QSqlError for a failed libpq call; the result may be null, in which case the words
// come from the connection. The texts are copied, so the caller still owns the result and may
// clear it afterwards.
QSqlError makePgError(const QString &what, const PGresult *result, const PGconn *connection,
                      QSqlError::ErrorType type)
{
    // A broken connection overrides the type asked for, so a lost server can be told from a bad
    // statement. PQstatus() counts a null connection as bad too.
    if (PQstatus(connection) == CONNECTION_BAD)
        type = QSqlError::ConnectionError;
    const char *state = result ? PQresultErrorField(result, PG_DIAG_SQLSTATE) : nullptr;
    return QSqlError(QStringLiteral("QPSQL: ") + what, serverMessage(result, connection), type,
                     state ? QString::fromLatin1(state) : QString());
}

namespace {

// Reads and drops whatever results the connection still has for the last command.
void drain(PGconn *connection)
{
    // Null marks the end of the command, and libpq refuses a new one before that. The loop waits
    // for the server as long as the command still runs.
    while (PGresult *rest = PQgetResult(connection))
        PQclear(rest);
}

} // namespace

// Turns the server's text for one value into the QVariant type that metaTypeOf() gives for its
// oid. The caller deals with NULL beforehand, as the text alone cannot express it.
QVariant pgTextValue(unsigned oid, std::string_view text, QSql::NumericalPrecisionPolicy policy)
{
    // Bounded by the length: a value of a copy's row is not followed by a NUL.
    const QByteArray bytes = QByteArray::fromRawData(text.data(), qsizetype(text.size()));
    switch (metaTypeOf(oid)) {
    case QMetaType::Bool:
        // The server writes booleans as t and f.
        return QVariant(bytes.startsWith('t'));
    case QMetaType::LongLong:
        // As Qt's driver gives it: unsigned unless negative.
        if (bytes.startsWith('-'))
            return QVariant(qlonglong(bytes.toLongLong()));
        return QVariant(qulonglong(bytes.toULongLong()));
    case QMetaType::Int:
        return QVariant(bytes.toInt());
    case QMetaType::Double: {
        // High precision keeps a numeric as text, since a double holds only about 15 to 17
        // significant digits and would round a longer one.
        if (oid == kNumeric && policy == QSql::HighPrecision)
            return QVariant(QString::fromLatin1(bytes));
        bool ok = false;
        double number = bytes.toDouble(&ok);
        if (!ok) {
            if (bytes.compare("NaN", Qt::CaseInsensitive) == 0)
                number = qQNaN();
            else if (bytes.compare("Infinity", Qt::CaseInsensitive) == 0)
                number = qInf();
            else if (bytes.compare("-Infinity", Qt::CaseInsensitive) == 0)
                number = -qInf();
        }
        // The two integer policies apply to numeric only and drop the fraction, so 12.75 becomes
        // 12; float4 and float8 columns stay doubles.
        if (oid == kNumeric && policy == QSql::LowPrecisionInt64)
            return QVariant(qlonglong(number));
        if (oid == kNumeric && policy == QSql::LowPrecisionInt32)
            return QVariant(int(number));
        return QVariant(number);
    }
    case QMetaType::QDate:
        return QVariant(QDate::fromString(QString::fromLatin1(bytes), Qt::ISODate));
    case QMetaType::QTime:
        return QVariant(QTime::fromString(QString::fromLatin1(bytes), Qt::ISODate));
    case QMetaType::QDateTime: {
        // Without a zone: the wall clock as stored, in local time; with one: that instant, in local time.
        QDateTime dateTime = QDateTime::fromString(QString::fromLatin1(bytes), Qt::ISODate);
        if (oid == kTimestampTz)
            dateTime = dateTime.toLocalTime();
        return QVariant(dateTime);
    }
    case QMetaType::QByteArray: {
        const QByteArray terminated(text.data(), qsizetype(text.size())); // libpq reads up to a NUL
        size_t size = 0;
        unsigned char *unescaped =
            PQunescapeBytea(reinterpret_cast<const unsigned char *>(terminated.constData()), &size);
        // The length comes from libpq, so zero bytes inside the value survive. The array copies
        // the data before libpq's buffer is freed.
        QByteArray array(reinterpret_cast<const char *>(unescaped), qsizetype(size));
        PQfreemem(unescaped);
        return QVariant(array);
    }
    default:
        return QVariant(QString::fromUtf8(bytes));
    }
}

// ---- PgDriver ----

PgDriver::PgDriver(QObject *parent) : QSqlDriver(parent) {}

PgDriver::~PgDriver()
{
    // The class is named because a virtual call from a destructor does not reach a subclass.
    PgDriver::close();
}

// Takes the place of a driver already registered under that name for connections added from now
// on; those added earlier keep the driver they have. Qt takes ownership of the creator object.
void PgDriver::registerAsQpsql()
{
    static std::once_flag once;
    std::call_once(once, [] {
        QSqlDatabase::registerSqlDriver(QStringLiteral("QPSQL"), new QSqlDriverCreator<PgDriver>);
    });
}

bool PgDriver::hasFeature(DriverFeature feature) const
{
    switch (feature) {
    case Transactions:
    case QuerySize:
    case BLOB:
    case Unicode:
    case PreparedQueries:
    case PositionalPlaceholders:
    case LowPrecisionNumbers:
        return true;
    // Named placeholders are among the features refused, so Qt itself turns :name into question
    // marks before prepare() receives the text.
    default:
        return false;
    }
}

bool PgDriver::open(const QString &db, const QString &user, const QString &password, const QString &host,
                    int port, const QString &options)
{
    // Opening again must not leak the earlier connection.
    close();
    // Keywords for libpq; options "key=value;key=value" add more (e.g. sslmode, connect_timeout).
    QList<QByteArray> keys, values;
    // An empty value is left out, so that libpq falls back on its own default or its environment
    // variable.
    auto add = [&](const char *key, const QString &value) {
        if (!value.isEmpty()) {
            keys.append(key);
            values.append(value.toUtf8());
        }
    };
    add("host", host);
    add("port", port > 0 ? QString::number(port) : QString());
    add("dbname", db);
    add("user", user);
    add("password", password);
    add("client_encoding", QStringLiteral("UTF8"));
    add("fallback_application_name", QStringLiteral("xpl"));
    // The text sslmode=require;connect_timeout=5 adds two keywords; a piece without an equals
    // sign, or with nothing before it, is skipped. For a repeated keyword libpq uses the last
    // value, so an option overrides the setting added above.
    for (const QString &option : options.split(QLatin1Char(';'), Qt::SkipEmptyParts)) {
        const qsizetype equals = option.indexOf(QLatin1Char('='));
        if (equals > 0) {
            keys.append(option.left(equals).trimmed().toUtf8());
            values.append(option.mid(equals + 1).trimmed().toUtf8());
        }
    }
    // These pointers lead into keys and values, which therefore have to stay alive and unchanged
    // until the connect call returns. A null entry ends each array.
    std::vector<const char *> keyPointers, valuePointers;
    for (qsizetype i = 0; i < keys.size(); ++i) {
        keyPointers.push_back(keys.at(i).constData());
        valuePointers.push_back(values.at(i).constData());
    }
    keyPointers.push_back(nullptr);
    valuePointers.push_back(nullptr);
    // The final 0 makes libpq take the database name literally, even if it looks like a connection
    // string.
    mConnection = PQconnectdbParams(keyPointers.data(), valuePointers.data(), 0);
    if (PQstatus(mConnection) != CONNECTION_OK) {
        // A failed attempt still returns a connection object that holds the reason, so the message
        // is read before PQfinish() frees it.
        setLastError(QSqlError(QStringLiteral("QPSQL: Unable to connect"),
                               trimmedUtf8(PQerrorMessage(mConnection)), QSqlError::ConnectionError));
        setOpenError(true);
        PQfinish(mConnection);
        mConnection = nullptr;
        return false;
    }
    // Dates and times are read in ISO form whatever the server's default; a pooler keeps this
    // setting per client (it is one the server reports).
    if (!runCommand("SET DateStyle = ISO", QSqlError::ConnectionError, QStringLiteral("Unable to connect"))) {
        // runCommand() has already set the last error.
        PQfinish(mConnection);
        mConnection = nullptr;
        setOpenError(true);
        return false;
    }
    setOpen(true);
    setOpenError(false);
    return true;
}

// Can be called when nothing is open. The streaming mark is cleared before the connection ends, so
// that result's discard() will not try to read from a connection that is gone.
void PgDriver::close()
{
    mStreaming = nullptr; // its remaining rows go with the connection
    if (mConnection)
        PQfinish(mConnection);
    mConnection = nullptr;
    if (isOpen()) {
        setOpen(false);
        setOpenError(false);
    }
}

QSqlResult *PgDriver::createResult() const
{
    return new PgResult(this);
}

// Has to run before anything is sent on the connection. The streaming result reads its remaining
// rows into memory and can go on being fetched while the new command uses the connection.
void PgDriver::freeConnection() const
{
    if (mStreaming)
        mStreaming->bufferRest();
}

// Runs a command that returns no rows and reports failure through the driver's last error; what
// becomes the driver's part of the message. A statement that does return rows counts as failed,
// since only PGRES_COMMAND_OK is accepted.
bool PgDriver::runCommand(const char *sql, QSqlError::ErrorType type, const QString &what)
{
    if (!mConnection) {
        setLastError(
            QSqlError(QStringLiteral("QPSQL: ") + what, QStringLiteral("connection not open"), type));
        return false;
    }
    freeConnection();
    PGresult *result = PQexec(mConnection, sql);
    // COMMIT in a failed transaction rolls back and says so in its tag.
    const bool rolledBack = qstrcmp(sql, "COMMIT") == 0 && qstrcmp(PQcmdStatus(result), "ROLLBACK") == 0;
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK && !rolledBack;
    if (!ok) {
        QSqlError error = makePgError(what, result, mConnection, type);
        // The server calls such a COMMIT a success and sends no error text, so the words are
        // supplied here.
        if (PQresultStatus(result) == PGRES_COMMAND_OK)
            error = QSqlError(QStringLiteral("QPSQL: ") + what,
                              QStringLiteral("the transaction had failed and was rolled back"), type);
        setLastError(error);
    }
    PQclear(result);
    return ok;
}

bool PgDriver::beginTransaction()
{
    return runCommand("BEGIN", QSqlError::TransactionError, QStringLiteral("Could not begin transaction"));
}

bool PgDriver::commitTransaction()
{
    return runCommand("COMMIT", QSqlError::TransactionError, QStringLiteral("Could not commit transaction"));
}

bool PgDriver::rollbackTransaction()
{
    return runCommand("ROLLBACK", QSqlError::TransactionError,
                      QStringLiteral("Could not rollback transaction"));
}

QStringList PgDriver::tables(QSql::TableType type) const
{
    // Each requested kind adds one condition and they are joined with OR, so tables and views
    // together give a single query with two conditions.
    QStringList kinds;
    if (type & QSql::Tables)
        kinds << QStringLiteral(
            "c.relkind IN ('r', 'p') AND n.nspname NOT IN ('pg_catalog', 'information_schema')");
    if (type & QSql::Views)
        kinds << QStringLiteral("c.relkind = 'v' AND n.nspname NOT IN ('pg_catalog', 'information_schema')");
    if (type & QSql::SystemTables)
        kinds << QStringLiteral("c.relkind = 'r' AND n.nspname = 'pg_catalog'");
    QStringList names;
    if (kinds.isEmpty() || !isOpen())
        return names;
    // The query object takes ownership of the result, and a forward-only one reads the names row
    // by row.
    QSqlQuery query(createResult());
    query.setForwardOnly(true);
    // Tables of the public schema by their own name, the others qualified by their schema.
    if (!query.exec(QStringLiteral("SELECT CASE WHEN n.nspname = 'public' THEN c.relname "
                                   "ELSE n.nspname || '.' || c.relname END FROM pg_class c "
                                   "JOIN pg_namespace n ON n.oid = c.relnamespace WHERE (") +
                    kinds.join(QStringLiteral(") OR (")) + QStringLiteral(")")))
        return names;
    while (query.next())
        names << query.value(0).toString();
    return names;
}

// The pointer is null while the connection is closed, and the driver keeps ownership of it.
QVariant PgDriver::handle() const
{
    return QVariant::fromValue(static_cast<void *>(mConnection));
}

// ---- PgResult ----

PgResult::PgResult(const PgDriver *driver) : QSqlResult(driver) {}

PgResult::~PgResult()
{
    discard();
}

const PgDriver *PgResult::pgDriver() const
{
    return static_cast<const PgDriver *>(driver());
}

// Frees all rows held and gives the connection back if this result was streaming. It leaves the
// active flag and the position to the caller, and repeated calls are harmless because PQclear()
// accepts null.
void PgResult::discard()
{
    const PgDriver *d = pgDriver();
    if (d && d->mStreaming == this) {
        // The rest of the rows are read and dropped: a cancel would abort the caller's transaction.
        drain(d->mConnection);
        d->mStreaming = nullptr;
    }
    for (PGresult *row : mBuffered)
        PQclear(row);
    mBuffered.clear();
    PQclear(mResult);
    mResult = nullptr;
    mRow = -1;
    mStreaming = false;
}

// Only the driver's mark is cleared. The result's own flag stays set, so fetching remains forward
// only and size() unknown, while takeResult() now serves the rows from memory.
void PgResult::bufferRest()
{
    const PgDriver *d = pgDriver();
    if (d->mStreaming != this)
        return;
    // The closing result or an error is queued along with the rows, so fetchNext() meets the same
    // end as it would on the connection.
    while (PGresult *rest = PQgetResult(d->mConnection))
        mBuffered.push_back(rest);
    d->mStreaming = nullptr;
}

PGresult *PgResult::takeResult()
{
    // Buffered rows go first, which keeps the server's order. Null means that neither the buffer
    // nor the connection has anything more for this result.
    if (!mBuffered.empty()) {
        PGresult *result = mBuffered.front();
        mBuffered.pop_front();
        return result;
    }
    const PgDriver *d = pgDriver();
    return d && d->mStreaming == this ? PQgetResult(d->mConnection) : nullptr;
}

void PgResult::fail(const QString &what, PGresult *result, QSqlError::ErrorType type)
{
    setLastError(makePgError(what, result, pgDriver()->mConnection, type));
}

// Succeeds whatever the text is; a syntax error shows up when exec() sends it.
bool PgResult::prepare(const QString &query)
{
    discard();
    // Nothing goes to the server yet: the text travels with its values at exec().
    mSql = withNumberedMarkers(query);
    return true;
}

bool PgResult::reset(const QString &query)
{
    discard();
    // The text goes out as written, without marker numbering, so a question mark used as an
    // operator stays one.
    mSql = query.toUtf8();
    return run(mSql, {});
}

bool PgResult::exec()
{
    return run(mSql, boundValues());
}

bool PgResult::run(const QByteArray &sql, const QVariantList &values)
{
    // Comes before freeConnection(): if this same result was streaming, its old rows are dropped
    // instead of being buffered for nobody.
    discard();
    setActive(false);
    setAt(QSql::BeforeFirstRow);
    const PgDriver *d = pgDriver();
    PGconn *connection = d ? d->mConnection : nullptr;
    if (!connection) {
        setLastError(QSqlError(QStringLiteral("QPSQL: Unable to create query"),
                               QStringLiteral("connection not open"), QSqlError::ConnectionError));
        return false;
    }
    d->freeConnection();

    std::vector<Parameter> parameters;
    parameters.reserve(std::size_t(values.size()));
    for (const QVariant &value : values)
        parameters.push_back(toParameter(value));
    // libpq wants the parameters as parallel arrays. A null text pointer means NULL, and the
    // lengths count for binary values only. The pointers lead into parameters, which must not
    // change before the send.
    std::vector<Oid> types;
    std::vector<const char *> texts;
    std::vector<int> lengths, formats;
    for (const Parameter &p : parameters) {
        types.push_back(p.type);
        texts.push_back(p.null ? nullptr : p.bytes.constData());
        lengths.push_back(int(p.bytes.size()));
        formats.push_back(p.format);
    }
    // The last argument, 0, asks for all columns as text, the form pgTextValue() reads.
    if (!PQsendQueryParams(connection, sql.constData(), int(parameters.size()), types.data(), texts.data(),
                           lengths.data(), formats.data(), 0)) {
        fail(QStringLiteral("Unable to create query"), nullptr, QSqlError::StatementError);
        return false;
    }
    // Single row mode can be chosen only between sending the query and reading its first result.
    // If libpq refuses it, the whole result is read as for a query that is not forward only.
    mStreaming = isForwardOnly() && PQsetSingleRowMode(connection);
    if (mStreaming)
        d->mStreaming = this;
    return takeFirstResult();
}

// Reads the command's first result: the first row of a stream, the whole result otherwise.
bool PgResult::takeFirstResult()
{
    PGconn *connection = pgDriver()->mConnection;
    PGresult *first = PQgetResult(connection);
    // A null result has the status PGRES_FATAL_ERROR, so it takes the failure path below.
    const ExecStatusType status = PQresultStatus(first);
    if (status == PGRES_SINGLE_TUPLE) {
        mResult = first; // its row is the first; fetchNext() moves onto it
    } else {
        // A stream without rows, or one that fails at once, has no single row to begin with. Its
        // marks are cleared here, as drain() is about to read the connection to its end.
        if (mStreaming) {
            pgDriver()->mStreaming = nullptr;
            mStreaming = false;
        }
        // Results past the first (none for one statement) are dropped.
        drain(connection);
        if (status != PGRES_TUPLES_OK && status != PGRES_COMMAND_OK) {
            fail(QStringLiteral("Unable to create query"), first, QSqlError::StatementError);
            PQclear(first);
            return false;
        }
        mResult = first;
    }
    mSelect = status == PGRES_SINGLE_TUPLE || status == PGRES_TUPLES_OK;
    // The column types are worked out once per command, because every row of a stream has the same
    // columns.
    mTypes.clear();
    for (int i = 0, n = PQnfields(mResult); i < n; ++i)
        mTypes.push_back(metaTypeOf(PQftype(mResult, i)));
    setSelect(mSelect);
    setActive(true);
    return true;
}

bool PgResult::fetch(int row)
{
    if (!isActive() || !mSelect)
        return false;
    // A stream moves forward one row at a time: at row 4 only row 5 can be asked for, and any
    // other row gives false without losing data.
    if (mStreaming || !mBuffered.empty())
        return row == at() + 1 ? fetchNext() : false;
    if (!mResult || row < 0 || row >= PQntuples(mResult))
        return false;
    mRow = row;
    setAt(row);
    return true;
}

bool PgResult::fetchFirst()
{
    // The first row of a stream can be reached only once, before anything else was fetched.
    if (mStreaming || !mBuffered.empty())
        return at() == QSql::BeforeFirstRow && fetchNext();
    return fetch(0);
}

bool PgResult::fetchLast()
{
    // An empty result asks for row -1, which fetch() refuses.
    if (!mStreaming && mBuffered.empty())
        return mResult && fetch(PQntuples(mResult) - 1);
    // A stream is read to its end, keeping its last row.
    PGresult *last = nullptr;
    int lastAt = at();
    while (fetchNext()) {
        PQclear(last);
        last = mResult;
        // Taking the row away from mResult keeps the next fetchNext() from clearing it, so only
        // the most recent row stays in memory.
        mResult = nullptr;
        mRow = -1;
        lastAt = at();
    }
    // Either there was no row left or the stream broke off; a row kept from a broken stream is not
    // passed off as the last one.
    if (!last || lastError().isValid()) {
        PQclear(last);
        return false;
    }
    PQclear(mResult);
    mResult = last;
    // mRow counts within the result held, which has a single row here, while at() counts through
    // the stream: after five rows at() is 4 and mRow 0.
    mRow = 0;
    setAt(lastAt);
    return true;
}

bool PgResult::fetchNext()
{
    if (!isActive() || !mSelect || at() == QSql::AfterLastRow)
        return false;
    // The whole result is in memory, so moving on is only a matter of the index.
    if (!mStreaming && mBuffered.empty()) {
        if (mResult && at() + 1 < PQntuples(mResult)) {
            mRow = at() + 1;
            setAt(mRow);
            return true;
        }
        mRow = -1;
        setAt(QSql::AfterLastRow);
        return false;
    }
    // takeFirstResult() has already read this row from the connection; asking for another one here
    // would skip it.
    if (at() == QSql::BeforeFirstRow && mRow < 0 && PQresultStatus(mResult) == PGRES_SINGLE_TUPLE) {
        mRow = 0; // the row exec() read
        setAt(0);
        return true;
    }
    PGresult *row = takeResult();
    const ExecStatusType status = PQresultStatus(row);
    if (status == PGRES_SINGLE_TUPLE) {
        // The previous row is freed here, and views that text() gave into it end with it.
        PQclear(mResult);
        mResult = row;
        mRow = 0;
        setAt(at() + 1);
        return true;
    }
    // The end of the stream (its closing result keeps the columns for record()), or a failure.
    mRow = -1;
    setAt(QSql::AfterLastRow);
    // A stream that went well closes with a result that has no rows but does have the column
    // descriptions.
    if (status == PGRES_TUPLES_OK) {
        PQclear(mResult);
        mResult = row;
    } else if (row) {
        fail(QStringLiteral("Unable to fetch row"), row, QSqlError::StatementError);
        PQclear(row);
    } else {
        fail(QStringLiteral("Unable to fetch row"), nullptr, QSqlError::ConnectionError);
    }
    // Whatever is left after the end (nothing normally) is dropped, which frees the connection.
    while (PGresult *rest = takeResult())
        PQclear(rest);
    // The driver's mark may already belong to another result or be empty if the rest was buffered,
    // so it is cleared only when it is this one's.
    if (pgDriver()->mStreaming == this)
        pgDriver()->mStreaming = nullptr;
    mStreaming = false;
    return false;
}

// Gives the server's text without converting or copying it; the view lasts as long as the current
// result. False means NULL, no current row or no such column, and value is left untouched.
bool PgResult::text(int column, std::string_view &value) const
{
    if (mRow < 0 || !mResult || column < 0 || column >= int(mTypes.size()) ||
        PQgetisnull(mResult, mRow, column))
        return false;
    value =
        std::string_view(PQgetvalue(mResult, mRow, column), std::size_t(PQgetlength(mResult, mRow, column)));
    return true;
}

unsigned PgResult::oid(int column) const
{
    // 0 is not a valid type oid and stands for no such column.
    return mResult && column >= 0 && column < PQnfields(mResult) ? PQftype(mResult, column) : 0;
}

bool PgResult::isNull(int column)
{
    return mRow < 0 || !mResult || column < 0 || column >= int(mTypes.size()) ||
           PQgetisnull(mResult, mRow, column);
}

QVariant PgResult::data(int column)
{
    if (mRow < 0 || !mResult || column < 0 || column >= int(mTypes.size()))
        return {};
    const int type = mTypes[std::size_t(column)];
    // NULL keeps the column's type, so the caller gets a null QVariant of, say, QDate and not an
    // untyped one.
    if (PQgetisnull(mResult, mRow, column))
        return QVariant(QMetaType(type));
    return pgTextValue(
        PQftype(mResult, column),
        std::string_view(PQgetvalue(mResult, mRow, column), std::size_t(PQgetlength(mResult, mRow, column))),
        numericalPrecisionPolicy());
}

// The count is known only when all rows are in memory; -1 tells Qt that it is unknown.
int PgResult::size()
{
    return !mStreaming && mBuffered.empty() && mSelect && mResult ? PQntuples(mResult) : -1;
}

int PgResult::numRowsAffected()
{
    if (!mResult || mStreaming)
        return -1;
    // libpq gives the count as text, 3 for INSERT 0 3, and an empty text for commands without one,
    // which atoi() reads as 0.
    return std::atoi(PQcmdTuples(mResult));
}

QSqlRecord PgResult::record() const
{
    QSqlRecord info;
    if (!isActive() || !mSelect || !mResult)
        return info;
    constexpr int kVarHeader = 4;
    for (int i = 0, n = PQnfields(mResult); i < n; ++i) {
        const Oid type = PQftype(mResult, i);
        QSqlField field(QString::fromUtf8(PQfname(mResult, i)), QMetaType(metaTypeOf(type)));
        // Lengths and precisions as Qt's driver derives them from the type's modifier.
        int length = PQfsize(mResult, i);
        int precision = PQfmod(mResult, i);
        if (type == kTimestamp || type == kTimestampTz) {
            precision = 3;
        } else if (type == kNumeric) {
            // The modifier packs both numbers: numeric(10,2) has 10 * 65536 + 2 + 4 = 655366.
            // Shifted right by 16 bits it gives the length 10, and less the 4 its low half gives
            // the precision 2. A plain numeric has -1 and skips this.
            if (precision != -1) {
                length = precision >> 16;
                precision = (precision - kVarHeader) & 0xffff;
            }
        } else if (length == -1 && precision >= kVarHeader) {
            // Types of variable size report the size -1, and their modifier is the declared length
            // plus 4: varchar(20) has 24, which gives 20.
            length = precision - kVarHeader;
            precision = -1;
        }
        field.setLength(length);
        field.setPrecision(precision);
        info.append(field);
    }
    return info;
}

QVariant PgResult::handle() const
{
    return QVariant::fromValue(static_cast<void *>(mResult));
}

// Rows not fetched yet are given up here, which frees the connection without buffering them.
void PgResult::detachFromResultSet()
{
    discard();
}

} // namespace xpl
