/*
 * Runs one read-only SQL query and keeps its whole result in memory for reading record by record.
 * Opening picks the text for the connection's dialect, checks that it is a single query, binds the
 * named parameters by position, executes it and converts each value to the stored form of its
 * field's type. The database connection is needed only while this runs; afterwards the rows and a
 * record index are all that reading uses. Field objects are light handles that look up the current
 * record at each read, so they follow next() and depend on the query staying open.
 */
#include "platform/sql/adoibquery.h"

#include "platform/core/formatsettings.h"
#include "platform/core/hosterror.h"
#include "platform/core/uiwait.h"
#include "platform/sql/databaselease.h"
#include "platform/sql/namedparams.h"

#include <QRegularExpression>
#include <QSqlDriver>
#include <QSqlError>
#include <QSqlField>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QSqlResult>
#include <cmath>
#include <optional>
#include <sqlite3.h>

namespace xpl {

namespace {

// isoDate and isoDateTime test for lengths 10 and 19, which are the lengths these two patterns
// produce. Change them together.
const QString kIsoDate = QStringLiteral("yyyy-MM-dd");
const QString kIsoDateTime = QStringLiteral("yyyy-MM-dd HH:mm:ss");

// A list with no lines counts as blank too, which is how sqlFor recognises a dialect without a
// text of its own.
bool isBlank(const QStringList &lines)
{
    for (const QString &line : lines) {
        if (!line.trimmed().isEmpty())
            return false;
    }
    return true;
}

// The value a parameter is bound with: dates in the text form the database stores, a null text
// as empty text (only setNull means NULL).
QVariant bindValue(const QVariant &value)
{
    switch (value.typeId()) {
    case QMetaType::QDate: {
        const QDate date = value.toDate();
        // An invalid date is bound as NULL rather than as empty text.
        return date.isValid() ? QVariant(date.toString(kIsoDate)) : QVariant();
    }
    case QMetaType::QDateTime: {
        const QDateTime dateTime = value.toDateTime();
        // The pattern stops at whole seconds, so milliseconds in the value are not sent.
        return dateTime.isValid() ? QVariant(dateTime.toString(kIsoDateTime)) : QVariant();
    }
    case QMetaType::QString: {
        const QString text = value.toString();
        return text.isNull() ? QVariant(QStringLiteral("")) : QVariant(text);
    }
    default:
        return value;
    }
}

FieldType typeOfMeta(int typeId)
{
    switch (typeId) {
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Short:
    case QMetaType::UShort:
        return FieldType::Integer;
    case QMetaType::Double:
    case QMetaType::Float:
        return FieldType::Float;
    case QMetaType::QDate:
        return FieldType::Date;
    case QMetaType::QDateTime:
        return FieldType::DateTime;
    case QMetaType::Bool:
        return FieldType::Boolean;
    // Types not listed, such as byte arrays, are shown as text.
    default:
        return FieldType::String;
    }
}

// SQLite keeps the declared type of a table column; Qt maps only some of them, so DATE and
// TIMESTAMP columns (stored as ISO text) are recognised here. Returns false without a
// declared type (an expression).
bool typeOfDeclared(const QString &declared, FieldType &type, int &size)
{
    // Here type and size are left as the caller set them.
    if (declared.isEmpty())
        return false;
    const QString upper = declared.toUpper();
    static const QRegularExpression sizeExpression(QStringLiteral("\\(\\s*(\\d+)"));
    const QRegularExpressionMatch match = sizeExpression.match(upper);
    size = 0;
    // The order of the tests matters: DATETIME also starts with DATE, so the longer names come
    // first, or date-times would lose their time.
    if (upper.startsWith(QLatin1String("DATETIME")) || upper.startsWith(QLatin1String("TIMESTAMP")))
        type = FieldType::DateTime;
    else if (upper.startsWith(QLatin1String("DATE")))
        type = FieldType::Date;
    else if (upper.contains(QLatin1String("INT")))
        type = FieldType::Integer;
    else if (upper.startsWith(QLatin1String("NUMERIC")) || upper.startsWith(QLatin1String("DECIMAL")) ||
             upper.contains(QLatin1String("REAL")) || upper.contains(QLatin1String("FLOA")) ||
             upper.contains(QLatin1String("DOUB")))
        type = FieldType::Float;
    else if (upper.startsWith(QLatin1String("BOOL")))
        type = FieldType::Boolean;
    else {
        type = FieldType::String;
        // Only text takes a size from the declaration: VARCHAR(40) gives String with size 40,
        // while NUMERIC(10,2) gives Float and size 0.
        if (match.hasMatch())
            size = match.captured(1).toInt();
    }
    return true;
}

QDate isoDate(const QString &text)
{
    // The length test keeps date-times out, and an impossible day such as 2024-02-30 gives an
    // invalid date. Callers test isValid() to learn whether the text was a date.
    return text.size() == 10 ? QDate::fromString(text, kIsoDate) : QDate();
}

QDateTime isoDateTime(const QString &text)
{
    if (text.size() == 19) {
        QString normal = text;
        // Index 10 is the separator between date and time. Overwriting it lets
        // "2024-03-15T08:30:00" and "2024-03-15 08:30:00" parse alike.
        normal[10] = QLatin1Char(' ');
        return QDateTime::fromString(normal, kIsoDateTime);
    }
    return QDateTime();
}

// Turns a value as the driver gave it into the stored form of the field's type.
QVariant normalize(const QVariant &raw, FieldType type)
{
    // A typed null from the driver becomes an invalid QVariant, the one form of NULL that
    // QueryField and cell() users test for.
    if (!raw.isValid() || raw.isNull())
        return QVariant();
    switch (type) {
    case FieldType::Integer:
        // The cast cuts toward zero: 2.9 becomes 2 and -2.9 becomes -2.
        if (raw.typeId() == QMetaType::Double)
            return QVariant(static_cast<qint64>(raw.toDouble()));
        return QVariant(raw.toLongLong());
    case FieldType::Float: {
        bool ok = false;
        const double value = raw.toDouble(&ok);
        // Text that is not a plain number is kept as it is, so asFloat can still try it with the
        // user's number format or name it in an error.
        return ok ? QVariant(value) : QVariant(raw.toString());
    }
    case FieldType::Date:
        if (raw.typeId() == QMetaType::QString) {
            const QString text = raw.toString();
            // A DATE column may hold a full date-time text; only its day is kept. Text that fits
            // neither form stays text instead of turning into a null date.
            const QDate date = text.size() > 10 ? isoDateTime(text).date() : isoDate(text);
            return date.isValid() ? QVariant(date) : QVariant(text);
        }
        return QVariant(raw.toDate());
    case FieldType::DateTime:
        if (raw.typeId() == QMetaType::QString) {
            const QString text = raw.toString();
            QDateTime dateTime = isoDateTime(text);
            // A date alone in a date-time column means midnight: "2024-03-15" becomes 2024-03-15
            // 00:00:00.
            if (!dateTime.isValid() && isoDate(text).isValid())
                dateTime = QDateTime(isoDate(text), QTime(0, 0));
            return dateTime.isValid() ? QVariant(dateTime) : QVariant(text);
        }
        return QVariant(raw.toDateTime());
    case FieldType::Boolean:
        return QVariant(raw.toBool());
    case FieldType::String:
        break;
    }
    return QVariant(raw.toString());
}

// For an SQLite expression column without a declared type: a column whose values are all ISO
// dates (or date-times) is a date (date-time) column, as a table column would be.
FieldType guessTextColumn(const QList<QVariantList> &rows, int column)
{
    bool anyValue = false;
    bool allDates = true;
    bool allDateTimes = true;
    for (const QVariantList &row : rows) {
        const QVariant &value = row.at(column);
        // Nulls say nothing about the type. A column holding nothing else ends as String.
        if (!value.isValid() || value.isNull())
            continue;
        if (value.typeId() != QMetaType::QString)
            return FieldType::String;
        anyValue = true;
        const QString text = value.toString();
        // A text is 10 or 19 characters long, never both, so after the first value at most one
        // flag is still true. A column mixing dates and date-times therefore ends as String.
        allDates = allDates && isoDate(text).isValid();
        allDateTimes = allDateTimes && isoDateTime(text).isValid();
        if (!allDates && !allDateTimes)
            return FieldType::String;
    }
    if (!anyValue)
        return FieldType::String;
    return allDates ? FieldType::Date : FieldType::DateTime;
}

// Why the text is not a single read-only query, or empty when it is one: it must start with
// SELECT or WITH (after blanks, comments and opening parentheses) and hold one statement only.
// Quotes and comments are skipped, so a ';' or a keyword inside them does not count.
QString notAQueryReason(const QString &text)
{
    // Walks the text once, skipping whole comments and quoted parts. "(SELECT 1); -- fim" passes:
    // the parenthesis is skipped, SELECT becomes the first word, ';' ends the statement and only a
    // comment follows. In "SELECT 1; SELECT 2" the second S comes after the end and is refused.
    const qsizetype n = text.size();
    qsizetype i = 0;
    QString firstWord;
    bool statementEnded = false;
    while (i < n) {
        const QChar c = text.at(i);
        if (c.isSpace() || (firstWord.isEmpty() && c == QLatin1Char('('))) {
            ++i;
        } else if (c == QLatin1Char('-') && i + 1 < n && text.at(i + 1) == QLatin1Char('-')) {
            while (i < n && text.at(i) != QLatin1Char('\n'))
                ++i;
        } else if (c == QLatin1Char('/') && i + 1 < n && text.at(i + 1) == QLatin1Char('*')) {
            const qsizetype end = text.indexOf(QLatin1String("*/"), i + 2);
            i = end < 0 ? n : end + 2;
        } else if (statementEnded) {
            return QStringLiteral("o texto tem mais de um comando");
        } else if (c == QLatin1Char('\'') || c == QLatin1Char('"')) {
            // A doubled quote inside is part of the text; the scan simply resumes after each pair.
            const qsizetype end = text.indexOf(c, i + 1);
            // An unclosed quote takes the rest of the text with it and leaves the syntax error for
            // the database to report.
            i = end < 0 ? n : end + 1;
        } else if (c == QLatin1Char(';')) {
            statementEnded = true;
            ++i;
        } else if (firstWord.isEmpty()) {
            qsizetype end = i;
            while (end < n && (text.at(end).isLetterOrNumber() || text.at(end) == QLatin1Char('_')))
                ++end;
            // Takes at least one character, so a text starting with a symbol names that symbol in
            // the message instead of nothing.
            firstWord = text.mid(i, std::max<qsizetype>(end - i, 1)).toUpper();
            if (firstWord != QLatin1String("SELECT") && firstWord != QLatin1String("WITH"))
                return QStringLiteral(
                           "o texto começa com %1 e não é uma consulta (SELECT); esta consulta só lê "
                           "dados")
                    .arg(firstWord);
            i = end;
        } else {
            ++i;
        }
    }
    return firstWord.isEmpty() ? QStringLiteral("a consulta não tem texto SQL") : QString();
}

// A transaction in which PostgreSQL refuses to change anything, around one query; nothing when
// the connection is already inside a transaction (someone else's) or is not PostgreSQL.
class ReadOnlyTransaction
{
public:
    ReadOnlyTransaction(QSqlDatabase &db, bool postgres) : mDb(db)
    {
        if (!postgres || !mDb.transaction())
            return;
        QSqlQuery set(mDb);
        mActive = set.exec(QStringLiteral("SET TRANSACTION READ ONLY"));
        // The transaction has begun by now, so it must be ended here; with mActive false the
        // destructor will not do it.
        if (!mActive)
            mDb.rollback();
    }
    // Runs on normal return and also when a failure throws, so the connection is not left inside
    // the transaction.
    ~ReadOnlyTransaction()
    {
        if (mActive)
            mDb.rollback(); // it only read
    }
    // A copy would roll back the same transaction a second time.
    ReadOnlyTransaction(const ReadOnlyTransaction &) = delete;
    ReadOnlyTransaction &operator=(const ReadOnlyTransaction &) = delete;

private:
    QSqlDatabase &mDb;
    bool mActive = false;
};

} // namespace

// ---- QueryField ----

QString QueryField::name() const
{
    // The index points into the fields of the last open(). After close() there is no such entry,
    // and after a new open() it may be another column, so get the field again from fieldByName.
    return mQuery->mFields.at(mIndex).name;
}

FieldType QueryField::type() const
{
    return mQuery->mFields.at(mIndex).type;
}

bool QueryField::isNull() const
{
    // Still needs a current record: before open or past the last one, cell() throws instead of
    // answering.
    return !mQuery->cell(mIndex).isValid();
}

QVariant QueryField::value() const
{
    return mQuery->cell(mIndex);
}

QString QueryField::asString() const
{
    const QVariant &value = mQuery->cell(mIndex);
    if (!value.isValid())
        return QString();
    const FormatSettings &format = FormatSettings::current();
    // The cases match the forms normalize() stores. Dates and fractional numbers follow the user's
    // format settings; integers are written as plain digits.
    switch (value.typeId()) {
    case QMetaType::QDate:
        return format.formatDate(value.toDate());
    case QMetaType::QDateTime:
        return format.formatDateTime(value.toDateTime());
    case QMetaType::Double:
        return format.formatNumber(value.toDouble());
    case QMetaType::LongLong:
        return QString::number(value.toLongLong());
    case QMetaType::Bool:
        return value.toBool() ? QStringLiteral("true") : QStringLiteral("false");
    default:
        return value.toString();
    }
}

// NULL and blank text read as 0. Text goes through the user's number format, and what cannot be
// read as a number, dates included, raises HostError naming the field.
double QueryField::asFloat() const
{
    const QVariant &value = mQuery->cell(mIndex);
    if (!value.isValid())
        return 0.0;
    switch (value.typeId()) {
    case QMetaType::Double:
    case QMetaType::LongLong:
        return value.toDouble();
    case QMetaType::Bool:
        return value.toBool() ? 1.0 : 0.0;
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return 0.0;
        if (const auto number = FormatSettings::current().parseNumber(text))
            return *number;
        mQuery->failField(mIndex, QStringLiteral("não contém um número (\"%1\")").arg(text));
    }
    default:
        mQuery->failField(mIndex, QStringLiteral("não é numérico"));
    }
}

qint64 QueryField::asInteger() const
{
    const QVariant &value = mQuery->cell(mIndex);
    // Integers skip the detour through double, which is exact only up to 2^53: 9007199254740993
    // would come back as 9007199254740992. Other values are cut toward zero, and NULL gives 0.
    if (value.typeId() == QMetaType::LongLong)
        return value.toLongLong();
    return static_cast<qint64>(std::trunc(asFloat()));
}

QDate QueryField::asDate() const
{
    const QVariant &value = mQuery->cell(mIndex);
    if (!value.isValid())
        return QDate();
    switch (value.typeId()) {
    case QMetaType::QDate:
        return value.toDate();
    case QMetaType::QDateTime:
        return value.toDateTime().date();
    case QMetaType::QString: {
        const QString text = value.toString().trimmed();
        if (text.isEmpty())
            return QDate();
        // The user's date format is tried first and the ISO form second, so a text readable in
        // both ways follows the user's format.
        if (const auto date = FormatSettings::current().parseDate(text))
            return *date;
        if (const QDate date = isoDate(text); date.isValid())
            return date;
        mQuery->failField(mIndex, QStringLiteral("não contém uma data (\"%1\")").arg(text));
    }
    default:
        mQuery->failField(mIndex, QStringLiteral("não é uma data"));
    }
}

// ---- TADOIBQuery ----

TADOIBQuery::TADOIBQuery(QString name, QString connectionName)
    : mName(std::move(name)), mConnectionName(std::move(connectionName))
{
}

TADOIBQuery::~TADOIBQuery() = default;

QString TADOIBQuery::sqlFor(SqlDialect dialect) const
{
    const QStringList *text = &SQL;
    switch (dialect) {
    case SqlDialect::Oracle:
        text = &SQL_ORACLE;
        break;
    case SqlDialect::MsSql:
        text = &SQL_MSSQL;
        break;
    case SqlDialect::InterBase:
        text = &SQL_IB;
        break;
    case SqlDialect::Generic:
        break;
    }
    // A dialect without its own text shares the general one.
    if (isBlank(*text))
        text = &SQL;
    // Joining with newlines keeps a "--" comment from swallowing the line after it.
    return text->join(QLatin1Char('\n'));
}

QueryParam &TADOIBQuery::paramByName(const QString &name)
{
    // Names are stored trimmed, in upper case and without the colon, so " :codigo" and "CODIGO"
    // reach the same parameter. run() looks parameters up by that key.
    QString key = name.trimmed().toUpper();
    if (key.startsWith(QLatin1Char(':')))
        key.remove(0, 1);
    auto found = mParams.find(key);
    // The first mention creates the parameter without a value. run() refuses it if the text uses
    // it unassigned, and ignores a parameter the text does not use.
    if (found == mParams.end())
        found = mParams.emplace(key, QueryParam(key)).first;
    return found->second;
}

// Ends in a throw every time; callers rely on that and have no return after it.
void TADOIBQuery::fail(const QString &reason) const
{
    throw HostError(QStringLiteral("Falha ao executar a consulta %1: %2").arg(mName, reason));
}

void TADOIBQuery::failField(int index, const QString &reason) const
{
    // value(index) gives an empty definition when the index is out of range, so building the
    // message cannot itself fail.
    throw HostError(
        QStringLiteral("O campo %1 da consulta %2 %3.").arg(mFields.value(index).name, mName, reason));
}

void TADOIBQuery::open()
{
    // Dropping the old result first means a failed open leaves the query closed and empty, not
    // showing earlier rows.
    close();
    const QString connection =
        mConnectionName.isEmpty() ? QString::fromLatin1(QSqlDatabase::defaultConnection) : mConnectionName;
    // Every statement steps on the thread of its connection. On the main thread a connection
    // opened on demand and not open now is opened, used and closed for this query by the helper
    // thread that keeps the windows painted meanwhile (uiwait.h), and only the rows come back; a
    // connection that is open (kept open, or held by a lease) is used inline by its thread.
    const bool onHelper =
        waitUsesHelperThread() && isProvidedOnDemand(connection) && !QSqlDatabase::contains(connection);
    // run() is const and hands everything back in a Result, so the members change only here, on
    // the calling thread, once the query has succeeded.
    Result result = onHelper ? uiWait([this, &connection] { return run(connection); }) : run(connection);
    mFields = std::move(result.fields);
    mRows = std::move(result.rows);
    mRecord = 0;
    mActive = true;
    // The field list has just been replaced, so labels, widths and the like must be applied again.
    applyDeclaredFields();
}

TADOIBQuery::Result TADOIBQuery::run(const QString &connection) const
{
    // Held until the rows are read (they are all read here), so an on-demand connection is open
    // only for this query; declared first, it outlives every object below that uses it.
    std::optional<DatabaseLease> lease;
    try {
        lease.emplace(connection);
    } catch (const HostError &error) {
        // Raised again through fail() so that the message names this query.
        fail(error.text());
    }
    QSqlDatabase db = lease->database();
    if (!db.isValid() || !db.isOpen())
        fail(QStringLiteral("a conexão com o banco de dados (%1) não está aberta").arg(connection));

    // The dialect is known only once the connection is open, which is why the text is chosen this
    // late.
    const QString text = sqlFor(dialectOf(db));
    if (text.trimmed().isEmpty())
        fail(QStringLiteral("a consulta não tem texto SQL"));
    // A read-only component: anything but one query is refused before it reaches the database.
    if (const QString reason = notAQueryReason(text); !reason.isEmpty())
        fail(reason);
    const PositionalSql positional = toPositional(text);
    // Values are gathered in the order toPositional lists the names, since binding goes by
    // position. A name listed twice gets its value twice.
    QVariantList values;
    for (const QString &paramName : positional.names) {
        const auto found = mParams.find(paramName);
        // A forgotten parameter is an error rather than a silent NULL, which could return a
        // plausible but wrong result.
        if (found == mParams.end() || !found->second.isAssigned())
            fail(QStringLiteral("o parâmetro %1 não recebeu valor").arg(paramName));
        values.append(bindValue(found->second.value()));
    }
    return execute(db, positional.text, values);
}

TADOIBQuery::Result TADOIBQuery::execute(QSqlDatabase &db, const QString &text,
                                         const QVariantList &values) const
{
    const bool sqlite = db.driverName() == QLatin1String("QSQLITE");
    const bool foldsToLower = db.driverName() == QLatin1String("QPSQL");
    // And the database itself is asked: SQLite says whether the compiled statement writes;
    // PostgreSQL runs it in a read-only transaction (a data-changing WITH is refused there).
    const ReadOnlyTransaction readOnly(db, foldsToLower);
    QSqlQuery query(db);
    // The rows are copied out in one pass below, so the driver need not support moving back.
    query.setForwardOnly(true);
    if (!query.prepare(text))
        fail(sqlErrorText(query.lastError()));
    sqlite3_stmt *statement = nullptr;
    if (sqlite) {
        const QVariant handle = query.result()->handle();
        // The driver's handle is a bare QVariant; the type name is checked before the cast. For
        // other drivers statement stays null and the declared column types are not consulted.
        if (handle.isValid() && qstrcmp(handle.typeName(), "sqlite3_stmt*") == 0)
            statement = *static_cast<sqlite3_stmt *const *>(handle.constData());
        // Has to sit between prepare and exec: the statement must be compiled to be asked, and
        // must not have run yet.
        if (statement && !sqlite3_stmt_readonly(statement))
            fail(QStringLiteral("o texto altera dados e não é uma consulta; esta consulta só lê dados"));
    }
    for (const QVariant &value : values)
        query.addBindValue(value);
    if (!query.exec())
        fail(sqlErrorText(query.lastError()));
    if (!query.isSelect())
        fail(QStringLiteral("o texto não é uma consulta que devolve registros"));

    // The structure: Qt's field types, refined by SQLite's declared column types.
    const QSqlRecord record = query.record();
    QList<FieldDef> fields;
    QList<bool> declaredType;
    for (int i = 0; i < record.count(); ++i) {
        const QSqlField field = record.field(i);
        FieldDef def;
        // PostgreSQL folds unquoted names to lower case; the texts write them in upper case.
        def.name = foldsToLower ? field.name().toUpper() : field.name();
        def.type = typeOfMeta(field.metaType().id());
        if (def.type == FieldType::String && field.length() > 0)
            def.size = static_cast<int>(field.length());
        bool declared = false;
        if (statement) {
            // SQLite returns null for an expression such as MAX(data), so the column stays
            // undeclared and may be guessed from its values later.
            const char *declaredName = sqlite3_column_decltype(statement, i);
            FieldType type;
            int size = 0;
            if (declaredName && typeOfDeclared(QString::fromUtf8(declaredName), type, size)) {
                // The declaration replaces Qt's type and size together, even when the new size is
                // 0.
                def.type = type;
                def.size = size;
                declared = true;
            }
        }
        declaredType.append(declared);
        fields.append(def);
    }

    // Raw values are collected first because guessing a column's type needs all its rows.
    QList<QVariantList> rows;
    while (query.next()) {
        QVariantList row;
        row.reserve(fields.size());
        for (int i = 0; i < fields.size(); ++i)
            row.append(query.value(i));
        rows.append(std::move(row));
    }
    // next() returns false at the end and also on an error, so without this test a broken read
    // would pass for a shorter result.
    if (query.lastError().isValid())
        fail(sqlErrorText(query.lastError()));

    for (int i = 0; i < fields.size(); ++i) {
        FieldDef &def = fields[i];
        // Guessing must come before normalize(), as it looks at the raw text. An undeclared column
        // whose values all look like "2024-03-15" becomes Date, and its cells are then stored as
        // QDate.
        if (sqlite && !declaredType.at(i) && def.type == FieldType::String)
            def.type = guessTextColumn(rows, i);
        for (QVariantList &row : rows)
            row[i] = normalize(row.at(i), def.type);
    }
    return Result{std::move(fields), std::move(rows)};
}

// Clears the result only. The SQL texts, parameters and declared fields stay, so the query can be
// opened again.
void TADOIBQuery::close()
{
    mActive = false;
    mFields.clear();
    mRows.clear();
    mRecord = 0;
}

void TADOIBQuery::setDeclaredFields(const QList<FieldDef> &fields)
{
    mDeclared = fields;
    // Takes effect at once on an open query; on a closed one there are no fields yet, and open()
    // applies it later.
    applyDeclaredFields();
}

void TADOIBQuery::applyDeclaredFields()
{
    // Declarations complete the fields the database returned; they add no columns and never change
    // a type. Names match without regard to case, and the first match is used.
    for (FieldDef &field : mFields) {
        for (const FieldDef &declared : std::as_const(mDeclared)) {
            if (declared.name.compare(field.name, Qt::CaseInsensitive) != 0)
                continue;
            if (!declared.displayLabel.isEmpty())
                field.displayLabel = declared.displayLabel;
            if (declared.displayWidth > 0)
                field.displayWidth = declared.displayWidth;
            // Only fills a gap: an expression column with size 0 takes a declared 40, while a
            // VARCHAR(60) column keeps 60.
            if (declared.size > 0 && field.size == 0 && field.type == FieldType::String)
                field.size = declared.size;
            field.required = declared.required;
            break;
        }
    }
}

void TADOIBQuery::next()
{
    // The index may go one past the last row and no further. With 3 rows it runs 0, 1, 2, 3, and
    // at 3 there is no current record.
    if (mActive && mRecord < recordCount())
        ++mRecord;
}

int TADOIBQuery::fieldIndex(const QString &name) const
{
    for (int i = 0; i < mFields.size(); ++i) {
        // When two columns share a name, the first one is found.
        if (mFields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return i;
    }
    return -1;
}

QueryField TADOIBQuery::fieldByName(const QString &name) const
{
    if (!mActive)
        throw HostError(
            QStringLiteral("A consulta %1 não está aberta; o campo %2 não pode ser lido.").arg(mName, name));
    const int index = fieldIndex(name);
    if (index < 0)
        throw HostError(QStringLiteral("A consulta %1 não tem o campo %2.").arg(mName, name));
    // The handle keeps a pointer to this query, so it must not outlive it.
    return QueryField(this, index);
}

const QVariant &TADOIBQuery::cell(int index) const
{
    // Also covers an empty result, where record 0 already equals the count. A NULL cell does not
    // throw; it returns an invalid QVariant.
    if (!mActive || mRecord >= recordCount()) {
        throw HostError(QStringLiteral("A consulta %1 não está num registro; o campo %2 não pode ser lido.")
                            .arg(mName, mFields.value(index).name));
    }
    // A reference into the stored rows, valid until close() or the next open() replaces them.
    return mRows.at(mRecord).at(index);
}

} // namespace xpl
