// How the data-packet reader grows with the attributes of one element: packets whose one element
// carries N and 10 N attributes, each read in this process; a linear reader takes about 10 times
// as long for 10 times the attributes. Prints the times and the ratios, asserts nothing.
//   xplbench_packetreader [N]   (default 10000)
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacketreader.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <cstdio>
#include <cstdlib>

using namespace xpl;

namespace {

// <datapacket> tag with n extra attributes.
QByteArray wideTag(int n)
{
    QByteArray p("<?xml version=\"1.0\"?><datapacket version=\"1\"");
    for (int i = 0; i < n; ++i)
        p += " a" + QByteArray::number(i) + "=\"\"";
    return p + "><fields/><rows/></datapacket>";
}

// n fields, and one row that lists its n values in reverse order.
QByteArray wideRow(int n)
{
    QByteArray p("<?xml version=\"1.0\"?><datapacket version=\"1\"><fields>");
    for (int i = 0; i < n; ++i)
        p += "<field name=\"F" + QByteArray::number(i) + "\" type=\"string\"/>";
    p += "</fields><rows><r";
    for (int i = n - 1; i >= 0; --i)
        p += " F" + QByteArray::number(i) + "=\"x\"";
    return p + "/></rows></datapacket>";
}

// <field> tag with n attributes besides name and type.
QByteArray wideField(int n)
{
    QByteArray p(
        "<?xml version=\"1.0\"?><datapacket version=\"1\"><fields><field name=\"A\" type=\"string\"");
    for (int i = 0; i < n; ++i)
        p += " x" + QByteArray::number(i) + "=\"\"";
    return p + "/></fields><rows/></datapacket>";
}

double secondsToRead(const QByteArray &packet)
{
    QElapsedTimer timer;
    timer.start();
    PacketTable table;
    try {
        readDataPacket(packet, QStringLiteral("bench"), table);
    } catch (const HostError &) {
        // Refused packets count too: the time until the refusal is what matters.
    }
    return double(timer.nsecsElapsed()) / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    const int n = argc > 1 ? std::atoi(argv[1]) : 10000;
    struct Shape
    {
        const char *name;
        QByteArray (*make)(int);
    } shapes[] = {{"attributes of <field>", wideField},
                  {"values of one row, reversed", wideRow},
                  {"attributes of the root", wideTag}};
    std::printf("%-30s %10s %12s %12s %8s\n", "element", "N", "t(N) s", "t(10N) s", "ratio");
    for (const Shape &shape : shapes) {
        const QByteArray small = shape.make(n);
        const QByteArray large = shape.make(n * 10);
        secondsToRead(small); // warm-up
        const double a = secondsToRead(small);
        const double b = secondsToRead(large);
        std::printf("%-30s %10d %12.4f %12.4f %8.1f   (%lld bytes at 10N)\n", shape.name, n, a, b,
                    a > 0 ? b / a : 0.0, static_cast<long long>(large.size()));
    }
    return 0;
}
