// Opening templates: damaged headers, files that cannot be opened or created, field lists,
// and the U400 template the generator writes.

#include "dbftestsupport.h"
#include "platform/core/hosterror.h"
#include "platform/dbf/dbfreader.h"
#include "platform/dbf/dbftable.h"
#include "support/dbfread.h"

#include <QDir>
#include <QJsonArray>
#include <QProcess>
#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <functional>
#include <gtest/gtest.h>

using namespace xpl;
using namespace xpl::dbftest;

namespace {

// Returns the message of the error open() throws, and checks that the failed table does not count
// as open. If opening works, the text "(opened)" comes back, which matches none of the expected
// messages and shows in the failure output.
QString openError(const QString &path)
{
    DbfTable table;
    table.setTableName(path);
    try {
        table.open();
    } catch (const HostError &e) {
        EXPECT_FALSE(table.isOpen());
        return e.text();
    }
    return QStringLiteral("(opened)");
}

struct Damage
{
    const char *what;                        // fragment of the message
    std::function<void(QByteArray &)> apply; // on a template NOME C10, PRECO N8.2: header 97, record 19
};

TEST(DbfHeader, DamagedTemplatesGiveAClearError)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString good = dir.filePath(QStringLiteral("good.dbf"));
    DbfTable::createEmpty(good, fieldsFrom({QStringLiteral("NOME:C:10:0"), QStringLiteral("PRECO:N:8:2")}));
    const QByteArray original = fileBytes(good);
    // 32 bytes of header, 2 descriptions of 32, the terminator and the 0x1A marker make 98. The
    // offsets and numbers in the cases below rest on this layout.
    ASSERT_EQ(original.size(), 98);

    // Bytes 8 and 10 are the low bytes of header and record length, byte 4 that of the record
    // count, 96 the place of the terminator and 32 + 16 the length of the first field. A header
    // length of 65 would fit one field and lies within the file, so only the comparison with the
    // two descriptions can catch it. A zero length for NOME also upsets the record sum, 9 against
    // 19, so the zero must be reported first.
    const Damage damages[] = {
        {"menos que um cabeçalho", [](QByteArray &b) { b.truncate(20); }},
        {"o cabeçalho declara 200 bytes, mas o arquivo tem só 98", [](QByteArray &b) { b[8] = char(200); }},
        {"comprimento do cabeçalho (65 bytes) não corresponde às descrições de 2 campos (97 bytes)",
         [](QByteArray &b) { b[8] = char(65); }},
        {"comprimento do registro (30 bytes) não corresponde à soma dos campos mais o indicador de exclusão "
         "(19 bytes)",
         [](QByteArray &b) { b[10] = char(30); }},
        {"falta o terminador 0x0D", [](QByteArray &b) { b[96] = '\0'; }},
        {"o campo NOME tem comprimento zero", [](QByteArray &b) { b[32 + 16] = '\0'; }},
        {"o cabeçalho indica 5 registros, mas o arquivo só contém 0", [](QByteArray &b) { b[4] = char(5); }},
    };
    int n = 0;
    for (const Damage &d : damages) {
        SCOPED_TRACE(d.what);
        // Each case damages a fresh copy, so faults do not add up.
        QByteArray bytes = original;
        d.apply(bytes);
        const QString path = dir.filePath(QStringLiteral("damaged%1.dbf").arg(++n));
        writeBytes(path, bytes);
        const QString message = openError(path);
        EXPECT_TRUE(message.startsWith(QStringLiteral("Estrutura da tabela %1 danificada: ").arg(path)))
            << qPrintable(message);
        EXPECT_TRUE(message.contains(QString::fromUtf8(d.what))) << qPrintable(message);
        EXPECT_EQ(fileBytes(path), bytes); // a damaged file is left as it was
        // The reader checks the header in its constructor and must give the very same message as
        // the table.
        try {
            DbfReader reader(path);
            ADD_FAILURE() << "reader accepted a damaged header";
        } catch (const HostError &e) {
            EXPECT_EQ(e.text(), message);
        }
    }
}

TEST(DbfHeader, FilesThatCannotBeUsedNameTheSystemReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath(QStringLiteral("U400.dbf"));
    // The expected reason comes from strerror() instead of being written out, so the test does not
    // depend on the system's wording.
    const QString reasonMissing = QString::fromLocal8Bit(std::strerror(ENOENT));

    QString message = openError(missing);
    EXPECT_TRUE(message.contains(missing) && message.contains(reasonMissing)) << qPrintable(message);

    message = openError(dir.path()); // a folder where the table should be
    EXPECT_TRUE(message.contains(dir.path()) &&
                message.contains(QString::fromLocal8Bit(std::strerror(EISDIR))))
        << qPrintable(message);

    // Here it is the folder that is missing; the message must still name the full path of the
    // table.
    const QString noFolder = dir.filePath(QStringLiteral("sem-pasta/U400.dbf"));
    try {
        DbfTable::createEmpty(noFolder, fieldsFrom({QStringLiteral("NOME:C:10:0")}));
        ADD_FAILURE() << "created in a missing folder";
    } catch (const HostError &e) {
        EXPECT_TRUE(e.text().contains(noFolder) && e.text().contains(reasonMissing)) << e.what();
    }

    // On a table that was never opened, insert() and field() throw, while flush() and close() may
    // be called without harm.
    DbfTable closed;
    EXPECT_THROW(closed.insert(), HostError);
    EXPECT_THROW(closed.field(QStringLiteral("NOME")), HostError);
    EXPECT_NO_THROW(closed.flush());
    EXPECT_NO_THROW(closed.close());
}

TEST(DbfHeader, UnusableFieldDefinitionsAreRefused)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("t.dbf"));
    // In order: a name of 14 characters where DBF allows 10, a name starting with a digit, two
    // names that differ only in case, a type that is not supported, a zero length, a number with
    // no room left for a digit before the point (4 - 3 decimals - 1 point = 0), a date not 8 wide,
    // a logical not 1 wide, and no fields at all.
    const QStringList bad[] = {
        {QStringLiteral("NOMEMUITOLONGO:C:10:0")},
        {QStringLiteral("1NOME:C:10:0")},
        {QStringLiteral("NOME:C:10:0"), QStringLiteral("nome:C:5:0")},
        {QStringLiteral("NOME:M:10:0")},
        {QStringLiteral("NOME:C:0:0")},
        {QStringLiteral("VALOR:N:4:3")},
        {QStringLiteral("DATA:D:6:0")},
        {QStringLiteral("ATIVO:L:2:0")},
        {},
    };
    for (const QStringList &definitions : bad) {
        SCOPED_TRACE(definitions.join(QLatin1Char(' ')).toStdString());
        EXPECT_THROW(DbfTable::createEmpty(path, fieldsFrom(definitions)), HostError);
    }

    // The fault is in PRECO, the second definition but the third line: the number in the message
    // counts comment lines too.
    const QString csv = dir.filePath(QStringLiteral("campos.csv"));
    writeBytes(csv, "# comment\nNOME,C,10,0,name\nPRECO,N,doze,2,price\n");
    try {
        readDbfFieldList(csv);
        ADD_FAILURE() << "bad length accepted";
    } catch (const HostError &e) {
        EXPECT_TRUE(e.text().startsWith(QStringLiteral("Linha 3 da lista de campos %1 inválida").arg(csv)))
            << e.what();
    }
}

// The generator's U400 template: the field list as written, empty and valid, and usable by
// the table writer for a full row.
TEST(DbfHeader, GeneratedU400Template)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString csv = QStringLiteral(XPL_SOURCE_DIR "/db/u400_fields.csv");
    const QString path = dir.filePath(QStringLiteral("U400.dbf"));
    QProcess tool;
    tool.start(QStringLiteral(XPL_BINARY_DIR "/bin/maketemplate"), {csv, path});
    // False as well when the tool cannot be started, so the exit code below is read only after a
    // real run.
    ASSERT_TRUE(tool.waitForFinished(60000));
    ASSERT_EQ(tool.exitCode(), 0) << tool.readAllStandardError().constData();

    const QByteArray bytes = fileBytes(path);
    ASSERT_GT(bytes.size(), 32);
    EXPECT_EQ(quint8(bytes.at(0)), 0x03);
    // The code page mark of the header, which goes with the cp850 expected from the reader below.
    EXPECT_EQ(quint8(bytes.at(29)), 0x02);
    EXPECT_EQ(structureProblem(path, 0), QString());

    // The CSV read here on its own: name,type,length,decimals per line.
    QList<QJsonArray> expectedFields;
    // Only the first four columns are compared; what follows them on a line is ignored.
    for (const QByteArray &line : fileBytes(csv).split('\n')) {
        if (line.trimmed().isEmpty() || line.startsWith('#'))
            continue;
        const QList<QByteArray> p = line.split(',');
        expectedFields.append(
            QJsonArray{QString::fromLatin1(p[0]), QString::fromLatin1(p[1]), p[2].toInt(), p[3].toInt()});
    }
    // Without this fixed number, a line lost from the CSV would go unnoticed, since the template
    // is made from the same file and would lack the field too.
    ASSERT_EQ(expectedFields.size(), 28);
    const QJsonObject empty = xpl::test::readDbf(path);
    EXPECT_EQ(empty.value(QStringLiteral("encoding")).toString(), QStringLiteral("cp850"));
    EXPECT_EQ(empty.value(QStringLiteral("headerCount")).toInt(), 0);
    const QJsonArray fields = empty.value(QStringLiteral("fields")).toArray();
    ASSERT_EQ(fields.size(), expectedFields.size());
    for (qsizetype i = 0; i < fields.size(); ++i)
        EXPECT_EQ(fields.at(i).toArray(), expectedFields.at(i));

    // The table is named here by folder and file name separately, where the other tests give a
    // full path.
    DbfTable table;
    table.setDatabaseName(dir.path());
    table.setTableName(QStringLiteral("U400.dbf"));
    table.open();
    table.insert();
    table.field(QStringLiteral("CODIGENE")).setAsString(QStringLiteral("12345678"));
    table.field(QStringLiteral("PESSOAFJ")).setAsString(QStringLiteral("J"));
    // Read with the day first, so it is stored as 1 April and comes back as 2024-04-01.
    table.field(QStringLiteral("IVALIDAD")).setAsString(QStringLiteral("01/04/2024"));
    // The field keeps four decimals and the half is rounded up, so 10.12345 comes back as 10.1235.
    table.field(QStringLiteral("PRECUNIT")).setAsFloat(10.12345);
    table.field(QStringLiteral("PERCICMS")).setAsString(QStringLiteral("18"));
    // The ç exists in CP850 and survives; the long dash does not and is stored as a question mark.
    table.field(QStringLiteral("DESCLIST")).setAsString(QStringLiteral("Lista de preços – maio"));
    table.post();
    // The file is read back by separate code, so the table is closed first.
    table.close();
    const QJsonArray records = xpl::test::readDbf(path).value(QStringLiteral("records")).toArray();
    ASSERT_EQ(records.size(), 1);
    const QJsonObject r = records.at(0).toObject();
    EXPECT_EQ(r.value(QStringLiteral("CODIGENE")).toString(), QStringLiteral("12345678"));
    EXPECT_EQ(r.value(QStringLiteral("PESSOAFJ")).toString(), QStringLiteral("J"));
    EXPECT_EQ(r.value(QStringLiteral("IVALIDAD")).toString(), QStringLiteral("2024-04-01"));
    EXPECT_EQ(r.value(QStringLiteral("PRECUNIT")).toDouble(), 10.1235);
    EXPECT_EQ(r.value(QStringLiteral("PERCICMS")).toDouble(), 18.0);
    // PRECECON was not assigned between insert() and post(), and such a field must read as null,
    // not as zero.
    EXPECT_TRUE(r.value(QStringLiteral("PRECECON")).isNull());
    EXPECT_EQ(r.value(QStringLiteral("DESCLIST")).toString(), QStringLiteral("Lista de preços ? maio"));
}

} // namespace
