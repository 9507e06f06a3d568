#pragma once

#include "platform/dataset/dataset.h"
#include "platform/dataset/fielddef.h"
#include "platform/sql/database.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <map>

namespace xpl {

class TADOIBQuery;

// A named query parameter (":P_NAME" in the text). Its value always travels to the database
// as bound data, never as part of the SQL text.
class QueryParam
{
public:
    explicit QueryParam(QString name = {}) : mName(std::move(name)) {}

    const QString &name() const { return mName; }
    void setAsString(const QString &text) { set(QVariant(text)); } // empty text stays text, not NULL
    void setAsInteger(qint64 value) { set(QVariant(value)); }
    void setAsFloat(double value) { set(QVariant(value)); }
    // Dates travel as 'YYYY-MM-DD' and date-times given to set() as 'YYYY-MM-DD HH:MM:SS' (how the database
    // stores them); an invalid one binds NULL.
    void setAsDate(const QDate &date) { set(QVariant(date)); }
    void setNull() { set(QVariant()); } // binds SQL NULL
    void set(const QVariant &value)     // any of the types above; an invalid QVariant is NULL
    {
        mValue = value;
        mAssigned = true;
    }
    const QVariant &value() const { return mValue; }
    bool isAssigned() const { return mAssigned; } // false until one of the setters ran

private:
    QString mName;
    QVariant mValue;
    bool mAssigned = false;
};

// One field of the current record of an open query; valid while the query stays open.
class QueryField
{
public:
    QueryField(const TADOIBQuery *query, int index) : mQuery(query), mIndex(index) {}

    QString name() const;
    FieldType type() const;
    bool isNull() const;
    // The value as text: dates and date-times by FormatSettings, numbers in its decimal form,
    // NULL as empty text.
    QString asString() const;
    // Numbers as they are, numeric text parsed by FormatSettings, NULL as 0; HostError otherwise.
    double asFloat() const;
    qint64 asInteger() const; // asFloat rounded toward zero for float fields
    QDate asDate() const;     // dates, date-times and date text; NULL: invalid date
    QVariant value() const;   // the stored value (QDate, QDateTime, qint64, double, QString)

private:
    const TADOIBQuery *mQuery;
    int mIndex;
};

// The host's read-only query over the company database for several SQL dialects. The caller
// fills SQL (the neutral text) and, when a database needs another wording, SQL_ORACLE, SQL_MSSQL
// or SQL_IB; open() runs the text of the connection's dialect, or SQL when that one is empty.
// Parameters ":P_NAME" are bound by name (a name used twice is bound at both places). open()
// reads every row into memory, so recordCount() and first() work on every driver.
// The query must be used in the thread that opened its connection. Every statement runs on the
// thread of its connection: on the application's main thread, a connection opened on demand
// (databaselease.h) is opened, used and closed for the query by a helper thread, which hands the
// rows back while the windows stay painted (uiwait.h).
class TADOIBQuery : public DataSet
{
public:
    // name: how messages call the query (e.g. "qryRegiao"); connectionName: the Qt connection
    // opened by openDatabase, empty for Qt's default connection.
    explicit TADOIBQuery(QString name, QString connectionName = {});
    ~TADOIBQuery() override;

    QStringList SQL;        // neutral text (SQLite, PostgreSQL), and the fallback of the others
    QStringList SQL_ORACLE; // text for Oracle
    QStringList SQL_MSSQL;  // text for SQL Server
    QStringList SQL_IB;     // text for InterBase / Firebird

    const QString &name() const { return mName; }
    const QString &connectionName() const { return mConnectionName; }

    // The text run for a dialect: its own list when not blank, else SQL.
    QString sqlFor(SqlDialect dialect) const;

    // The parameter of that name (case-insensitive, without ':'), created on first use; keeps
    // its value across close/open.
    QueryParam &paramByName(const QString &name);

    // Runs the text and reads all rows (re-runs it when already open). HostError "Falha ao executar
    // a consulta <name>: <reason>" when the connection is not open, a parameter of the text has
    // no value or the database rejects the text.
    void open();
    void close(); // forgets the rows and the structure; text and parameters stay

    // Labels and widths (and the required flag) for the fields of the same name; the types
    // always come from the result. Applies to the open result and to later ones.
    void setDeclaredFields(const QList<FieldDef> &fields);

    // The field of the current record; HostError when the query has no field of that name.
    QueryField fieldByName(const QString &name) const;
    int fieldIndex(const QString &name) const; // -1 when absent
    int fieldCount() const { return static_cast<int>(mFields.size()); }

    // DataSet
    // Names as the database reports them, except PostgreSQL's folded lower-case names, which
    // are given in upper case like the texts write them; lookups ignore case anyway.
    QList<FieldDef> fieldDefs() const override { return mFields; }
    bool isActive() const override { return mActive; }
    int recordCount() const override { return static_cast<int>(mRows.size()); }
    void first() override { mRecord = 0; }
    void next() override;
    bool eof() const override { return !mActive || mRecord >= recordCount(); }
    QString fieldAsString(const QString &name) const override { return fieldByName(name).asString(); }
    double fieldAsFloat(const QString &name) const override { return fieldByName(name).asFloat(); }

private:
    friend class QueryField;
    struct Result
    {
        QList<FieldDef> fields;
        QList<QVariantList> rows;
    };
    // The whole query on the named connection, in the thread that runs this: the connection's
    // lease, the checks, the statement and every row.
    Result run(const QString &connection) const;
    // Runs the positional text with its values on db, in db's thread, and reads every row.
    Result execute(QSqlDatabase &db, const QString &text, const QVariantList &values) const;
    void applyDeclaredFields();
    const QVariant &cell(int index) const; // HostError when there is no current record
    [[noreturn]] void fail(const QString &reason) const;
    [[noreturn]] void failField(int index, const QString &reason) const;

    QString mName;
    QString mConnectionName;
    std::map<QString, QueryParam> mParams; // by upper-case name; references stay valid
    QList<FieldDef> mDeclared;
    QList<FieldDef> mFields;
    QList<QVariantList> mRows;
    int mRecord = 0;
    bool mActive = false;
};

} // namespace xpl
