// Chooses the deflate level of the regional packages by measurement: a regional ListaPreco.xml of
// N rows (the ten fields of the regional table, values shaped like the generated price lists)
// packed at each level, unpacked again, and the time of pack + transfer + unpack on a loopback
// link and on a slow one.
//   xplbench_ziplevel [--rows N] [--slow-mbit M]          (default 10000 rows, 10 Mbit/s)
// Prints one line per level: level, bytes, pack_s, unpack_s, total on each link.
#include "platform/dataset/datapacketwriter.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRandomGenerator>
#include <cstdio>
#include <vector>
#include <zip.h>

using namespace xpl;

namespace {

// Size keeps its default of 0 for the Float and Date columns; only the String columns pass a
// width.
FieldDef def(const char *name, FieldType type, int size = 0)
{
    FieldDef field;
    field.name = QLatin1String(name);
    field.type = type;
    field.size = size;
    return field;
}

// Builds the sample packet row by row through DataPacketWriter. The number given to each setter is
// the position of the field in the list passed to begin, so reordering that list means renumbering
// the setters too.
QByteArray regionalPacket(int rows)
{
    ByteArraySink sink;
    DataPacketWriter writer(sink);
    writer.begin({def("CODICOMP", FieldType::String, 12), def("CODIGENE", FieldType::String, 8),
                  def("CODIMARC", FieldType::String, 8), def("VALRCOTA", FieldType::Float),
                  def("VALRPRES", FieldType::Float), def("DATAVALI", FieldType::Date),
                  def("DATAVALF", FieldType::Date), def("PESSOAFJ", FieldType::String, 1),
                  def("CGCFORNE", FieldType::String, 14), def("DESCLIST", FieldType::String, 50)});
    // The constant seed makes runs with the same row count pack the same values, so sizes and
    // times can be compared between levels and between runs.
    QRandomGenerator random(4810);
    for (int i = 0; i < rows; ++i) {
        writer.beginRow();
        writer.setString(0, QString::number(100000 + i).toStdString());
        // The code repeats every 2000 rows: rows 0 and 2000 both give 00001000. That repetition
        // affects how well the packet deflates.
        writer.setString(1, QStringLiteral("%1").arg(1000 + i % 2000, 8, 10, QLatin1Char('0')).toStdString());
        writer.setString(
            2, QStringLiteral("M%1").arg(random.bounded(100000), 5, 10, QLatin1Char('0')).toStdString());
        // bounded(1000000) gives 0 to 999999, so prices run from 0 to 99.9999 in steps of 0.0001.
        const double price = double(random.bounded(1000000)) / 10000.0;
        writer.setFloat(3, price);
        writer.setFloat(4, price * 1.04);
        writer.setDate(5, QDate(2030, 1, 1));
        writer.setDate(6, QDate(2030, 12, 31));
        // Rows 0, 5, 10 and so on get F, the other four in five get J.
        writer.setString(7, std::string_view(i % 5 ? "J" : "F"));
        // Adds 0 to 49 to the base, so there are at most 50 different values, each with the 14
        // digits the field holds.
        writer.setString(8, QStringLiteral("%1").arg(12345678000100LL + random.bounded(50)).toStdString());
        writer.setString(9, std::string_view("Lista de precos gerada 900"));
        writer.endRow();
    }
    writer.end();
    return std::move(sink.data());
}

// The packet zipped at a level, into memory.
QByteArray pack(const QByteArray &data, int level)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *out = zip_source_buffer_create(nullptr, 0, 0, &error);
    // zip_close drops the archive's reference to this source. The extra reference taken here keeps
    // the finished bytes readable afterwards; the zip_source_free at the end gives it back.
    zip_source_keep(out);
    zip_t *archive = zip_open_from_source(out, ZIP_TRUNCATE, &error);
    // The final 0 tells libzip not to free the buffer. It reads straight from data, which must
    // therefore stay alive and unchanged until zip_close.
    zip_source_t *in = zip_source_buffer(archive, data.constData(), zip_uint64_t(data.size()), 0);
    const zip_int64_t entry = zip_file_add(archive, "ListaPreco.xml", in, 0);
    zip_set_file_compression(archive, zip_uint64_t(entry), ZIP_CM_DEFLATE, zip_uint32_t(level));
    // The deflating happens here, not in zip_file_add, so the chosen level has to be set before
    // this call.
    zip_close(archive);
    zip_source_open(out);
    // Moving to the end and asking for the position gives the archive's size; the source is then
    // rewound so the read starts at byte 0.
    zip_source_seek(out, 0, SEEK_END);
    const zip_int64_t size = zip_source_tell(out);
    zip_source_seek(out, 0, SEEK_SET);
    QByteArray bytes(qsizetype(size), Qt::Uninitialized);
    zip_source_read(out, bytes.data(), zip_uint64_t(size));
    zip_source_close(out);
    zip_source_free(out);
    return bytes;
}

// Inflates the first entry in pieces of 64 KiB and returns only the number of bytes, discarding
// the content. zip_fread gives 0 at the end and a negative value on an error. Both stop the loop,
// so an entry that breaks off early shows as a total smaller than the packet.
qint64 unpack(const QByteArray &zipped)
{
    zip_error_t error;
    zip_error_init(&error);
    zip_source_t *source =
        zip_source_buffer_create(zipped.constData(), zip_uint64_t(zipped.size()), 0, &error);
    zip_t *archive = zip_open_from_source(source, ZIP_RDONLY, &error);
    zip_file_t *file = zip_fopen_index(archive, 0, 0);
    std::vector<char> buffer(1 << 16);
    qint64 total = 0;
    for (zip_int64_t n; (n = zip_fread(file, buffer.data(), buffer.size())) > 0;)
        total += n;
    zip_fclose(file);
    zip_close(archive);
    return total;
}

} // namespace

// Builds one packet, then packs and unpacks it five times per level. Only packing and unpacking
// are timed; the transfer is calculated from the archive size and a link speed.
int main(int argc, char *argv[])
{
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addOptions(
        {{QStringLiteral("rows"), QStringLiteral("rows"), QStringLiteral("n"), QStringLiteral("10000")},
         {QStringLiteral("slow-mbit"), QStringLiteral("slow link"), QStringLiteral("mbit"),
          QStringLiteral("10")}});
    parser.process(app);
    const QByteArray data = regionalPacket(parser.value(QStringLiteral("rows")).toInt());
    // Megabits per second to bytes per second: the default 10 becomes 1,250,000.
    const double slow = parser.value(QStringLiteral("slow-mbit")).toDouble() * 1e6 / 8;
    const double loopback = 1e9; // bytes per second, about what the FTP transfer reaches here
    std::printf("ListaPreco.xml %lld bytes\n", static_cast<long long>(data.size()));
    for (const int level : {1, 3, 6, 9}) {
        // Starts far above a real measurement, so the first round's time replaces it.
        double packTime = 1e9;
        double unpackTime = 1e9;
        QByteArray zipped;
        for (int round = 0; round < 5; ++round) { // fastest of five
            QElapsedTimer timer;
            timer.start();
            zipped = pack(data, level);
            packTime = std::min(packTime, double(timer.nsecsElapsed()) / 1e9);
            timer.restart();
            // A count that differs from the packet's size ends the program with exit code 1,
            // before a line for this level is printed.
            if (unpack(zipped) != data.size())
                return 1;
            unpackTime = std::min(unpackTime, double(timer.nsecsElapsed()) / 1e9);
        }
        const double bytes = double(zipped.size());
        // For an archive of 500,000 bytes the transfer adds 0.0005 s on the loopback link and 0.4
        // s at the default slow speed, so a smaller archive matters mainly on the slow one.
        std::printf("level=%d bytes=%lld pack_s=%.4f unpack_s=%.4f loopback_total_s=%.4f slow_total_s=%.4f\n",
                    level, static_cast<long long>(zipped.size()), packTime, unpackTime,
                    packTime + bytes / loopback + unpackTime, packTime + bytes / slow + unpackTime);
    }
    return 0;
}
