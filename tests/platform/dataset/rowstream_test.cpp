// The row stream end to end: what the writer sends comes out of the decoder value for value,
// however the bytes are cut into pieces on the way, and damaged streams are refused.
#include "packettestsupport.h"
#include "platform/dataset/datapacketwriter.h"
#include "platform/dataset/rowstream.h"

#include <optional>

using namespace xpl;
using xpl::test::field;
using xpl::test::hostErrorOf;

namespace {

using Row = std::vector<std::optional<std::string>>;

// The tests address these fields by position, S being column 0 and B column 5, so a change of
// order here breaks the setter calls and the expected rows alike.
QList<FieldDef> allTypes()
{
    return {field("S", FieldType::String, 60), field("I", FieldType::Integer),
            field("F", FieldType::Float),      field("D", FieldType::Date),
            field("DT", FieldType::DateTime),  field("B", FieldType::Boolean)};
}

// Keeps everything the decoder hands over.
class Collect final : public RowStreamDecoder::Handler
{
public:
    void fields(const QList<FieldDef> &fields) override { defs = fields; }
    void row(const RowValues &values) override
    {
        // A null becomes nullopt and an empty text becomes "", so the comparison can tell them
        // apart. Each text is copied into a string of its own, so the collected rows do not depend
        // on how long the values handed over stay valid.
        Row row;
        for (int i = 0; i < values.size(); ++i)
            row.push_back(values.isNull(i) ? std::nullopt : std::optional(std::string(values.value(i))));
        rows.push_back(std::move(row));
    }
    void total(qint64 count) override
    {
        totals.push_back(count);
        rowsBeforeTotal = qint64(rows.size());
    }
    QList<FieldDef> defs;
    std::vector<Row> rows;
    // A list rather than one number, so that a count handed over twice would show.
    std::vector<qint64> totals;
    // Rows already received when the count came: 0 means it stood in front of them, -1 that it
    // never came.
    qint64 rowsBeforeTotal = -1;
};

// Runs the given calls on a fresh writer and returns the bytes. The sink is read while the writer
// still exists, so the callback itself must finish the stream with end() or fail().
std::string streamOf(const std::function<void(RowStreamWriter &)> &write)
{
    ByteArraySink sink;
    RowStreamWriter writer(sink);
    write(writer);
    return sink.data().toStdString();
}

// Feeds the stream in pieces of the given size (0: whole).
RowStreamDecoder decode(const std::string &stream, std::size_t piece, Collect &out)
{
    RowStreamDecoder decoder;
    // Makes 0 mean one piece holding everything. An empty stream leaves piece at 0, but then the
    // loop below ends before its first step.
    if (piece == 0)
        piece = stream.size();
    // The last piece may be shorter: 10 bytes in pieces of 3 go in as 3, 3, 3 and 1.
    for (std::size_t at = 0; at < stream.size(); at += piece)
        decoder.feed(stream.data() + at, std::min(piece, stream.size() - at), out);
    return decoder;
}

TEST(RowStream, EveryValueSurvivesAnyCutOfTheBytes)
{
    // Text that XML would escape, text longer than 127 bytes (a two-byte length), empty text
    // (not null), nulls of every type, and a row of all nulls.
    const std::string longText(300, 'x');
    const std::string stream = streamOf([&](RowStreamWriter &w) {
        w.begin(allTypes());
        w.beginRow();
        w.setString(0, std::string_view("a\"b<c>&\n\td\xc3\xa7"));
        w.setInteger(1, -42);
        w.setFloat(2, 36.6368);
        w.setDate(3, QDate(2026, 12, 5));
        // Column 4 is a DateTime, so the date alone must come out with midnight added:
        // 2026-12-31T00:00:00.
        w.setDate(4, QDate(2026, 12, 31));
        w.setCanonical(5, "true");
        w.endRow();
        w.beginRow();
        w.setString(0, std::string_view(longText));
        // Column 1 was passed over and columns 3 to 5 are never set in this row; all four must
        // come out null.
        w.setFloat(2, 1e20);
        w.endRow();
        w.beginRow();
        // A default string_view has a null data pointer, yet setting it counts as giving a value:
        // the result is "", unlike the next row, where nothing is set.
        w.setString(0, std::string_view());
        w.endRow();
        w.beginRow();
        w.endRow();
        w.end();
    });
    const std::vector<Row> expected = {
        {"a\"b<c>&\n\td\xc3\xa7", "-42", "36.6368", "2026-12-05", "2026-12-31T00:00:00", "true"},
        {longText, std::nullopt, "1e+20", std::nullopt, std::nullopt, std::nullopt},
        {"", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
        {std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    // Pieces of one byte cut through every frame length, tag and value, and the other small sizes
    // shift the cuts to different places. Even at 64 the row with 300 characters spans several
    // pieces, so the decoder has to keep its state between feeds.
    for (const std::size_t piece : {std::size_t(0), std::size_t(1), std::size_t(2), std::size_t(3),
                                    std::size_t(5), std::size_t(7), std::size_t(64)}) {
        Collect out;
        const RowStreamDecoder decoder = decode(stream, piece, out);
        EXPECT_TRUE(decoder.finished()) << piece;
        EXPECT_FALSE(decoder.failed()) << piece;
        EXPECT_EQ(decoder.rowCount(), 4) << piece;
        EXPECT_EQ(out.defs, allTypes()) << piece;
        EXPECT_EQ(out.rows, expected) << piece;
    }
}

TEST(RowStream, FailureEndsTheStreamWithItsReasonAfterTheRowsSent)
{
    const std::string stream = streamOf([](RowStreamWriter &w) {
        w.begin({field("S", FieldType::String)});
        w.beginRow();
        w.setString(0, std::string_view("one"));
        w.endRow();
        // This row is still open when fail() is called, and fail() takes the place of both
        // endRow() and end(). The decoder must therefore hand over one row, not two.
        w.beginRow();
        w.setString(0, std::string_view("half")); // dropped by fail()
        w.fail(QStringLiteral("Falha no banco de dados ao executar GetListaPreco: disco cheio"));
    });
    for (const std::size_t piece : {std::size_t(0), std::size_t(1)}) {
        Collect out;
        const RowStreamDecoder decoder = decode(stream, piece, out);
        EXPECT_TRUE(decoder.failed());
        EXPECT_EQ(decoder.failure(),
                  QStringLiteral("Falha no banco de dados ao executar GetListaPreco: disco cheio"));
        ASSERT_EQ(out.rows.size(), 1u);
        EXPECT_EQ(out.rows[0][0], "one");
    }
}

// The count learnt while the rows are written goes in front of the rows held for it, or after
// the rows already sent once the hold is over.
TEST(RowStream, TheCountGoesInFrontOfTheRowsHeldForItOrWhereItComes)
{
    // seenBefore is the number of rows the decoder must have handed over when the count arrives.
    // It is 0 only while the hold lasts; with no hold, or one ended by its limit or by flush(),
    // the three rows written earlier have already gone ahead.
    const struct
    {
        const char *name;
        std::size_t hold; // 0: no hold
        int rowsBefore;   // rows written before total()
        bool flushEarly;  // flush() before total(): the rows held go on
        qint64 seenBefore;
    } cases[] = {{"small stream, count in front", 1024 * 1024, 3, false, 0},
                 {"hold over its limit", 40, 3, false, 3},
                 {"no hold", 0, 3, false, 3},
                 {"flushed before the count", 1024 * 1024, 3, true, 3}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string stream = streamOf([&c](RowStreamWriter &w) {
            w.begin({field("S", FieldType::String)});
            if (c.hold > 0)
                w.holdRowsForTotal(c.hold);
            // Writes four rows, a to d, and calls total(4) just before the last, so a row also
            // follows the count in each case.
            for (int i = 0; i < c.rowsBefore + 1; ++i) {
                if (i == c.rowsBefore) {
                    if (c.flushEarly)
                        w.flush();
                    w.total(c.rowsBefore + 1);
                }
                w.beginRow();
                // The 36 bytes are 4 of frame length, 1 of tag, 1 of text length and 30 of text.
                // Two frames make 72 and pass the limit of 40, while all three held rows make 108,
                // far below 1024 * 1024.
                w.setString(0, std::string(30, char('a' + i))); // 36 bytes a frame
                w.endRow();
            }
            w.end();
        });
        for (const std::size_t piece : {std::size_t(0), std::size_t(1)}) {
            Collect out;
            const RowStreamDecoder decoder = decode(stream, piece, out);
            EXPECT_TRUE(decoder.finished() && !decoder.failed());
            EXPECT_EQ(out.totals, std::vector<qint64>{c.rowsBefore + 1});
            EXPECT_EQ(out.rowsBeforeTotal, c.seenBefore);
            ASSERT_EQ(out.rows.size(), std::size_t(c.rowsBefore + 1));
            for (int i = 0; i <= c.rowsBefore; ++i) // the rows keep their order
                EXPECT_EQ(out.rows[std::size_t(i)][0], std::string(30, char('a' + i)));
        }
    }
}

TEST(RowStream, WriterRefusesValuesOutOfOrderOrOfTheWrongType)
{
    ByteArraySink sink;
    RowStreamWriter writer(sink);
    writer.begin({field("S", FieldType::String), field("F", FieldType::Float), field("D", FieldType::Date)});
    writer.beginRow();
    // Setting column 1 first passes over column 0, so the setString(0) that follows comes too
    // late.
    writer.setFloat(1, 1.5);
    EXPECT_FALSE(hostErrorOf([&] { writer.setString(0, std::string_view("late")); }).isEmpty());
    EXPECT_FALSE(hostErrorOf([&] { writer.setString(2, std::string_view("a date?")); }).isEmpty());
    // Canonical dates are written year first, as 2026-12-05, so the day-first form is refused.
    EXPECT_FALSE(hostErrorOf([&] { writer.setCanonical(2, "05/12/2026"); }).isEmpty());
    EXPECT_FALSE(hostErrorOf([&] { writer.setFloat(2, std::nan("")); }).isEmpty());
}

// Damaged streams, each with a part of the error it must give.
struct Damaged
{
    // Also ends the name of the generated test, so it must be unique and hold only letters, digits
    // and underscores.
    const char *name;
    std::string bytes;
    const char *expected;
};

// Builds a frame by hand: the length in four bytes, lowest first, then tag and body. The length
// counts the tag too, so a body of 5 bytes gives 06 00 00 00.
std::string frame(char tag, const std::string &body)
{
    const std::size_t length = body.size() + 1;
    std::string out{char(length), char(length >> 8), char(length >> 16), char(length >> 24), tag};
    return out + body;
}

// A valid list with the single field S, to put in front of frames that are only refused once the
// fields are known. The explicit size of 5 keeps the zero bytes at the end, which a plain literal
// would lose.
const std::string oneField = frame('F', std::string("\x01\x01S\x00\x00", 5));

class RowStreamDamaged : public testing::TestWithParam<Damaged>
{
};

TEST_P(RowStreamDamaged, IsRefusedNamingTheFault)
{
    Collect out;
    // decode() does nothing but feed, so the error has to be thrown while the bytes go in.
    const QString error = hostErrorOf([&] { decode(GetParam().bytes, 0, out); });
    EXPECT_TRUE(error.contains(QString::fromUtf8(GetParam().expected))) << error.toStdString();
}

// In a row, a value starts with its length plus one, leaving 0 for null: "\x02x" is the text x,
// "\x09x" promises 8 bytes where one follows, and "\x02xy" leaves y over. HugeFrame announces
// 2147483647 bytes and must be refused on that number alone. DataAfterTheEnd first sends a correct
// end, counting 0 rows, so that only the second frame is at fault.
INSTANTIATE_TEST_SUITE_P(
    Cases, RowStreamDamaged,
    testing::Values(Damaged{"RowsBeforeFields", frame('R', "\x02x"), "lista de campos"},
                    Damaged{"UnknownType", frame('F', std::string("\x01\x01S\x09\x00", 5)), "tipo inválido"},
                    Damaged{"ValuePastTheFrame", oneField + frame('R', "\x09x"), "truncado"},
                    Damaged{"BytesLeftInTheRow", oneField + frame('R', "\x02xy"), "a mais"},
                    Damaged{"EndCountsOtherRows", oneField + frame('E', "\x05"), "anuncia 5"},
                    Damaged{"UnknownFrame", oneField + frame('Q', ""), "desconhecido"},
                    Damaged{"CountWithoutNumber", oneField + frame('C', ""), "contagem"},
                    Damaged{"HugeFrame", std::string("\xff\xff\xff\x7f", 4) + "F", "quadro de"},
                    Damaged{"DataAfterTheEnd", oneField + frame('E', std::string(1, '\0')) + frame('E', ""),
                            "após o fim"}),
    [](const testing::TestParamInfo<Damaged> &info) { return std::string(info.param.name); });

} // namespace
