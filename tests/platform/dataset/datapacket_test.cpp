// The packet format end to end: the writer's output read back by the data set and by Qt's own
// XML reader, packets from another XML writer, and the refusal of malformed packets.
#include "packettestsupport.h"
#include "platform/dataset/clientdataset.h"
#include "platform/dataset/datapacketwriter.h"

#include <QXmlStreamReader>
#include <QXmlStreamWriter>
#include <cmath>
#include <limits>

using namespace xpl;
using xpl::test::field;
using xpl::test::hostErrorOf;

namespace {

// The position of each field is the index the tests pass to the writer's setters and to isNull,
// and MisuseIsRefused counts on index 6 not existing. Adding or moving a field here therefore
// changes what those tests check.
QList<FieldDef> allTypes()
{
    return {field("S", FieldType::String, 60), field("I", FieldType::Integer),
            field("F", FieldType::Float),      field("D", FieldType::Date),
            field("DT", FieldType::DateTime),  field("B", FieldType::Boolean)};
}

// Compares the text the set gives for a value, so the expected strings pin its exact spelling. The
// result is a std::string of its own and stays valid when the set moves to another row.
std::string text(const ClientDataSet &set, const char *field)
{
    return std::string(set.valueText(set.fieldIndex(QString::fromLatin1(field))));
}

// Text that XML mangles unless it is escaped: markup chars, both quotes, line ends, tab, accents
// and a char outside the BMP.
const QString kNasty =
    QString::fromUtf8("Ação & \"aspas\" 'apóstrofo' <tag> a>b\nlinha\r\nfim\ttab \xF0\x9F\x98\x80");

} // namespace

// Four rows go in: one full, one all null, one of extreme values and one mixing empty, converted
// and null values. They are read back in the same order with next(), so a row added to the writer
// half must be added to the reader half at the same place.
TEST(DataPacketRoundTrip, EveryTypeNullsAndEscapesSurviveWriterAndLoader)
{
    ByteArraySink sink;
    DataPacketWriter writer(sink);
    writer.begin(allTypes());
    writer.beginRow();
    writer.setString(0, kNasty);
    // The magnitude of this value does not fit in a qint64, so formatting it by negating first
    // would overflow.
    writer.setInteger(1, std::numeric_limits<qint64>::min());
    // The sum is not the double nearest to 0.3. It needs 17 significant digits,
    // 0.30000000000000004, to be read back as the same number.
    writer.setFloat(2, 0.1 + 0.2);
    writer.setDate(3, QDate(2026, 12, 1));
    // The 999 ms are expected to be dropped, not rounded up: the text read back ends in 13:45:59,
    // not 13:46:00.
    writer.setDateTime(4, QDateTime(QDate(2026, 12, 1), QTime(13, 45, 59, 999)));
    writer.setBoolean(5, true);
    writer.endRow();
    // No setter is called between beginRow and endRow, and a field that is not set reads back as
    // null. The row itself still counts, which is why rowCount is 4.
    writer.beginRow(); // all null
    writer.endRow();
    writer.beginRow();
    // XML 1.0 does not allow U+0001, so a strict XML reader could refuse this packet. That is why
    // the check with Qt's reader is a separate test that leaves this character out.
    writer.setString(0, std::string_view("utf8 \x01 ctl & <x>")); // the UTF-8 overload, a control char
    writer.setInteger(1, std::numeric_limits<qint64>::max());
    writer.setFloat(2, -1e-300);
    // The year must be padded to four digits, giving 0001-01-01.
    writer.setDate(3, QDate(1, 1, 1));
    writer.setDate(4, QDate(9999, 12, 31)); // a date into a date-time field: midnight
    writer.setBoolean(5, false);
    writer.endRow();
    writer.beginRow();
    // A default QString is null in Qt's sense, yet the writer must store it as empty text. Fields
    // 1 and 5 of this row are never set, which is another way to null beside setNull and an
    // invalid date-time.
    writer.setString(0, QString()); // empty text is a value, not null
    writer.setInteger(2, 7);        // an integer into a float field
    writer.setNull(3);
    writer.setDateTime(4, QDateTime()); // invalid: null
    writer.endRow();
    writer.end();
    EXPECT_EQ(writer.rowCount(), 4);

    ClientDataSet set(QStringLiteral("cdsTeste"));
    // The sink is not read again after this, so its bytes may be moved out.
    set.loadFromPacket(std::move(sink.data()));
    ASSERT_EQ(set.recordCount(), 4);
    // The set was given no definitions beforehand, so names and types can only have come from the
    // packet.
    EXPECT_EQ(set.fieldDefs(), allTypes());

    // Loading leaves the set on the first row, so the first row is read without a call to first().
    EXPECT_EQ(set.fieldAsString(QStringLiteral("S")), kNasty);
    EXPECT_EQ(text(set, "I"), "-9223372036854775808");
    // Exact comparison is intended: the number must survive the trip through text without losing a
    // bit.
    EXPECT_EQ(set.fieldAsFloat(QStringLiteral("F")), 0.1 + 0.2);
    EXPECT_EQ(text(set, "F"), "0.30000000000000004");
    EXPECT_EQ(text(set, "D"), "2026-12-01");
    EXPECT_EQ(text(set, "DT"), "2026-12-01T13:45:59");
    EXPECT_EQ(text(set, "B"), "true");

    set.next();
    for (int field = 0; field < 6; ++field)
        EXPECT_TRUE(set.isNull(field)) << field;

    set.next();
    EXPECT_EQ(set.fieldAsString(QStringLiteral("S")), QString::fromUtf8("utf8 \x01 ctl & <x>"));
    EXPECT_EQ(text(set, "I"), "9223372036854775807");
    EXPECT_EQ(set.fieldAsFloat(QStringLiteral("F")), -1e-300);
    EXPECT_EQ(text(set, "D"), "0001-01-01");
    EXPECT_EQ(text(set, "DT"), "9999-12-31T00:00:00");
    EXPECT_EQ(text(set, "B"), "false");

    set.next();
    // This check is what tells empty text from null. The comparison below would pass for both if a
    // null field also read as an empty string, since QString() equals "".
    EXPECT_FALSE(set.isNull(0));
    EXPECT_EQ(set.fieldAsString(QStringLiteral("S")), QString());
    EXPECT_TRUE(set.isNull(1));
    EXPECT_EQ(set.fieldAsFloat(QStringLiteral("F")), 7.0);
    EXPECT_TRUE(set.isNull(3));
    EXPECT_TRUE(set.isNull(4));
}

// A reader that shares no code with the writer catches mistakes that the writer and the loader
// might make alike. A conforming reader turns a literal tab or line end in an attribute into a
// space, so kNasty comes back whole only if the writer wrote those characters as references.
TEST(DataPacketRoundTrip, QtXmlReaderSeesTheSameValues)
{
    ByteArraySink sink;
    DataPacketWriter writer(sink);
    writer.begin({field("NOME", FieldType::String, 80), field("PRECO", FieldType::Float)});
    writer.beginRow();
    writer.setString(0, kNasty);
    writer.setFloat(1, 12.5);
    writer.endRow();
    writer.end();

    QXmlStreamReader xml(sink.data());
    QStringList fieldNames;
    int rows = 0;
    // atEnd() is also true once the reader has met an error, so a broken packet ends the loop
    // early. The hasError() check below tells the two endings apart.
    while (!xml.atEnd()) {
        if (xml.readNext() != QXmlStreamReader::StartElement)
            continue;
        if (xml.name() == QLatin1String("field"))
            fieldNames << xml.attributes().value(QLatin1String("name")).toString();
        if (xml.name() == QLatin1String("r")) {
            ++rows;
            EXPECT_EQ(xml.attributes().value(QLatin1String("NOME")).toString(), kNasty);
            EXPECT_EQ(xml.attributes().value(QLatin1String("PRECO")).toString(), QStringLiteral("12.5"));
        }
    }
    EXPECT_FALSE(xml.hasError()) << xml.errorString().toStdString();
    EXPECT_EQ(fieldNames, (QStringList{QStringLiteral("NOME"), QStringLiteral("PRECO")}));
    EXPECT_EQ(rows, 1);
}

// The opposite direction: Qt chooses the escapes and the layout, and the loader has to understand
// them.
TEST(DataPacketRoundTrip, LoaderReadsPacketsFromQtXmlWriter)
{
    QByteArray bytes;
    QXmlStreamWriter xml(&bytes);
    xml.writeStartDocument();
    xml.writeStartElement(QStringLiteral("datapacket"));
    xml.writeAttribute(QStringLiteral("version"), QStringLiteral("1"));
    xml.writeStartElement(QStringLiteral("fields"));
    // An empty element stays open for attributes until the next element is written, so the two
    // writeAttribute calls below belong to this field. It needs no writeEndElement of its own.
    xml.writeEmptyElement(QStringLiteral("field"));
    xml.writeAttribute(QStringLiteral("name"), QStringLiteral("NOME"));
    xml.writeAttribute(QStringLiteral("type"), QStringLiteral("string"));
    // Closes <fields>, not <field>.
    xml.writeEndElement();
    xml.writeStartElement(QStringLiteral("rows"));
    xml.writeEmptyElement(QStringLiteral("r"));
    xml.writeAttribute(QStringLiteral("NOME"), kNasty);
    // Also closes the elements still open, <rows> and <datapacket>.
    xml.writeEndDocument();

    ClientDataSet set(QStringLiteral("cdsTeste"));
    set.loadFromPacket(bytes);
    ASSERT_EQ(set.recordCount(), 1);
    EXPECT_EQ(set.fieldAsString(QStringLiteral("NOME")), kNasty);
}

TEST(DataPacketRoundTrip, LoaderAcceptsOtherWellFormedSpellings)
{
    // Single quotes, a BOM, comments, whitespace around '=', <r></r>, attributes out of order,
    // literal line ends (read as spaces, CR LF as one), every kind of reference.
    const QByteArray packet = "\xEF\xBB\xBF<?xml version='1.0' encoding='utf-8'?>\n<!-- exported -->\n"
                              "<datapacket version='1'><fields><field name='A' type='string' label='x'/>"
                              "<field name='N' type='integer'></field></fields>\n<rows>\n"
                              "<r N = '5' A='it&apos;s &#65;&#x42;&#xe7; \"q\"'/>\n<!-- between rows -->"
                              "<r A=\"one\ntwo\r\nthree\ttab\"></r>\n"
                              "<r/></rows></datapacket>\n<!-- trailing comment -->\n";
    ClientDataSet set(QStringLiteral("cdsTeste"));
    set.loadFromPacket(packet);
    ASSERT_EQ(set.recordCount(), 3);
    // The references are decimal 65 for A, hexadecimal 42 for B and hexadecimal e7 for ç. Double
    // quotes need no escape inside a value in single quotes.
    EXPECT_EQ(set.fieldAsString(QStringLiteral("A")), QString::fromUtf8("it's ABç \"q\""));
    EXPECT_EQ(set.fieldAsString(QStringLiteral("N")), QStringLiteral("5"));
    set.next();
    // The value has LF, CR LF and a tab between its words. Each gives one space, so CR LF must not
    // become two.
    EXPECT_EQ(set.fieldAsString(QStringLiteral("A")), QStringLiteral("one two three tab"));
    EXPECT_TRUE(set.isNull(1));
    set.next();
    EXPECT_TRUE(set.isNull(0));

    // A packet may leave out <rows> altogether and may declare no fields. The set is then active
    // but empty, which differs from the inactive state after a refused load.
    ClientDataSet noRows(QStringLiteral("cdsTeste"));
    noRows.loadFromPacket(QByteArray("<datapacket version=\"1\"><fields/></datapacket>"));
    EXPECT_TRUE(noRows.isActive());
    EXPECT_TRUE(noRows.isEmpty());
}

TEST(DataPacketRoundTrip, AttributesOutOfOrderAndNamesThatPrefixOthers)
{
    // A match on the start of a name alone would take AB or ABC for A. The rows list the names in
    // the wrong order, with one missing, and in the right order, so a lookup that expects the next
    // field in sequence must also cope when the guess fails.
    const QByteArray packet = "<datapacket version=\"1\"><fields><field name=\"A\" type=\"integer\"/>"
                              "<field name=\"AB\" type=\"integer\"/><field name=\"ABC\" type=\"integer\"/>"
                              "</fields><rows><r AB=\"2\" A=\"1\" ABC=\"3\"/><r ABC=\"6\" A=\"4\"/>"
                              "<r A=\"7\" AB=\"8\" ABC=\"9\"/></rows></datapacket>";
    ClientDataSet set(QStringLiteral("cdsTeste"));
    set.loadFromPacket(packet);
    QStringList values;
    // Nulls are written as "-", so the missing AB of the second row shows up as "4 - 6" and cannot
    // be mistaken for a shifted value.
    for (set.first(); !set.eof(); set.next()) {
        for (int field = 0; field < 3; ++field)
            values << (set.isNull(field) ? QStringLiteral("-") : set.valueAsString(field));
    }
    EXPECT_EQ(values.join(QLatin1Char(' ')), QStringLiteral("1 2 3 4 - 6 7 8 9"));
}

// Wide elements: many fields with a row listing them backwards, a tag repeating an attribute only
// at its far end. Each value still lands in its own field and every repetition is still found.
TEST(DataPacketRoundTrip, WideElementsKeepEveryValueAndEveryCheck)
{
    const int n = 3000;
    QByteArray packet("<datapacket version=\"1\"><fields>");
    for (int i = 0; i < n; ++i)
        packet += "<field name=\"F" + QByteArray::number(i) + "\" type=\"integer\"/>";
    // The row tag is left open on purpose. Each case below appends its own ending to a copy, so
    // the same 3000 attributes serve for one good packet and two bad ones.
    packet += "</fields><rows><r";
    // The row starts with F2999="20993" and ends with F0="0", the reverse of the declared order.
    // The factor 7 makes a value differ from its field's index, except for F0.
    for (int i = n - 1; i >= 0; --i)
        packet += " F" + QByteArray::number(i) + "=\"" + QByteArray::number(i * 7) + "\"";
    ClientDataSet set(QStringLiteral("cdsTeste"));
    set.loadFromPacket(packet + "/></rows></datapacket>");
    ASSERT_EQ(set.recordCount(), 1);
    // Samples every 97th field, from 0 to 2910, which keeps the check short while still reaching
    // across the whole row.
    for (int i = 0; i < n; i += 97)
        EXPECT_EQ(set.valueAsString(i), QString::number(i * 7));
    // F5 already stands close to the end of the row, so the added F5 repeats it. The added G below
    // is not declared at all, and the two cases must give different messages.
    EXPECT_TRUE(hostErrorOf([&] {
                    set.loadFromPacket(packet + " F5=\"1\"/></rows></datapacket>");
                }).contains(QStringLiteral("campo F5: valor repetido")));
    EXPECT_TRUE(hostErrorOf([&] {
                    set.loadFromPacket(packet + " G=\"1\"/></rows></datapacket>");
                }).contains(QStringLiteral("campo G: atributo não é um campo do pacote")));

    // The attributes a0 to a2999 mean nothing to the format. On the root tag unknown attributes
    // are accepted, unlike on a row, but a repeated one is still refused.
    QByteArray wideTag("<datapacket version=\"1\"");
    for (int i = 0; i < n; ++i)
        wideTag += " a" + QByteArray::number(i) + "=\"\"";
    EXPECT_TRUE(hostErrorOf([&] {
                    set.loadFromPacket(wideTag + " a17=\"x\"><fields/></datapacket>");
                }).contains(QStringLiteral("atributo 'a17' repetido")));
    // The same tag without the second a17 loads, which proves that the repetition caused the
    // refusal above. It also shows that a set can be loaded again after a failed load.
    set.loadFromPacket(wideTag + "><fields/></datapacket>");
    EXPECT_EQ(set.recordCount(), 0);
}

TEST(DataPacketRoundTrip, RowsAcrossStorageBlocksKeepTheirValues)
{
    constexpr int kRows = 10000; // more than two blocks of stored rows
    ByteArraySink sink;
    DataPacketWriter writer(sink);
    writer.begin({field("ID", FieldType::Integer), field("NOME", FieldType::String, 20)});
    for (int i = 0; i < kRows; ++i) {
        writer.beginRow();
        writer.setInteger(0, i);
        // Rows 0, 3, 6 and so on get a name, while the others leave it null. Values that need
        // unescaping are thus mixed with plain ones and nulls in every block.
        if (i % 3 == 0)
            writer.setString(1, QStringLiteral("n&%1").arg(i)); // escaped: stored apart from the packet
        writer.endRow();
    }
    writer.end();

    ClientDataSet set(QStringLiteral("cdsTeste"));
    set.loadFromPacket(sink.data());
    ASSERT_EQ(set.recordCount(), kRows);
    int row = 0;
    for (set.first(); !set.eof(); set.next(), ++row) {
        // ASSERT stops at the first wrong row, where EXPECT could report thousands. Numbers up to
        // 9999 are exact as doubles, and a null name reads as an empty string.
        ASSERT_EQ(set.valueAsFloat(0), double(row));
        ASSERT_EQ(set.valueAsString(1), row % 3 == 0 ? QStringLiteral("n&%1").arg(row) : QString());
    }
    // Confirms that eof came after exactly kRows steps, neither early nor late.
    EXPECT_EQ(row, kRows);
}

TEST(DataPacketWriterTest, MisuseIsRefused)
{
    // Gives each case a fresh writer with a row already open, because a refused call may leave the
    // writer in the middle of a row. The expected fragments are parts of the message that
    // hostErrorOf returns.
    const auto withRow = [](const std::function<void(DataPacketWriter &)> &fill) {
        return hostErrorOf([&] {
            ByteArraySink sink;
            DataPacketWriter writer(sink);
            writer.begin(allTypes());
            writer.beginRow();
            fill(writer);
        });
    };
    EXPECT_TRUE(withRow([](DataPacketWriter &w) {
                    w.setString(2, QStringLiteral("x"));
                }).contains(QStringLiteral("F (float)")));
    // Widening is allowed and narrowing is not: the round trip writes an integer into a float
    // field and a date into a date-time field, while here a float into an integer and a date-time
    // into a date are refused.
    EXPECT_TRUE(
        withRow([](DataPacketWriter &w) { w.setFloat(1, 1.5); }).contains(QStringLiteral("I (integer)")));
    EXPECT_TRUE(withRow([](DataPacketWriter &w) {
                    w.setDateTime(3, QDateTime::currentDateTime());
                }).contains(QStringLiteral("D (date)")));
    // The second call is refused even though its type is right. In the packet it would repeat an
    // attribute within one tag, which XML forbids.
    EXPECT_TRUE(withRow([](DataPacketWriter &w) {
                    w.setInteger(1, 1);
                    w.setInteger(1, 2);
                }).contains(QStringLiteral("duas vezes")));
    EXPECT_TRUE(withRow([](DataPacketWriter &w) {
                    w.setFloat(2, std::nan(""));
                }).contains(QStringLiteral("finitos")));
    // 10000 is the first year that no longer fits in four digits. The round trip shows that 9999
    // is still accepted.
    EXPECT_TRUE(withRow([](DataPacketWriter &w) {
                    w.setDate(3, QDate(10000, 1, 1));
                }).contains(QStringLiteral("ano")));
    // The valid indexes are 0 to 5.
    EXPECT_TRUE(
        withRow([](DataPacketWriter &w) { w.setInteger(6, 1); }).contains(QStringLiteral("não existe")));
    // The row is still open here, and end() may only follow endRow().
    EXPECT_TRUE(withRow([](DataPacketWriter &w) { w.end(); }).contains(QStringLiteral("fora de ordem")));

    // Bad definitions must be refused by begin() itself, before a row is written.
    const auto begin = [](const QList<FieldDef> &fields) {
        return hostErrorOf([&] {
            ByteArraySink sink;
            DataPacketWriter(sink).begin(fields);
        });
    };
    // Field names are compared without regard to case, so A and a clash.
    EXPECT_TRUE(begin({field("A", FieldType::String), field("a", FieldType::Float)})
                    .contains(QStringLiteral("repetido")));
    // Field names serve as attribute names in the rows, and an XML name can neither start with a
    // digit nor contain a space.
    EXPECT_TRUE(begin({field("1A", FieldType::String)}).contains(QStringLiteral("inválido")));
    EXPECT_TRUE(begin({field("A B", FieldType::String)}).contains(QStringLiteral("inválido")));
}

namespace {
// One refusal case: what labels it in a failure message, packet is the text tried, and fragment is
// a piece of the expected error. The fragment may be short, since it is searched for rather than
// compared whole.
struct BadPacket
{
    const char *what;
    const char *packet; // rows only, unless it starts with '<' + '?' or "!<"
    const char *fragment;
};

// Leaves <rows> open, so the caller's text must bring the rows and both closing tags. The header
// declares one field of each type, so each kind of conversion can be made to fail.
QByteArray withHeader(const char *rows)
{
    return QByteArray("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<datapacket version=\"1\"><fields>"
                      "<field name=\"A\" type=\"string\" width=\"10\"/><field name=\"N\" type=\"float\"/>"
                      "<field name=\"I\" type=\"integer\"/><field name=\"D\" type=\"date\"/>"
                      "<field name=\"DT\" type=\"datetime\"/><field name=\"B\" type=\"boolean\"/>"
                      "</fields><rows>\n") +
           rows;
}

// Eleven rows put the next one at number 12, so a two-digit row number is checked too.
QByteArray elevenGoodRows()
{
    QByteArray rows;
    for (int i = 0; i < 11; ++i)
        rows += "<r A=\"ok\" N=\"1.5\"/>\n";
    return rows;
}

// Rows are numbered from 1 in the messages. An entry without closing tags is cut short on purpose.
// In "unterminated value" the missing quote lets the value run on to the '<' of </rows>, so that
// is what the message reports. 9223372036854775808 is one more than the largest qint64.
const BadPacket kBadPackets[] = {
    {"unterminated row", "<r A=\"x\"", "linha 1: elemento <r> sem fim"},
    {"unterminated value", "<r A=\"x/></rows></datapacket>", "linha 1, campo A: '<' dentro de um valor"},
    {"value without closing quote", "<r A=\"x", "linha 1, campo A: valor sem aspas de fechamento"},
    {"unknown entity", "<r A=\"a &foo; b\"/></rows></datapacket>", "campo A: referência '&foo;' inválida"},
    {"bare ampersand", "<r A=\"a & b\"/></rows></datapacket>", "'&' sem ';'"},
    {"surrogate reference", "<r A=\"&#xD800;\"/></rows></datapacket>", "referência '&#xD800;' inválida"},
    {"huge reference", "<r A=\"&#99999999;\"/></rows></datapacket>", "referência '&#99999999;' inválida"},
    {"unknown attribute", "<r A=\"x\" X=\"1\"/></rows></datapacket>",
     "linha 1, campo X: atributo não é um campo do pacote"},
    {"attribute repeated", "<r A=\"1\" A=\"2\"/></rows></datapacket>", "campo A: valor repetido"},
    {"not numeric", "<r N=\"x\"/></rows></datapacket>", "linha 1, campo N: valor 'x' não é numérico."},
    {"decimal comma", "<r N=\"1,5\"/></rows></datapacket>", "valor '1,5' não é numérico"},
    {"infinite", "<r N=\"inf\"/></rows></datapacket>", "valor 'inf' não é numérico"},
    {"integer overflow", "<r I=\"9223372036854775808\"/></rows></datapacket>", "não é um número inteiro"},
    {"integer with decimals", "<r I=\"1.0\"/></rows></datapacket>", "valor '1.0' não é um número inteiro"},
    {"impossible date", "<r D=\"2026-02-30\"/></rows></datapacket>",
     "campo D: valor '2026-02-30' não é uma data"},
    {"local date form", "<r D=\"01/12/2026\"/></rows></datapacket>", "não é uma data"},
    {"date-time with a space", "<r DT=\"2026-12-01 10:00:00\"/></rows></datapacket>",
     "não é uma data e hora"},
    {"hour 24", "<r DT=\"2026-12-01T24:00:00\"/></rows></datapacket>", "não é uma data e hora"},
    {"boolean word", "<r B=\"yes\"/></rows></datapacket>", "campo B: valor 'yes' não é true nem false"},
    {"missing equals", "<r A\"1\"/></rows></datapacket>", "falta '='"},
    {"attributes run together", "<r A=\"1\"N=\"2\"/></rows></datapacket>",
     "falta espaço antes de um atributo"},
    {"unknown element", "<x/></rows></datapacket>", "linha 1: esperava <r> ou </rows>"},
    {"text among rows", "abc</rows></datapacket>", "texto fora de um elemento"},
    {"missing end of rows", "<r A=\"1\"/>", "falta </rows>"},
    {"content after the document", "</rows></datapacket><r/>", "conteúdo depois de </datapacket>"},
    {"missing end of document", "</rows>", "esperava </datapacket>"},
};
} // namespace

TEST(DataPacketLoader, MalformedRowsAreRefusedNamingWhereAndWhat)
{
    // A new set for each case makes sure that the inactive state checked at the end comes from
    // this load.
    for (const BadPacket &bad : kBadPackets) {
        ClientDataSet set(QStringLiteral("cdsTeste"));
        const QString error = hostErrorOf([&] { set.loadFromPacket(withHeader(bad.packet)); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Pacote de dados inválido em cdsTeste: "))) << bad.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(bad.fragment)))
            << bad.what << ": " << error.toStdString();
        EXPECT_FALSE(set.isActive()) << bad.what;
    }
}

TEST(DataPacketLoader, ErrorNamesTheRowNumber)
{
    const QByteArray packet = withHeader(elevenGoodRows() + "<r A=\"ok\" N=\"x\"/></rows></datapacket>");
    ClientDataSet set(QStringLiteral("cdsListaPreco"));
    // The whole message is compared here, not a fragment, so its wording, punctuation and order
    // are fixed by this test.
    EXPECT_EQ(hostErrorOf([&] { set.loadFromPacket(packet); }),
              QString::fromUtf8(
                  "Pacote de dados inválido em cdsListaPreco: linha 12, campo N: valor 'x' não é numérico."));
}

TEST(DataPacketLoader, MalformedHeadersAreRefused)
{
    // These packets are given whole, without withHeader, because the header itself is what is
    // wrong. A field whose name is missing or unusable is reported by its position from 1, as in
    // "campo 1", and otherwise by name. A missing attribute is reported as an empty value.
    const struct
    {
        const char *what;
        const char *packet;
        const char *fragment;
    } cases[] = {
        {"empty", "", "falta o elemento <datapacket>"},
        {"not XML", "hello", "falta o elemento <datapacket>"},
        {"other root", "<packet version=\"1\"/>", "falta o elemento <datapacket>"},
        {"no version", "<datapacket><fields/></datapacket>", "versão do pacote '' não suportada"},
        {"version 2", "<datapacket version=\"2\"><fields/></datapacket>",
         "versão do pacote '2' não suportada"},
        {"missing fields", "<datapacket version=\"1\"><rows/></datapacket>", "falta o elemento <fields>"},
        {"empty root", "<datapacket version=\"1\"/>", "falta o elemento <fields>"},
        {"duplicate field",
         "<datapacket version=\"1\"><fields><field name=\"A\" type=\"string\"/><field name=\"a\" "
         "type=\"float\"/>"
         "</fields></datapacket>",
         "campo a repetido em <fields>"},
        {"unknown type",
         "<datapacket version=\"1\"><fields><field name=\"A\" type=\"money\"/></fields></datapacket>",
         "campo A: tipo 'money' desconhecido"},
        {"no type", "<datapacket version=\"1\"><fields><field name=\"A\"/></fields></datapacket>",
         "campo A: tipo '' desconhecido"},
        {"no name", "<datapacket version=\"1\"><fields><field type=\"string\"/></fields></datapacket>",
         "campo 1 sem nome válido"},
        {"bad name",
         "<datapacket version=\"1\"><fields><field name=\"A B\" type=\"string\"/></fields></datapacket>",
         "campo 1 sem nome válido"},
        {"bad width",
         "<datapacket version=\"1\"><fields><field name=\"A\" type=\"string\" "
         "width=\"x\"/></fields></datapacket>",
         "campo A: largura 'x' inválida"},
        {"unterminated field", "<datapacket version=\"1\"><fields><field name=\"A\" type=\"string\"",
         "elemento <field> sem fim"},
        {"missing end of fields", "<datapacket version=\"1\"><fields><field name=\"A\" type=\"string\"/>",
         "falta </fields>"},
        {"other encoding",
         "<?xml version=\"1.0\" encoding=\"ISO-8859-1\"?><datapacket version=\"1\"><fields/></datapacket>",
         "codificação ISO-8859-1 não aceita"},
        {"doctype", "<!DOCTYPE x><datapacket version=\"1\"><fields/></datapacket>", "DOCTYPE"},
        {"unterminated comment", "<!-- x <datapacket version=\"1\"><fields/></datapacket>",
         "comentário sem fim"},
        {"unexpected element", "<datapacket version=\"1\"><fields/><extra/></datapacket>",
         "elemento <extra> inesperado"},
    };
    for (const auto &bad : cases) {
        ClientDataSet set(QStringLiteral("cdsTeste"));
        // QByteArray(const char *) takes the text up to its terminator, so the "empty" case loads
        // a packet of zero bytes.
        const QString error = hostErrorOf([&] { set.loadFromPacket(QByteArray(bad.packet)); });
        EXPECT_TRUE(error.startsWith(QStringLiteral("Pacote de dados inválido em cdsTeste: "))) << bad.what;
        EXPECT_TRUE(error.contains(QString::fromUtf8(bad.fragment)))
            << bad.what << ": " << error.toStdString();
    }
}
