#include "platform/net/wireprotocol.h"

#include <QUrl>
#include <nlohmann/json.hpp>

namespace xpl::wire {

namespace {

using json = nlohmann::json;
// Keeps the keys in the order written, so headers read {"ok":...,"kind":...,"refs":...}.
using ordered = nlohmann::ordered_json;

std::string utf8(const QString &text)
{
    const QByteArray bytes = text.toUtf8();
    return std::string(bytes.constData(), size_t(bytes.size()));
}

QString fromUtf8(const std::string &text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

QByteArray line(const ordered &value)
{
    // dump() never emits a raw newline: control characters inside strings are escaped.
    QByteArray out = QByteArray::fromStdString(value.dump());
    out.append('\n');
    return out;
}

} // namespace

QString kindName(ArgKind kind)
{
    switch (kind) {
    case ArgKind::String:
        return QStringLiteral("texto");
    case ArgKind::Date:
        return QStringLiteral("data");
    case ArgKind::Integer:
        return QStringLiteral("inteiro");
    }
    return {};
}

QByteArray encodeArgs(const QList<Arg> &args)
{
    ordered list = ordered::array();
    for (const Arg &arg : args) {
        switch (arg.kind) {
        case ArgKind::String:
            list.push_back({{"t", "s"}, {"v", utf8(arg.text)}});
            break;
        case ArgKind::Date:
            list.push_back(
                {{"t", "d"},
                 {"v", arg.date.isValid() ? utf8(arg.date.toString(Qt::ISODate)) : std::string()}});
            break;
        case ArgKind::Integer:
            list.push_back({{"t", "i"}, {"v", arg.integer}});
            break;
        }
    }
    return QByteArray::fromStdString(ordered{{"args", list}}.dump());
}

std::optional<QList<Arg>> decodeArgs(QByteArrayView body, QString *error)
{
    const json doc = json::parse(body.begin(), body.end(), nullptr, false);
    if (doc.is_discarded() || !doc.is_object()) {
        *error = QStringLiteral("corpo da requisição não é um objeto JSON");
        return std::nullopt;
    }
    const auto args = doc.find("args");
    if (args == doc.end() || !args->is_array()) {
        *error = QStringLiteral("campo \"args\" ausente ou não é uma lista");
        return std::nullopt;
    }
    QList<Arg> out;
    out.reserve(qsizetype(args->size()));
    int position = 0;
    for (const json &item : *args) {
        ++position;
        const auto bad = [&](const char *why) {
            *error = QStringLiteral("argumento %1: %2").arg(position).arg(QLatin1String(why));
            return std::nullopt;
        };
        if (!item.is_object())
            return bad("não é um objeto");
        const auto t = item.find("t");
        const auto v = item.find("v");
        if (t == item.end() || !t->is_string() || v == item.end())
            return bad("campos \"t\" e \"v\" obrigatórios");
        const std::string &type = t->get_ref<const std::string &>();
        Arg arg;
        if (type == "s") {
            if (!v->is_string())
                return bad("valor de texto deve ser uma string");
            arg.kind = ArgKind::String;
            arg.text = fromUtf8(v->get_ref<const std::string &>());
        } else if (type == "d") {
            if (!v->is_string())
                return bad("data deve ser uma string AAAA-MM-DD");
            arg.kind = ArgKind::Date;
            const std::string &text = v->get_ref<const std::string &>();
            if (!text.empty()) {
                arg.date = QDate::fromString(fromUtf8(text), Qt::ISODate);
                if (!arg.date.isValid())
                    return bad("data inválida");
            }
        } else if (type == "i") {
            if (!v->is_number_integer())
                return bad("valor inteiro esperado");
            arg.kind = ArgKind::Integer;
            arg.integer = v->get<qint64>();
        } else {
            return bad("tipo desconhecido");
        }
        out.append(std::move(arg));
    }
    return out;
}

namespace {
ordered refList(const QList<std::optional<QString>> &refs)
{
    ordered list = ordered::array();
    for (const auto &ref : refs) {
        if (ref)
            list.push_back(utf8(*ref));
        else
            list.push_back(nullptr);
    }
    return list;
}
} // namespace

QByteArray encodeOkHeader(const QString &kind, const QList<std::optional<QString>> &refs)
{
    return line(ordered{{"ok", true}, {"kind", utf8(kind)}, {"refs", refList(refs)}});
}

QByteArray encodeRowsHeader(const QList<std::optional<QString>> &refs, qint64 count)
{
    return line(ordered{{"ok", true}, {"kind", kindRows}, {"refs", refList(refs)}, {"count", count}});
}

QByteArray encodeErrorHeader(const QString &error)
{
    return line(ordered{{"ok", false}, {"error", utf8(error)}});
}

std::optional<ReplyHeader> decodeReplyHeader(QByteArrayView line, QString *error)
{
    const json doc = json::parse(line.begin(), line.end(), nullptr, false);
    const auto ok = doc.is_object() ? doc.find("ok") : doc.end();
    if (doc.is_discarded() || !doc.is_object() || ok == doc.end() || !ok->is_boolean()) {
        *error = QStringLiteral("cabeçalho da resposta inválido");
        return std::nullopt;
    }
    ReplyHeader header;
    header.ok = ok->get<bool>();
    if (!header.ok) {
        const auto text = doc.find("error");
        header.error = text != doc.end() && text->is_string() ? fromUtf8(text->get_ref<const std::string &>())
                                                              : QStringLiteral("erro sem descrição");
        return header;
    }
    const auto kind = doc.find("kind");
    if (kind == doc.end() || !kind->is_string()) {
        *error = QStringLiteral("cabeçalho da resposta sem \"kind\"");
        return std::nullopt;
    }
    header.kind = fromUtf8(kind->get_ref<const std::string &>());
    const auto count = doc.find("count");
    if (count != doc.end()) {
        if (!count->is_number_integer() || count->get<qint64>() < 0) {
            *error = QStringLiteral("\"count\" da resposta inválido");
            return std::nullopt;
        }
        header.count = count->get<qint64>();
    }
    const auto refs = doc.find("refs");
    if (refs != doc.end()) {
        if (!refs->is_array()) {
            *error = QStringLiteral("\"refs\" da resposta não é uma lista");
            return std::nullopt;
        }
        for (const json &ref : *refs) {
            if (ref.is_string())
                header.refs.append(fromUtf8(ref.get_ref<const std::string &>()));
            else
                header.refs.append(std::nullopt);
        }
    }
    return header;
}

QByteArray callPath(const QString &serverName, const QString &method)
{
    return QByteArrayLiteral("/call/") + QUrl::toPercentEncoding(serverName) + '/' +
           QUrl::toPercentEncoding(method);
}

} // namespace xpl::wire
