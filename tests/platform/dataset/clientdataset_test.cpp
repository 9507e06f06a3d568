// The client data set: navigation, reading values as text and numbers, declared fields,
// editing a small data set, files.
#include "packettestsupport.h"
#include "platform/core/formatsettings.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datapacketwriter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

using namespace xpl;
using xpl::test::field;
using xpl::test::hostErrorOf;

namespace {

// A packet of the given fields with one row per entry of rows; an entry lists each field's
// canonical text, nullptr for null.
QByteArray makePacket(const QList<FieldDef> &fields, const std::vector<std::vector<const char *>> &rows)
{
    ByteArraySink sink;
    // The writer sends its output to the sink, so begin, the rows and end have to run before
    // data() is read.
    DataPacketWriter writer(sink);
    writer.begin(fields);
    for (const auto &row : rows) {
        writer.beginRow();
        for (std::size_t i = 0; i < row.size(); ++i) {
            // A field not set in a row is left null, so a nullptr entry and a row shorter than the
            // field list have the same effect.
            if (row[i])
                writer.setCanonical(int(i), row[i]);
        }
        writer.endRow();
    }
    writer.end();
    return sink.data();
}

// Restores the process's format settings when a test changed them.
struct FormatGuard
{
    // The settings are shared by the whole process, so the copy is taken when the guard is made
    // and put back on any exit from the test, early returns from failed assertions included.
    // Declare the guard before the first setCurrent, or it saves the changed settings.
    FormatSettings saved = FormatSettings::current();
    ~FormatGuard() { FormatSettings::setCurrent(saved); }
};

} // namespace

TEST(ClientDataSetNavigation, FirstNextEofAndCounts)
{
    ClientDataSet set(QStringLiteral("cdsTeste"));
    EXPECT_FALSE(set.isActive());
    EXPECT_TRUE(set.isEmpty());
    EXPECT_EQ(set.recordCount(), 0);
    EXPECT_TRUE(set.eof());
    EXPECT_TRUE(set.fieldDefs().isEmpty());
    // A set that was never opened refuses field reads with an error instead of returning an empty
    // value.
    EXPECT_TRUE(hostErrorOf([&] {
                    set.fieldAsString(QStringLiteral("ID"));
                }).contains(QStringLiteral("não está aberto")));

    set.loadFromPacket(makePacket({field("ID", FieldType::Integer)}, {{"1"}, {"2"}, {"3"}}));
    EXPECT_TRUE(set.isActive());
    EXPECT_FALSE(set.isEmpty());
    EXPECT_EQ(set.recordCount(), 3);
    QStringList seen;
    // eof is reached once next() is called on the last record, not on arriving there, so the loop
    // body runs exactly three times.
    for (set.first(); !set.eof(); set.next())
        seen << set.fieldAsString(QStringLiteral("ID"));
    EXPECT_EQ(seen, (QStringList{QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("3")}));
    set.next(); // past the end stays at eof on the last record
    EXPECT_TRUE(set.eof());
    set.first();
    EXPECT_FALSE(set.eof());
    EXPECT_EQ(set.fieldAsString(QStringLiteral("id")), QStringLiteral("1")); // names match without case

    set.loadFromPacket(makePacket({field("ID", FieldType::Integer)}, {})); // replaces the content
    EXPECT_TRUE(set.isActive());
    EXPECT_TRUE(set.isEmpty());
    EXPECT_TRUE(set.eof());
    // The set is open with a known field but no record, so reads fall back to empty text and 0
    // instead of failing.
    EXPECT_EQ(set.fieldAsString(QStringLiteral("ID")), QString());
    EXPECT_EQ(set.fieldAsFloat(QStringLiteral("ID")), 0.0);

    set.close();
    EXPECT_FALSE(set.isActive());
    // Closing drops the fields as well, and fieldIndex answers -1 for a name it lacks instead of
    // throwing.
    EXPECT_EQ(set.fieldIndex(QStringLiteral("ID")), -1);
}

TEST(ClientDataSetValues, TextFollowsTheFormatSettings)
{
    FormatGuard guard;
    FormatSettings comma;
    comma.decimalSeparator = QLatin1Char(',');
    FormatSettings::setCurrent(comma);

    const QList<FieldDef> fields = {field("F", FieldType::Float),   field("I", FieldType::Integer),
                                    field("D", FieldType::Date),    field("DT", FieldType::DateTime),
                                    field("B", FieldType::Boolean), field("S", FieldType::String, 10)};
    ClientDataSet set(QStringLiteral("cdsTeste"));
    // Packet values are in canonical form, with a point and ISO dates, whatever the settings; the
    // comma appears only in the S column, which is free text.
    set.loadFromPacket(
        makePacket(fields, {{"1234.5", "-42", "2026-12-01", "2026-12-01T00:00:00", "true", "12,5"},
                            {"1e+20", "0", "2026-01-31", "2026-01-31T08:05:09", "false", " "},
                            {nullptr, nullptr, nullptr, nullptr, nullptr, "abc"}}));
    const auto texts = [&] {
        QStringList row;
        for (const FieldDef &def : fields)
            row << set.fieldAsString(def.name);
        return row;
    };
    // Texts shown use the settings: 1234.5 becomes 1234,5. A date-time at midnight loses its time
    // part and reads like the plain date.
    EXPECT_EQ(texts(),
              (QStringList{QStringLiteral("1234,5"), QStringLiteral("-42"), QStringLiteral("01/12/2026"),
                           QStringLiteral("01/12/2026"), QStringLiteral("True"), QStringLiteral("12,5")}));
    EXPECT_EQ(set.fieldAsFloat(QStringLiteral("S")), 12.5); // string parsed with the settings
    EXPECT_EQ(set.fieldAsFloat(QStringLiteral("I")), -42.0);
    set.next();
    // 1e+20 is written out in full, with no exponent, and a time other than midnight is shown.
    EXPECT_EQ(texts(), (QStringList{QStringLiteral("100000000000000000000"), QStringLiteral("0"),
                                    QStringLiteral("31/01/2026"), QStringLiteral("31/01/2026 08:05:09"),
                                    QStringLiteral("False"), QStringLiteral(" ")}));
    EXPECT_EQ(set.fieldAsFloat(QStringLiteral("S")), 0.0); // blank text
    set.next();
    // The third row is null in all but S: nulls read as empty text and, for the float, as 0.
    EXPECT_EQ(texts(),
              (QStringList{QString(), QString(), QString(), QString(), QString(), QStringLiteral("abc")}));
    EXPECT_EQ(set.fieldAsFloat(QStringLiteral("F")), 0.0);

    EXPECT_TRUE(
        hostErrorOf([&] { set.fieldAsFloat(QStringLiteral("S")); }).contains(QStringLiteral("'abc'")));
    set.first();
    EXPECT_TRUE(
        hostErrorOf([&] { set.fieldAsFloat(QStringLiteral("D")); }).contains(QStringLiteral("tipo date")));
    EXPECT_TRUE(
        hostErrorOf([&] { set.fieldAsFloat(QStringLiteral("B")); }).contains(QStringLiteral("tipo boolean")));
    const QString absent = hostErrorOf([&] { set.fieldAsString(QStringLiteral("NADA")); });
    EXPECT_TRUE(absent.contains(QStringLiteral("NADA")) && absent.contains(QStringLiteral("cdsTeste")))
        << absent.toStdString();
    // The six fields have indexes 0 to 5, so 6 is the first one out of range.
    EXPECT_TRUE(hostErrorOf([&] { set.valueAsString(6); }).contains(QStringLiteral("não existe")));
}

TEST(ClientDataSetValues, LoadedContentOutlivesChangesToTheCallersBytes)
{
    QByteArray packet = makePacket({field("S", FieldType::String, 10)}, {{"antes"}});
    ClientDataSet set(QStringLiteral("cdsTeste"));
    set.loadFromPacket(packet);
    // The set has to keep its content alive by itself. If it held bare pointers into this buffer,
    // replacing and clearing it would change what the set reads or leave it reading freed memory.
    packet.replace("antes", "depois");
    packet.clear();
    EXPECT_EQ(set.fieldAsString(QStringLiteral("S")), QStringLiteral("antes"));
}

TEST(ClientDataSetDeclaredFields, PacketMustCarryThemWithCompatibleTypes)
{
    FieldDef price = field("PRECUNIT", FieldType::Float);
    price.displayLabel = QStringLiteral("Preço unitário");
    price.displayWidth = 12;
    price.required = true;
    // Declared fields are the least a packet must bring; extra ones such as EXTRA are kept, and
    // the check runs at each load below.
    const QList<FieldDef> declared = {price, field("DTINIVALLIST", FieldType::DateTime)};

    ClientDataSet set(QStringLiteral("cdsListaPreco"));
    set.setDeclaredFields(declared);

    // An integer fits a float and a date fits a date-time; the names match without case.
    set.loadFromPacket(
        makePacket({field("precunit", FieldType::Integer), field("DTINIVALLIST", FieldType::Date),
                    field("EXTRA", FieldType::String, 3)},
                   {{"12", "2026-12-01", "x"}}));
    ASSERT_TRUE(set.isActive());
    const QList<FieldDef> defs = set.fieldDefs();
    ASSERT_EQ(defs.size(), 3);
    // The packet decides name and type, so precunit stays lower-case and Integer; label, width and
    // the required flag come from the declaration matched by name.
    EXPECT_EQ(defs[0].name, QStringLiteral("precunit"));
    EXPECT_EQ(defs[0].type, FieldType::Integer);
    EXPECT_EQ(defs[0].displayLabel, QStringLiteral("Preço unitário"));
    EXPECT_EQ(defs[0].displayWidth, 12);
    EXPECT_TRUE(defs[0].required);
    EXPECT_EQ(defs[2].displayLabel, QString());

    // The first packet lacks a declared field; the other two carry both names, one with a type
    // that does not fit, such as a string for the float PRECUNIT.
    const struct
    {
        QList<FieldDef> packetFields;
        const char *fragment;
    } cases[] = {
        {{field("DTINIVALLIST", FieldType::DateTime)}, "falta o campo PRECUNIT"},
        {{field("PRECUNIT", FieldType::String, 10), field("DTINIVALLIST", FieldType::DateTime)},
         "o campo PRECUNIT veio do tipo string, mas o tipo esperado é float"},
        {{field("PRECUNIT", FieldType::Float), field("DTINIVALLIST", FieldType::Float)},
         "o campo DTINIVALLIST veio do tipo float, mas o tipo esperado é datetime"},
    };
    for (const auto &bad : cases) {
        // These packets have no rows, so the fields are checked on their own, before any value
        // matters.
        const QString error = hostErrorOf([&] { set.loadFromPacket(makePacket(bad.packetFields, {})); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Pacote de dados inválido em cdsListaPreco: ")));
        EXPECT_TRUE(error.contains(QString::fromUtf8(bad.fragment))) << error.toStdString();
        // The set was active from the good load, and a failed load leaves it closed instead of
        // holding the earlier records.
        EXPECT_FALSE(set.isActive());
    }
}

TEST(ClientDataSetEditing, EmptyDataSetAppendsOneRecordCutToWidth)
{
    const QString longText = QString(120, QLatin1Char('x'));
    ClientDataSet set(QStringLiteral("cdsPastaLembrada"));
    EXPECT_TRUE(hostErrorOf([&] { set.edit(); }).contains(QStringLiteral("não tem campos definidos")));

    set.setDeclaredFields({field("PASTA", FieldType::String, 100), field("QTDE", FieldType::Integer)});
    // On a closed set with declared fields, edit() opens it and appends one record to work on, so
    // no packet has to be loaded first.
    set.edit();
    EXPECT_TRUE(set.isActive());
    EXPECT_EQ(set.recordCount(), 1);
    set.setFieldAsString(QStringLiteral("PASTA"), longText);
    // Blanks around a number are dropped before it is converted; the reloaded set reads 7.
    set.setFieldAsString(QStringLiteral("QTDE"), QStringLiteral(" 7 "));
    // The width of 100 is applied as the value is set, so 20 of the 120 characters are already
    // gone here.
    EXPECT_EQ(set.fieldAsString(QStringLiteral("PASTA")).size(), 100); // the edit is visible before post
    set.post();
    EXPECT_FALSE(set.isEditing());
    EXPECT_EQ(set.recordCount(), 1);
    EXPECT_EQ(set.fieldAsString(QStringLiteral("PASTA")), longText.left(100));

    ClientDataSet reloaded(QStringLiteral("cdsPastaLembrada"));
    reloaded.loadFromPacket(set.toPacket());
    ASSERT_EQ(reloaded.recordCount(), 1);
    EXPECT_EQ(reloaded.fieldAsString(QStringLiteral("PASTA")), longText.left(100));
    EXPECT_EQ(reloaded.fieldAsFloat(QStringLiteral("QTDE")), 7.0);
    EXPECT_EQ(reloaded.fieldDefs()[0].size, 100);

    // A pair of UTF-16 units is never split by the cut.
    set.edit();
    // The last character takes two UTF-16 units, which makes 101 in all. A cut at 100 would keep
    // only its first half, so the whole character goes and 99 letters remain.
    set.setFieldAsString(QStringLiteral("PASTA"),
                         QString(99, QLatin1Char('a')) + QString::fromUtf8("\xF0\x9F\x98\x80"));
    EXPECT_EQ(set.fieldAsString(QStringLiteral("PASTA")), QString(99, QLatin1Char('a')));
    set.cancel();
    EXPECT_EQ(set.fieldAsString(QStringLiteral("PASTA")), longText.left(100));

    ClientDataSet dropped(QStringLiteral("cdsPastaLembrada"));
    dropped.setDeclaredFields(set.declaredFields());
    dropped.edit();
    dropped.cancel(); // the appended record goes away
    EXPECT_EQ(dropped.recordCount(), 0);
    EXPECT_TRUE(dropped.eof());
}

TEST(ClientDataSetEditing, OneRecordDataSetKeepsTheOtherFields)
{
    ClientDataSet set(QStringLiteral("cdsPastaLembrada"));
    set.loadFromPacket(makePacket({field("PASTA", FieldType::String, 100), field("ATUALIZ", FieldType::Date)},
                                  {{"/antiga & velha", "2026-01-02"}}));
    EXPECT_TRUE(hostErrorOf([&] {
                    set.setFieldAsString(QStringLiteral("PASTA"), QStringLiteral("x"));
                }).contains(QStringLiteral("em edição")));
    // With a record present, edit() changes it instead of appending, so the count stays at 1.
    set.edit();
    // Quotes and angle brackets are markup characters in the XML packet, so the reload shows that
    // they are escaped on writing and restored on reading.
    set.setFieldAsString(QStringLiteral("PASTA"), QString::fromUtf8("/nova \"pasta\" <ç>"));
    set.post();
    EXPECT_EQ(set.recordCount(), 1);

    ClientDataSet reloaded(QStringLiteral("cdsPastaLembrada"));
    reloaded.loadFromPacket(set.toPacket());
    EXPECT_EQ(reloaded.fieldAsString(QStringLiteral("PASTA")), QString::fromUtf8("/nova \"pasta\" <ç>"));
    // ATUALIZ was not touched by the edit, yet it must go into the new packet with its old value.
    EXPECT_EQ(reloaded.fieldAsString(QStringLiteral("ATUALIZ")), QStringLiteral("02/01/2026"));
}

TEST(ClientDataSetEditing, TextIsConvertedForEachType)
{
    FormatGuard guard;
    FormatSettings comma;
    comma.decimalSeparator = QLatin1Char(',');
    FormatSettings::setCurrent(comma);

    ClientDataSet set(QStringLiteral("cdsTeste"));
    set.setDeclaredFields({field("F", FieldType::Float), field("I", FieldType::Integer),
                           field("D", FieldType::Date), field("DT", FieldType::DateTime),
                           field("B", FieldType::Boolean)});
    set.edit();
    set.setFieldAsString(QStringLiteral("F"), QStringLiteral("1234,25"));
    set.setFieldAsString(QStringLiteral("I"), QStringLiteral("-3"));
    set.setFieldAsString(QStringLiteral("D"), QStringLiteral("31/12/2026"));
    set.setFieldAsString(QStringLiteral("DT"), QStringLiteral("31/12/2026 23:59:58"));
    set.setFieldAsString(QStringLiteral("B"), QString::fromUtf8("Não"));
    // Input follows the settings, while valueText returns the canonical form: 1234,25 is kept as
    // 1234.25, 31/12/2026 as 2026-12-31 and Não as false.
    EXPECT_EQ(std::string(set.valueText(0)), "1234.25");
    EXPECT_EQ(std::string(set.valueText(1)), "-3");
    EXPECT_EQ(std::string(set.valueText(2)), "2026-12-31");
    EXPECT_EQ(std::string(set.valueText(3)), "2026-12-31T23:59:58");
    EXPECT_EQ(std::string(set.valueText(4)), "false");
    // A date-time given without a time is taken as midnight.
    set.setFieldAsString(QStringLiteral("DT"), QStringLiteral("01/02/2026"));
    EXPECT_EQ(std::string(set.valueText(3)), "2026-02-01T00:00:00");
    // Empty text clears the field to null instead of storing 0.
    set.setFieldAsString(QStringLiteral("F"), QString());
    EXPECT_TRUE(set.isNull(0));

    // Conversion is strict: with the comma as separator 1.5 is refused, an integer takes no
    // fraction, dates must come day first, and hour 25 is out of range. Each error names the field
    // and the set.
    const struct
    {
        const char *field;
        const char *text;
    } bad[] = {{"F", "1.5"},   {"F", "x"}, {"I", "1,5"}, {"D", "2026-12-31"}, {"DT", "31/12/2026 25:00:00"},
               {"B", "talvez"}};
    for (const auto &entry : bad) {
        const QString error = hostErrorOf(
            [&] { set.setFieldAsString(QString::fromLatin1(entry.field), QString::fromUtf8(entry.text)); });
        EXPECT_TRUE(
            error.contains(QStringLiteral("campo %1 de cdsTeste").arg(QString::fromLatin1(entry.field))))
            << entry.text << ": " << error.toStdString();
    }
    set.post();
}

TEST(ClientDataSetFiles, SaveAndLoadBackAndMissingFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("ListaPreco.xml"));

    ClientDataSet set(QStringLiteral("cdsListaPreco"));
    // Açúcar has no price, so the file has to carry a null as something other than 0; the accented
    // names exercise the encoding.
    set.loadFromPacket(makePacket({field("NOME", FieldType::String, 30), field("PRECO", FieldType::Float)},
                                  {{"Café", "3.75"}, {"Açúcar", nullptr}}));
    set.saveToFile(path);
    ClientDataSet fromFile(QStringLiteral("cdsListaPreco"));
    fromFile.loadFromFile(path);
    ASSERT_EQ(fromFile.recordCount(), 2);
    EXPECT_EQ(fromFile.fieldAsString(QStringLiteral("NOME")), QString::fromUtf8("Café"));
    fromFile.next();
    EXPECT_EQ(fromFile.fieldAsString(QStringLiteral("NOME")), QString::fromUtf8("Açúcar"));
    EXPECT_TRUE(fromFile.isNull(1));

    const QString missing = dir.filePath(QStringLiteral("naoexiste.xml"));
    // The probe fails on the same path to obtain the system's own wording, which the set's error
    // must include; comparing with it keeps the test free of any one language.
    QFile probe(missing);
    ASSERT_FALSE(probe.open(QIODevice::ReadOnly));
    const QString error = hostErrorOf([&] { fromFile.loadFromFile(missing); });
    EXPECT_TRUE(error.contains(missing)) << error.toStdString();
    EXPECT_TRUE(error.contains(probe.errorString())) << error.toStdString();
    EXPECT_FALSE(fromFile.isActive());

    QFile broken(dir.filePath(QStringLiteral("quebrado.xml")));
    ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
    broken.write(
        "<datapacket version=\"1\"><fields><field name=\"A\" type=\"string\"/></fields><rows><r A=\"1\"");
    broken.close();
    const QString brokenError = hostErrorOf([&] { fromFile.loadFromFile(broken.fileName()); });
    EXPECT_TRUE(
        brokenError.contains(QStringLiteral("cdsListaPreco (arquivo %1): linha 1").arg(broken.fileName())))
        << brokenError.toStdString();
}

// A file beyond the bound is refused before it is read; one at the bound loads.
TEST(ClientDataSetFiles, SizeLimitRefusesLargerFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("ListaPreco.xml"));
    ClientDataSet set(QStringLiteral("cdsListaPreco"));
    set.loadFromPacket(makePacket({field("NOME", FieldType::String, 30)}, {{"Café"}}));
    set.saveToFile(path);
    const qint64 size = QFileInfo(path).size();
    ClientDataSet fromFile(QStringLiteral("cdsListaPreco"));
    fromFile.loadFromFile(path, size);
    EXPECT_EQ(fromFile.recordCount(), 1);
    const QString error = hostErrorOf([&] { fromFile.loadFromFile(path, size - 1); });
    EXPECT_TRUE(error.contains(QStringLiteral("passa do limite de %1 bytes").arg(size - 1)))
        << error.toStdString();
    EXPECT_TRUE(error.contains(path));
    EXPECT_FALSE(fromFile.isActive());
}

TEST(ClientDataSetFiles, FileSinkWritesOnlyWhenFinished)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("parcial.xml"));
    {
        // The block ends without writer.end(), so writer and sink are destroyed unfinished, as
        // happens when an exception leaves an export midway.
        FileSink sink(path);
        DataPacketWriter writer(sink);
        writer.begin({field("A", FieldType::String)});
        writer.beginRow();
        writer.setString(0, QStringLiteral("x"));
        writer.endRow();
        // an export that fails here must not leave a half packet behind
    }
    EXPECT_FALSE(QFile::exists(path));

    const QString noFolder = dir.filePath(QStringLiteral("nao/existe/pacote.xml"));
    // A missing folder is reported when the sink is constructed, before any row is written.
    const QString error = hostErrorOf([&] { FileSink sink(noFolder); });
    EXPECT_TRUE(error.contains(noFolder)) << error.toStdString();
}
