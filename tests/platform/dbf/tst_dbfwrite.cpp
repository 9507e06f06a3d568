// Writing rows into a template: exact bytes, the row cycle, and a valid file after every flush,
// close and failure, read back by dbfread.

#include "dbftestsupport.h"
#include "platform/core/hosterror.h"
#include "platform/dbf/dbftable.h"
#include "support/dbfread.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QLocale>
#include <QTemporaryDir>
#include <clocale>
#include <csignal>
#include <cstring>
#include <gtest/gtest.h>
#include <iostream>
#include <sys/resource.h>

using namespace xpl;
using namespace xpl::dbftest;

namespace {

// NOME C10, PRECO N8.2, DATA D8, ATIVO L1: one field of each kind; records are 28 bytes.
QList<DbfFieldDef> smallFields()
{
    return fieldsFrom({QStringLiteral("NOME:C:10:0"), QStringLiteral("PRECO:N:8:2"),
                       QStringLiteral("DATA:D:8:0"), QStringLiteral("ATIVO:L:1:0")});
}

class DbfWrite : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mPath = mDir.filePath(QStringLiteral("U400.dbf"));
        DbfTable::createEmpty(mPath, smallFields(), 0x02, QDate(2024, 1, 2));
        mTable.setDatabaseName(mDir.path());
        mTable.setTableName(QStringLiteral("U400.dbf"));
    }

    // Appends one row: name, price text, date text, logical text.
    void addRow(const QString &name, const QString &price, const QString &date, const QString &active)
    {
        mTable.insert();
        mTable.field(QStringLiteral("NOME")).setAsString(name);
        mTable.field(QStringLiteral("PRECO")).setAsString(price);
        mTable.field(QStringLiteral("DATA")).setAsString(date);
        mTable.field(QStringLiteral("ATIVO")).setAsString(active);
        mTable.post();
    }

    // Row i of the numbered fixture: "ITEM<i>", price i + 0.25, day i of March 2024.
    void addNumberedRow(int i)
    {
        addRow(QStringLiteral("ITEM%1").arg(i), QStringLiteral("%1.25").arg(i),
               QStringLiteral("%1/03/2024").arg(i, 2, 10, QLatin1Char('0')), QStringLiteral("T"));
    }

    // dbfread sees exactly `count` numbered rows, header count included.
    static void expectNumberedRows(const QString &path, int count)
    {
        const QJsonObject table = xpl::test::readDbf(path);
        EXPECT_EQ(table.value(QStringLiteral("headerCount")).toInt(), count);
        const QJsonArray records = table.value(QStringLiteral("records")).toArray();
        ASSERT_EQ(records.size(), count);
        for (int i = 1; i <= count; ++i) {
            const QJsonObject r = records.at(i - 1).toObject();
            EXPECT_EQ(r.value(QStringLiteral("NOME")).toString(), QStringLiteral("ITEM%1").arg(i));
            EXPECT_EQ(r.value(QStringLiteral("PRECO")).toDouble(), i + 0.25);
            EXPECT_EQ(r.value(QStringLiteral("DATA")).toString(),
                      QStringLiteral("2024-03-%1").arg(i, 2, 10, QLatin1Char('0')));
            EXPECT_EQ(r.value(QStringLiteral("ATIVO")).toBool(), true);
        }
    }

    QString copyOfTable(const QString &name, const QString &from = {})
    {
        const QString copy = mDir.filePath(name);
        QFile::remove(copy);
        EXPECT_TRUE(QFile::copy(from.isEmpty() ? mPath : from, copy));
        return copy;
    }

    // The work file the open table writes into (".U400.dbf.XXXXXX" beside it); empty when none.
    QString workFile() const
    {
        const QStringList names =
            QDir(mDir.path()).entryList({QStringLiteral(".U400.dbf.*")}, QDir::Files | QDir::Hidden);
        return names.size() == 1 ? mDir.filePath(names.first()) : QString();
    }

    QTemporaryDir mDir;
    QString mPath;
    DbfTable mTable;
};

TEST_F(DbfWrite, GoldenBytes)
{
    mTable.setUpdateDate(QDate(2024, 3, 15));
    mTable.open();
    mTable.insert();
    mTable.field(QStringLiteral("NOME")).setAsString(QStringLiteral("Pão"));
    mTable.field(QStringLiteral("PRECO")).setAsFloat(12.345);
    mTable.field(QStringLiteral("DATA")).setAsString(QStringLiteral("15/03/2024"));
    mTable.field(QStringLiteral("ATIVO")).setAsString(QStringLiteral("S"));
    mTable.post();
    addRow(QStringLiteral("Açúcar refinado"), QStringLiteral("-0.5"), QString(), QStringLiteral("f"));
    mTable.close();

    const QByteArray expected =
        QByteArray::fromHex(
            // version, 2024-03-15, 2 records, header 161, record 28, driver 0x02
            "03 7c 03 0f 02000000 a100 1c00 0000 00 00 000000000000000000000000 00 02 0000"
            // NOME C 10
            "4e4f4d4500000000000000 43 00000000 0a 00 0000000000000000000000000000"
            // PRECO N 8.2
            "505245434f000000000000 4e 00000000 08 02 0000000000000000000000000000"
            // DATA D 8
            "4441544100000000000000 44 00000000 08 00 0000000000000000000000000000"
            // ATIVO L 1
            "415449564f000000000000 4c 00000000 01 00 0000000000000000000000000000"
            "0d") +
        // "Pão" in CP850, 12.345 rounded half away from zero
        QByteArray(" P\xc6o       ") + QByteArray("   12.35") + "20240315" + "T" +
        // cut to 10 characters; blank date
        QByteArray(" A\x87\xa3"
                   "car ref") +
        QByteArray("   -0.50") + "        " + "F" + "\x1a";
    EXPECT_EQ(fileBytes(mPath).toHex(' '), expected.toHex(' '));

    const QJsonObject table = xpl::test::readDbf(mPath);
    const QJsonArray records = table.value(QStringLiteral("records")).toArray();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).toObject().value(QStringLiteral("NOME")).toString(), QStringLiteral("Pão"));
    EXPECT_EQ(records.at(1).toObject().value(QStringLiteral("NOME")).toString(),
              QStringLiteral("Açúcar ref"));
    EXPECT_EQ(records.at(1).toObject().value(QStringLiteral("PRECO")).toDouble(), -0.5);
    EXPECT_TRUE(records.at(1).toObject().value(QStringLiteral("DATA")).isNull());
    EXPECT_EQ(records.at(1).toObject().value(QStringLiteral("ATIVO")).toBool(true), false);
}

TEST_F(DbfWrite, RowCycle)
{
    EXPECT_EQ(mTable.filePath(), mPath);
    DbfTable trailingSlash;
    trailingSlash.setDatabaseName(mDir.path() + QLatin1Char('/'));
    trailingSlash.setTableName(QStringLiteral("U400.dbf"));
    EXPECT_EQ(trailingSlash.filePath(), mPath);

    mTable.close(); // closed: nothing happens
    mTable.open();
    EXPECT_TRUE(mTable.isOpen());
    DbfField name = mTable.field(QStringLiteral("nome")); // names are case-insensitive
    EXPECT_EQ(name.name(), QStringLiteral("NOME"));
    mTable.setAfterInsert([&] { name.setAsString(QStringLiteral("PADRAO")); });

    // Assigning without a pending row, posting without one, unknown field: clear errors.
    try {
        name.setAsString(QStringLiteral("x"));
        ADD_FAILURE() << "no pending row accepted";
    } catch (const HostError &e) {
        EXPECT_TRUE(e.text().contains(QStringLiteral("NOME"))) << e.what();
    }
    EXPECT_THROW(mTable.post(), HostError);
    try {
        mTable.field(QStringLiteral("PRECO2"));
        ADD_FAILURE() << "unknown field accepted";
    } catch (const HostError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Campo PRECO2 não encontrado na tabela %1.").arg(mPath));
    }

    mTable.insert(); // callback fills the default
    mTable.post();
    mTable.insert();
    name.setAsString(QStringLiteral("CANCELADO"));
    mTable.cancel(); // dropped
    mTable.insert();
    name.setAsString(QStringLiteral("EM € CURSO"));
    mTable.insert(); // the modified pending row is posted first
    EXPECT_EQ(mTable.recordCount(), 2);
    mTable.setAfterInsert(nullptr);
    mTable.cancel(); // drops the row the callback filled
    mTable.insert(); // unmodified pending row: dropped by the next insert
    mTable.insert();
    mTable.field(QStringLiteral("PRECO")).setAsFloat(1);
    mTable.post();
    mTable.insert(); // pending at close: dropped
    name.setAsString(QStringLiteral("PENDENTE"));
    EXPECT_EQ(mTable.recordCount(), 3);

    EXPECT_EQ(mTable.unmappedCount(), 1); // '€' has no byte in CP850
    mTable.close();
    EXPECT_FALSE(mTable.isOpen());
    EXPECT_THROW(name.setAsString(QStringLiteral("x")), HostError); // handle of a closed table

    EXPECT_EQ(structureProblem(mPath, 3), QString());
    const QJsonArray records = xpl::test::readDbf(mPath).value(QStringLiteral("records")).toArray();
    ASSERT_EQ(records.size(), 3);
    EXPECT_EQ(records.at(0).toObject().value(QStringLiteral("NOME")).toString(), QStringLiteral("PADRAO"));
    EXPECT_EQ(records.at(1).toObject().value(QStringLiteral("NOME")).toString(),
              QStringLiteral("EM ? CURSO"));
    EXPECT_EQ(records.at(2).toObject().value(QStringLiteral("NOME")).toString(), QString());
    EXPECT_EQ(records.at(2).toObject().value(QStringLiteral("PRECO")).toDouble(), 1.0);

    // The header carries today's date when none is set.
    const QDate before = QDate::currentDate();
    mTable.open();
    mTable.close();
    const QDate after = QDate::currentDate();
    const QByteArray bytes = fileBytes(mPath);
    const QDate stamped(1900 + quint8(bytes.at(1)), quint8(bytes.at(2)), quint8(bytes.at(3)));
    EXPECT_TRUE(stamped == before || stamped == after) << qPrintable(stamped.toString(Qt::ISODate));
}

TEST_F(DbfWrite, UnmappedCharacterIsReplacedAndNoted)
{
    mTable.open();
    addRow(QStringLiteral("ok"), QString(), QString(), QString());
    addRow(QStringLiteral("5 €"), QString(), QString(), QString());
    EXPECT_EQ(mTable.unmappedCount(), 1);
    EXPECT_EQ(mTable.unmappedCharacters(),
              QStringList{QStringLiteral("registro 2, campo NOME: '€' (U+20AC) gravado como '?'")});
    mTable.close();
    EXPECT_EQ(DbfTable().unmappedCount(), 0);
}

// Control characters would break the DOS reader's screens and records: blanks, noted like the
// '?' replacements. Only rows that are written are noted, each once, under its own number.
TEST_F(DbfWrite, ControlCharactersBecomeBlanksAndOnlyWrittenRowsAreNoted)
{
    mTable.open();
    addRow(QStringLiteral("a\tb\nc\r"), QString(), QString(), QString());
    mTable.insert(); // rejected, as the direct export cancels a row it lists
    mTable.field(QStringLiteral("NOME")).setAsString(QStringLiteral("x\x1b€"));
    mTable.cancel();
    addRow(QString::fromUtf8("\xe2\x82\xac") + QChar(u'\0') + QStringLiteral("\x7f"), QString(), QString(),
           QString());
    mTable.insert(); // pending at close: dropped, not noted
    mTable.field(QStringLiteral("NOME")).setAsString(QStringLiteral("\x1b"));

    EXPECT_EQ(mTable.controlCount(), 5);
    EXPECT_EQ(
        mTable.controlCharacters(),
        (QStringList{
            QStringLiteral("registro 1, campo NOME: caractere de controle U+0009 gravado como espaço"),
            QStringLiteral("registro 1, campo NOME: caractere de controle U+000A gravado como espaço"),
            QStringLiteral("registro 1, campo NOME: caractere de controle U+000D gravado como espaço"),
            QStringLiteral("registro 2, campo NOME: caractere de controle U+0000 gravado como espaço"),
            QStringLiteral("registro 2, campo NOME: caractere de controle U+007F gravado como espaço")}));
    EXPECT_EQ(mTable.unmappedCount(), 1);
    EXPECT_EQ(mTable.unmappedCharacters(),
              QStringList{QStringLiteral("registro 2, campo NOME: '€' (U+20AC) gravado como '?'")});
    mTable.close();

    const QByteArray bytes = fileBytes(mPath);
    const int header = quint8(bytes.at(8)) | quint8(bytes.at(9)) << 8;
    EXPECT_EQ(bytes.mid(header + 1, 10), QByteArray("a b c     "));
    EXPECT_EQ(bytes.mid(header + 28 + 1, 10), QByteArray("?         "));
    const QJsonArray records = xpl::test::readDbf(mPath).value(QStringLiteral("records")).toArray();
    ASSERT_EQ(records.size(), 2);
    EXPECT_EQ(records.at(0).toObject().value(QStringLiteral("NOME")).toString(), QStringLiteral("a b c"));
}

// A table opened by a relative folder lands there even when the current directory changes
// before close() (the template copy of the next region does that).
TEST_F(DbfWrite, RelativeTableStaysInItsFolderWhenTheCurrentDirectoryChanges)
{
    const QString before = QDir::currentPath();
    ASSERT_TRUE(QDir::setCurrent(mDir.path()));
    DbfTable table;
    table.setDatabaseName(QStringLiteral("."));
    table.setTableName(QStringLiteral("U400.dbf"));
    table.open();
    table.insert();
    table.field(QStringLiteral("NOME")).setAsString(QStringLiteral("ITEM1"));
    table.post();
    ASSERT_TRUE(QDir::setCurrent(QDir::tempPath()));
    table.close();
    QDir::setCurrent(before);
    EXPECT_EQ(structureProblem(mPath, 1), QString());
    EXPECT_EQ(workFile(), QString());
}

TEST_F(DbfWrite, FailureKeepsPostedRows)
{
    mTable.open();
    for (int i = 1; i <= 3; ++i)
        addNumberedRow(i);
    mTable.insert();
    mTable.field(QStringLiteral("NOME")).setAsString(QStringLiteral("RUIM"));
    try {
        mTable.field(QStringLiteral("PRECO")).setAsString(QStringLiteral("abc"));
        ADD_FAILURE() << "bad number accepted";
    } catch (const HostError &e) {
        EXPECT_EQ(e.text(), QStringLiteral("Valor 'abc' inválido para o campo numérico PRECO (registro 4)."));
    }
    mTable.close(); // as the cleanup of a failed export does
    EXPECT_EQ(structureProblem(mPath, 3), QString());
    expectNumberedRows(mPath, 3);
}

// The table at its path stays the valid table it was at open() until close() replaces it; the
// work file that replaces it is a valid table with the rows of every flush.
TEST_F(DbfWrite, EveryFlushLeavesAValidTable)
{
    mTable.setBufferSize(3 * 28); // three rows: flushes by itself after rows 3 and 6
    mTable.open();
    const QString work = workFile();
    ASSERT_FALSE(work.isEmpty());
    for (int i = 1; i <= 4; ++i)
        addNumberedRow(i);
    const QString early = copyOfTable(QStringLiteral("early.dbf"), work);
    EXPECT_EQ(structureProblem(early, 3), QString());
    EXPECT_EQ(structureProblem(mPath, 0), QString());
    for (int i = 5; i <= 7; ++i)
        addNumberedRow(i);
    mTable.flush();
    const QString flushed = copyOfTable(QStringLiteral("flushed.dbf"), work);
    EXPECT_EQ(structureProblem(flushed, 7), QString());
    EXPECT_EQ(structureProblem(mPath, 0), QString());
    for (int i = 8; i <= 10; ++i)
        addNumberedRow(i);
    EXPECT_EQ(mTable.recordCount(), 10);
    mTable.close();
    EXPECT_EQ(structureProblem(mPath, 10), QString());
    EXPECT_EQ(workFile(), QString()); // renamed into place
    expectNumberedRows(early, 3);
    expectNumberedRows(flushed, 7);
    expectNumberedRows(mPath, 10);
}

TEST_F(DbfWrite, AppendsToATableWithRows)
{
    mTable.open();
    addNumberedRow(1);
    addNumberedRow(2);
    mTable.close();
    // Bytes some other writer left after the end marker are cut.
    QFile file(mPath);
    ASSERT_TRUE(file.open(QIODevice::Append));
    file.write("junk after the marker");
    file.close();

    mTable.open();
    EXPECT_EQ(mTable.recordCount(), 2);
    addNumberedRow(3);
    mTable.close();
    EXPECT_EQ(structureProblem(mPath, 3), QString());
    expectNumberedRows(mPath, 3);
}

// A real write failure: the file-size limit makes write() fail with EFBIG, as a full disk would
// with ENOSPC.
TEST_F(DbfWrite, WriteFailureKeepsEarlierRows)
{
    mTable.setBufferSize(2 * 28);
    mTable.open();
    addNumberedRow(1);
    addNumberedRow(2); // flushed: the work file now ends after row 2 and its marker
    const qint64 size = QFileInfo(workFile()).size();

    struct rlimit saved = {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    struct rlimit limited = saved;
    limited.rlim_cur = static_cast<rlim_t>(size + 10);
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &limited), 0);
    QString message;
    try {
        addNumberedRow(3);
        addNumberedRow(4); // fills the buffer: the flush fails
    } catch (const HostError &e) {
        message = e.text();
    }
    setrlimit(RLIMIT_FSIZE, &saved);
    std::signal(SIGXFSZ, oldHandler);

    EXPECT_TRUE(message.contains(mPath)) << qPrintable(message);
    EXPECT_TRUE(message.contains(QString::fromLocal8Bit(strerror(EFBIG)))) << qPrintable(message);
    EXPECT_EQ(structureProblem(mPath, 0), QString());      // the table as it was, right after the failure
    EXPECT_EQ(structureProblem(workFile(), 2), QString()); // what replaces it: the rows before
    EXPECT_EQ(mTable.recordCount(), 2);
    mTable.close();
    EXPECT_EQ(structureProblem(mPath, 2), QString());
    expectNumberedRows(mPath, 2);
}

TEST_F(DbfWrite, NumbersIgnoreTheMachineLocale)
{
    const std::string savedC = std::setlocale(LC_ALL, nullptr);
    const char *commaLocale = nullptr;
    for (const char *name : {"pt_BR.UTF-8", "pt_BR.utf8", "de_DE.UTF-8", "fr_FR.UTF-8"}) {
        if (std::setlocale(LC_ALL, name)) {
            commaLocale = name;
            break;
        }
    }
    if (!commaLocale)
        std::cout << "[ INFO ] no C locale with ',' decimals installed; checking with QLocale only\n";
    const QLocale savedQt;
    QLocale::setDefault(QLocale(QLocale::Portuguese, QLocale::Brazil));

    mTable.open();
    mTable.insert();
    mTable.field(QStringLiteral("PRECO")).setAsFloat(1234.5);
    mTable.post();
    mTable.insert();
    mTable.field(QStringLiteral("PRECO")).setAsString(QStringLiteral("-99.995"));
    mTable.post();
    mTable.close();

    QLocale::setDefault(savedQt);
    std::setlocale(LC_ALL, savedC.c_str());

    // Raw bytes: dbfread would also read "1234,50".
    const QByteArray bytes = fileBytes(mPath);
    const int header = 161;
    EXPECT_EQ(bytes.mid(header + 11, 8), QByteArray(" 1234.50"));
    EXPECT_EQ(bytes.mid(header + 28 + 11, 8), QByteArray(" -100.00"));
}

} // namespace
