/*
 * Turns the bytes of a server reply into plain field and row lists that a test can compare.
 * Parsing stops at the first problem with the reason in error, and valid is set only after the
 * whole packet has been read, so callers check it before using the rows. The column lookup then
 * works on those stored rows alone.
 */
#include "packetxml.h"

#include <pugixml.hpp>

namespace xpl::test {

PacketXml PacketXml::parse(const QByteArray &bytes)
{
    PacketXml packet;
    pugi::xml_document doc;
    const pugi::xml_parse_result result = doc.load_buffer(bytes.constData(), size_t(bytes.size()));
    if (!result) {
        packet.error = result.description();
        return packet;
    }
    const pugi::xml_node root = doc.child("datapacket");
    if (!root) {
        packet.error = "no <datapacket>";
        return packet;
    }
    // pugixml returns an empty string for a missing attribute and an empty range for a missing
    // node, so neither needs a check here.
    for (const pugi::xml_node field : root.child("fields").children("field"))
        packet.fields.push_back({field.attribute("name").value(), field.attribute("type").value(),
                                 field.attribute("width").value()});
    for (const pugi::xml_node row : root.child("rows").children("r")) {
        Row values;
        for (const pugi::xml_attribute attribute : row.attributes())
            values[attribute.name()] = attribute.value();
        packet.rows.push_back(std::move(values));
    }
    packet.valid = true;
    return packet;
}

std::vector<std::optional<std::string>> PacketXml::column(const std::string &name) const
{
    std::vector<std::optional<std::string>> values;
    for (const Row &row : rows) {
        const auto found = row.find(name);
        values.push_back(found == row.end() ? std::nullopt : std::optional<std::string>(found->second));
    }
    return values;
}

} // namespace xpl::test
