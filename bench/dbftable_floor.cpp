// The direct export's work in one process, written through our own table writer: the server's
// query stepped through the SQLite C API and the same records put into a copy of the template by
// DbfTable, with no server, no wire and no screen. Beside the plain floor (plain_floor.c) it
// shows what DbfTable costs. Its table is byte for byte the export's (header date aside).
//   xplbench_dbftablefloor --sqlite <file> --template <U400.dbf> --out <folder> [--from D --to D]
// Prints "dbftable_rows=N dbftable_s=S dbftable_peak_kib=K".
#include "appserver/listapreco.h"
#include "appserver/priceselection.h"
#include "platform/contract/exchangefields.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datapacket.h"
#include "platform/dbf/dbftable.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <array>
#include <cstdio>
#include <sqlite3.h>
#include <sys/resource.h>

using namespace xpl;

namespace {

// Field types of the query's first 22 columns, as the reply declares them (listapreco.cpp).
constexpr std::array<FieldType, 22> kTypes = {
    FieldType::String, FieldType::String, FieldType::String, FieldType::String, FieldType::String,
    FieldType::String, FieldType::Date,   FieldType::Date,   FieldType::Float,  FieldType::Float,
    FieldType::Float,  FieldType::Float,  FieldType::Float,  FieldType::Float,  FieldType::String,
    FieldType::Date,   FieldType::String, FieldType::String, FieldType::String, FieldType::String,
    FieldType::String, FieldType::String};

// SQLITE_ROW and SQLITE_DONE pass as well as SQLITE_OK, so one helper serves the open, the
// prepares and the last step of the query. The message comes from the connection's latest error,
// so call this before anything else uses db.
void check(int rc, sqlite3 *db, const char *what)
{
    if (rc != SQLITE_OK && rc != SQLITE_ROW && rc != SQLITE_DONE)
        throw HostError(
            QStringLiteral("%1: %2").arg(QLatin1String(what), QString::fromUtf8(sqlite3_errmsg(db))));
}

} // namespace

int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions({{QStringLiteral("sqlite"), QStringLiteral("SQLite file"), QStringLiteral("file")},
                       {QStringLiteral("template"), QStringLiteral("empty U400.dbf"), QStringLiteral("file")},
                       {QStringLiteral("out"), QStringLiteral("folder for U400.dbf"), QStringLiteral("dir")},
                       {QStringLiteral("central"), QStringLiteral("central branch"), QStringLiteral("code"),
                        QStringLiteral("0001")},
                       {QStringLiteral("from"), QStringLiteral("initial date"), QStringLiteral("date"),
                        QStringLiteral("2030-01-01")},
                       {QStringLiteral("to"), QStringLiteral("final date"), QStringLiteral("date"),
                        QStringLiteral("2030-12-31")}});
    parser.process(app);
    // Declared outside the try block so that the catch below can still close it.
    sqlite3 *db = nullptr;
    try {
        // A named variable, because PriceSelection::read takes it by pointer.
        QString regions = QStringLiteral("T");
        const PriceSelection selection =
            PriceSelection::read(QString(), &regions, QStringLiteral("T"), QString(),
                                 QDate::fromString(parser.value(QStringLiteral("from")), Qt::ISODate),
                                 QDate::fromString(parser.value(QStringLiteral("to")), Qt::ISODate));
        const QString folder = parser.value(QStringLiteral("out"));
        const QString path = QDir(folder).filePath(QStringLiteral("U400.dbf"));
        // QFile::copy refuses to overwrite, so the table of an earlier run has to go first. The
        // result is ignored because there may be no such table.
        QFile::remove(path);
        if (!QFile::copy(parser.value(QStringLiteral("template")), path))
            throw HostError(QStringLiteral("template copy failed: %1").arg(path));

        // Started after the template copy, so dbftable_s covers opening the database, preparing
        // and stepping the query, reading the terms, writing the records and closing the table.
        QElapsedTimer timer;
        timer.start();
        // SQLite normally sets db even when the open fails, which is how check can fetch the
        // reason and the catch can close the handle.
        check(sqlite3_open_v2(parser.value(QStringLiteral("sqlite")).toUtf8().constData(), &db,
                              SQLITE_OPEN_READONLY, nullptr),
              db, "open");
        sqlite3_stmt *statement = nullptr;
        const QByteArray sql = listaPrecoSql(selection).toUtf8();
        check(sqlite3_prepare_v2(db, sql.constData(), int(sql.size()), &statement, nullptr), db, "prepare");
        const QByteArray central = parser.value(QStringLiteral("central")).toUtf8();
        // SQLite numbers parameters from 1. The central branch takes the first and the selection's
        // values follow in their own order, which has to match the placeholders in the text from
        // listaPrecoSql.
        int bind = 1;
        sqlite3_bind_text(statement, bind++, central.constData(), int(central.size()), SQLITE_TRANSIENT);
        for (const QVariant &value : selection.values()) {
            // 64-bit integers stay integers so that they compare as numbers; the other values go
            // in as text. The UTF-8 bytes are a temporary that dies with the statement, so
            // SQLITE_TRANSIENT is needed to make SQLite take its own copy.
            if (value.typeId() == QMetaType::LongLong)
                sqlite3_bind_int64(statement, bind++, value.toLongLong());
            else
                sqlite3_bind_text(statement, bind++, value.toString().toUtf8().constData(), -1,
                                  SQLITE_TRANSIENT);
        }

        // The payment terms' DOS codes, as the server reads them (once per call).
        PaymentTerms terms;
        {
            sqlite3_stmt *read = nullptr;
            check(sqlite3_prepare_v2(db, "SELECT CDFORMAPGTO, CDFORMAPGTODOS FROM FORMAPGTO", -1, &read,
                                     nullptr),
                  db, "prepare");
            while (sqlite3_step(read) == SQLITE_ROW) {
                std::optional<std::string> dos;
                // A NULL code stays an empty optional, which keeps "no DOS code" apart from an
                // empty one. The cut to three counts characters, not bytes, since it happens after
                // decoding: "ABCD" becomes "ABC".
                if (sqlite3_column_type(read, 1) != SQLITE_NULL)
                    dos = QString::fromUtf8(reinterpret_cast<const char *>(sqlite3_column_text(read, 1)))
                              .left(3)
                              .toStdString();
                terms.add(reinterpret_cast<const char *>(sqlite3_column_text(read, 0)), std::move(dos));
            }
            sqlite3_finalize(read);
        }

        // Opens the template copy made above; folder and name must add up to the same path.
        DbfTable table;
        table.setDatabaseName(folder);
        table.setTableName(QStringLiteral("U400.dbf"));
        table.open();
        // Looked up by name once, so the row loop works by index alone. Position i must mean the
        // same column in directExportFields, in kTypes and in the query's select list.
        std::array<DbfField, 22> fields;
        for (std::size_t i = 0; i < fields.size(); ++i)
            fields[i] = table.field(directExportFields()[i].qName());
        qint64 rows = 0;
        // One buffer for the floats of every row: a formatted number has to be stored in its field
        // before the next one is formatted.
        char number[packet::kMaxCanonicalSize];
        // Kept outside the loop so that the check after it can tell a normal end (SQLITE_DONE)
        // from a failed step.
        int rc = SQLITE_OK;
        while ((rc = sqlite3_step(statement)) == SQLITE_ROW) {
            // The terms first: a row with a term that has no DOS code is rejected, never written.
            std::array<const std::string *, listaPrecoTermCount> dos{};
            bool rejected = false;
            for (int t = 0; t < listaPrecoTermCount; ++t) {
                const int column = listaPrecoFirstTermColumn + t;
                // An unused term is no reason to reject: its pointer stays null and its field is
                // written empty. Only a code that is present but yields no DOS code rejects the
                // row.
                if (sqlite3_column_type(statement, column) == SQLITE_NULL)
                    continue;
                const auto *code = reinterpret_cast<const char *>(sqlite3_column_text(statement, column));
                dos[std::size_t(t)] = terms.dosCode(
                    std::string_view(code, std::size_t(sqlite3_column_bytes(statement, column))));
                // Once set it stays set, so a later good term cannot bring the row back.
                rejected = rejected || !dos[std::size_t(t)];
            }
            // Skipped before insert(), so the table never holds a half-filled record for it and
            // rows does not count it.
            if (rejected)
                continue;
            table.insert();
            for (int i = 0; i < int(fields.size()); ++i) {
                std::string_view text;
                // Read before the value is fetched as text, because SQLite leaves the type
                // undefined after a conversion.
                const int type = sqlite3_column_type(statement, i);
                // From the first term column on, the field gets the translated DOS code instead of
                // the query's own value. The subtraction turns the column into an index into dos,
                // so the term columns among the 22 fields may not outnumber listaPrecoTermCount.
                if (i >= listaPrecoFirstTermColumn) {
                    const std::string *code = dos[std::size_t(i - listaPrecoFirstTermColumn)];
                    if (code)
                        text = *code;
                } else if (type == SQLITE_NULL) {
                } else if (kTypes[std::size_t(i)] == FieldType::Float) {
                    // formatFloat fills number and returns the length, which bounds the view.
                    text = std::string_view(number,
                                            packet::formatFloat(sqlite3_column_double(statement, i), number));
                } else {
                    const auto *bytes = reinterpret_cast<const char *>(sqlite3_column_text(statement, i));
                    // The view points into SQLite's memory, valid only until the next step, so it
                    // is used at once below.
                    text = std::string_view(bytes, std::size_t(sqlite3_column_bytes(statement, i)));
                }
                // The direct path takes the canonical text as it is. When the field declines it,
                // the value is formatted as a display string and set through the slower general
                // route.
                if (!fields[std::size_t(i)].setCanonical(kTypes[std::size_t(i)], text)) {
                    QString formatted;
                    canonicalAsString(kTypes[std::size_t(i)], text, formatted);
                    fields[std::size_t(i)].setAsString(formatted);
                }
            }
            table.post();
            ++rows;
        }
        // A failed step throws here, so no timing is printed for a partial table.
        check(rc, db, "step");
        // Must precede sqlite3_close, which refuses to close a connection that still has open
        // statements.
        sqlite3_finalize(statement);
        // Closed inside the timed span, so any work the table does on closing counts.
        table.close();
        const double seconds = double(timer.nsecsElapsed()) / 1e9;
        sqlite3_close(db);
        rusage usage{};
        // The peak is the whole process's since it started, not only that of the timed part; Linux
        // reports it in KiB.
        getrusage(RUSAGE_SELF, &usage);
        std::printf("dbftable_rows=%lld dbftable_s=%.3f dbftable_peak_kib=%ld\n",
                    static_cast<long long>(rows), seconds, usage.ru_maxrss);
    } catch (const std::exception &error) {
        if (db)
            sqlite3_close(db);
        std::fprintf(stderr, "%s\n", error.what());
        return 1;
    }
    return 0;
}
