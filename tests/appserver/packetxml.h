#pragma once

#include <QByteArray>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace xpl::test {

// A data packet read with pugixml, apart from the project's own reader, so a test checks the
// bytes the server really sent.
struct PacketXml
{
    struct Field
    {
        std::string name;
        std::string type;
        std::string width; // empty when absent
    };
    using Row = std::map<std::string, std::string>; // absent key: null

    bool valid = false;
    std::string error;
    std::vector<Field> fields;
    std::vector<Row> rows;

    static PacketXml parse(const QByteArray &bytes);
    // The values of one field over all rows (nullopt for null).
    std::vector<std::optional<std::string>> column(const std::string &name) const;
};

} // namespace xpl::test
