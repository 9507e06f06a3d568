/*
 * Converts call arguments and reply headers between their C++ form and JSON text. Arguments
 * written by encodeArgs are read back by decodeArgs, which feeds the body to an event-driven
 * reader instead of building a document. A reply header is one JSON object on one line: the
 * encoders end it with a newline, and decodeReplyHeader takes it without one. Malformed input
 * comes back as nullopt with a Portuguese reason in *error, so that pointer must not be null.
 */
#include "platform/net/wireprotocol.h"

#include <QUrl>
#include <limits>
#include <nlohmann/json.hpp>

namespace xpl::wire {

namespace {

using json = nlohmann::json;
// Keeps the keys in the order written, so headers read {"ok":...,"kind":...,"refs":...}.
using ordered = nlohmann::ordered_json;

// The size is passed explicitly, so a NUL character inside the text does not cut it short. toUtf8
// yields well-formed UTF-8, which dump() needs because it throws on malformed bytes.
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
            // A null date travels as an empty string, which finishArg turns back into an invalid
            // QDate. A valid one travels as, for example, "2024-03-15".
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

namespace {

// Builds the arguments while the body is parsed, never a document tree: a hostile body costs
// no more memory than its own size, and nesting or argument counts beyond the shape of a call
// stop the parse at once. Levels: 1 the body object, 2 the "args" list, 3 one argument.
class ArgsReader final : public json::json_sax_t
{
public:
    QList<Arg> args;
    QString error;

    bool null() override { return scalar(Value::Null); }
    bool boolean(bool) override { return scalar(Value::Other); }
    bool number_integer(number_integer_t value) override { return integer(value); }
    bool number_unsigned(number_unsigned_t value) override
    {
        // The parser reports non-negative integers here and negative ones to number_integer.
        // 9223372036854775807 still fits in qint64; one more would wrap to a negative number, so
        // it is marked Other and finishArg refuses it as an integer.
        if (value > number_unsigned_t(std::numeric_limits<qint64>::max()))
            return scalar(Value::Other);
        return integer(qint64(value));
    }
    // A number written as 1.0 or 1e3 arrives here, so it does not count as an integer for an "i"
    // argument.
    bool number_float(number_float_t, const string_t &) override { return scalar(Value::Other); }
    bool string(string_t &value) override
    {
        // The type is only stored here and judged in finishArg, because "v" may come before "t" in
        // the object.
        if (inArg() && mKey == Key::T) {
            mType = value;
            mHasType = true;
            return true;
        }
        if (inArg() && mKey == Key::V) {
            mValue = Value::String;
            mText = std::move(value);
            return true;
        }
        return scalar(Value::Other);
    }
    bool binary(binary_t &) override { return scalar(Value::Other); }
    bool start_object(std::size_t) override
    {
        // enter() has already counted this object, so the depths tested below are the object's
        // own.
        if (!enter())
            return false;
        if (mDepth == 2 && mKey == Key::Args)
            return fail(QStringLiteral("campo \"args\" ausente ou não é uma lista"));
        if (inArg()) {
            // Tested before the argument is read, so the list never grows beyond maxArgs.
            if (args.size() >= maxArgs)
                return fail(QStringLiteral("mais de %1 argumentos").arg(maxArgs));
            // Forgets the previous argument. Without this, an object lacking "t" or "v" would pass
            // with its neighbour's type or value.
            mHasType = false;
            mValue = Value::Missing;
            mType.clear();
            mText.clear();
        }
        return true;
    }
    bool end_object() override
    {
        // Must run before the depth drops, since inArg() is true only at level 3.
        if (inArg() && !finishArg())
            return false;
        --mDepth;
        mKey = Key::Other;
        return true;
    }
    bool start_array(std::size_t) override
    {
        if (!enter())
            return false;
        if (mDepth == 1)
            return fail(QStringLiteral("corpo da requisição não é um objeto JSON"));
        // This array is the argument list itself. From here until its end_array, each object at
        // level 3 is one argument. A second "args" field is refused rather than appended to the
        // first.
        if (mDepth == 2 && mKey == Key::Args) {
            if (mSawArgs)
                return fail(QStringLiteral("campo \"args\" repetido"));
            mInArgs = true;
            mSawArgs = true;
        } else if (inArg()) {
            // An array at level 3 stands where an argument object belongs. Arrays inside fields
            // other than "args" are not refused here and are skipped.
            return fail(QStringLiteral("argumento %1: não é um objeto").arg(args.size() + 1));
        }
        return true;
    }
    bool end_array() override
    {
        if (mDepth == 2)
            mInArgs = false;
        --mDepth;
        mKey = Key::Other;
        return true;
    }
    bool key(string_t &name) override
    {
        // A key has meaning only at its own level: "args" in the body object, "t" and "v" one
        // level inside the list. The same names elsewhere become Other and their values are
        // ignored.
        if (mDepth == 1)
            mKey = name == "args" ? Key::Args : Key::Other;
        else if (mDepth == 3)
            mKey = name == "t" ? Key::T : name == "v" ? Key::V : Key::Other;
        else
            mKey = Key::Other;
        return true;
    }
    bool parse_error(std::size_t, const std::string &, const nlohmann::detail::exception &) override
    {
        // A reason already recorded is more precise than this general one, so it is kept.
        if (error.isEmpty())
            error = QStringLiteral("corpo da requisição não é um objeto JSON");
        return false;
    }

    // Valid JSON is not enough: the body {} parses without error but never sets mSawArgs.
    bool complete() const { return error.isEmpty() && mSawArgs; }

private:
    enum class Key
    {
        Other,
        Args,
        T,
        V,
    };
    // What the current argument's "v" turned out to be. Missing and Null are kept apart: an absent
    // field gets the message about required fields, while null gets the message about a wrong
    // value for the type.
    enum class Value
    {
        Missing,
        Null,
        String,
        Integer,
        Other,
    };

    // Records the first reason only and returns false, which makes the parser stop, so callbacks
    // can return its result directly.
    bool fail(QString why)
    {
        if (error.isEmpty())
            error = std::move(why);
        return false;
    }
    bool enter()
    {
        // The deepest accepted shape is {"args":[{...}]}, which is three levels. An object or
        // array as the value of "v" would be the fourth and ends the parse.
        if (++mDepth > 3)
            return fail(QStringLiteral("JSON aninhado além do formato de uma chamada"));
        return true;
    }
    // Inside one argument object of the "args" list.
    bool inArg() const { return mDepth == 3 && mInArgs; }
    // Common path for values that are not taken as text or integer. It refuses a bare value as the
    // whole body, as "args" or as a list element. Within an argument it notes the kind of "v", and
    // a "t" that is not a string leaves the argument without a type.
    bool scalar(Value kind)
    {
        if (mDepth == 0)
            return fail(QStringLiteral("corpo da requisição não é um objeto JSON"));
        if (mDepth == 1 && mKey == Key::Args)
            return fail(QStringLiteral("campo \"args\" ausente ou não é uma lista"));
        if (mDepth == 2 && mInArgs)
            return fail(QStringLiteral("argumento %1: não é um objeto").arg(args.size() + 1));
        if (inArg() && mKey == Key::V)
            mValue = kind;
        if (inArg() && mKey == Key::T)
            mHasType = false;
        return true;
    }
    bool integer(qint64 value)
    {
        if (inArg() && mKey == Key::V) {
            mValue = Value::Integer;
            mInteger = value;
            return true;
        }
        return scalar(Value::Other);
    }
    // Turns the collected fields into an Arg once the object closes, when both type and value are
    // known. For {"t":"i","v":7} the type is "i", mValue is Integer and mInteger is 7, so an
    // Integer argument holding 7 is appended. Positions in messages count from 1.
    bool finishArg()
    {
        const qsizetype position = args.size() + 1;
        const auto bad = [&](const QString &why) {
            return fail(QStringLiteral("argumento %1: %2").arg(position).arg(why));
        };
        if (!mHasType || mValue == Value::Missing)
            return bad(QStringLiteral("campos \"t\" e \"v\" obrigatórios"));
        Arg arg;
        if (mType == "s") {
            if (mValue != Value::String)
                return bad(QStringLiteral("valor de texto deve ser uma string"));
            arg.kind = ArgKind::String;
            arg.text = fromUtf8(mText);
        } else if (mType == "d") {
            if (mValue != Value::String)
                return bad(QStringLiteral("data deve ser uma string AAAA-MM-DD"));
            arg.kind = ArgKind::Date;
            // Empty text is the null date and leaves arg.date invalid on purpose. Other text must
            // parse, so "2024-02-30" is refused.
            if (!mText.empty()) {
                arg.date = QDate::fromString(fromUtf8(mText), Qt::ISODate);
                if (!arg.date.isValid())
                    return bad(QStringLiteral("data inválida"));
            }
        } else if (mType == "i") {
            if (mValue != Value::Integer)
                return bad(QStringLiteral("valor inteiro esperado"));
            arg.kind = ArgKind::Integer;
            arg.integer = mInteger;
        } else {
            return bad(QStringLiteral("tipo desconhecido"));
        }
        args.append(std::move(arg));
        return true;
    }

    // Number of objects and arrays open at this point: 0 before the body starts, never more than 3
    // in an accepted one.
    int mDepth = 0;
    Key mKey = Key::Other;
    bool mInArgs = false;
    bool mSawArgs = false;
    bool mHasType = false;
    std::string mType;
    Value mValue = Value::Missing;
    std::string mText;
    qint64 mInteger = 0;
};

} // namespace

std::optional<QList<Arg>> decodeArgs(QByteArrayView body, QString *error)
{
    ArgsReader reader;
    // The reader's own reason wins. The fallback text covers a body that parsed but had no "args"
    // field.
    const bool parsed = json::sax_parse(body.begin(), body.end(), &reader);
    if (!parsed || !reader.complete()) {
        *error = !reader.error.isEmpty() ? reader.error
                                         : QStringLiteral("campo \"args\" ausente ou não é uma lista");
        return std::nullopt;
    }
    return std::move(reader.args);
}

namespace {
ordered refList(const QList<std::optional<QString>> &refs)
{
    ordered list = ordered::array();
    for (const auto &ref : refs) {
        // A missing value is written as null instead of being left out, because the position in
        // the list tells which argument it belongs to.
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
    // Leaving "count" out makes decodeReplyHeader keep its default of -1. A count of 0 is written,
    // since it states that no rows follow.
    if (count < 0) // the count comes later, in the stream
        return line(ordered{{"ok", true}, {"kind", kindRows}, {"refs", refList(refs)}});
    return line(ordered{{"ok", true}, {"kind", kindRows}, {"refs", refList(refs)}, {"count", count}});
}

QByteArray encodeErrorHeader(const QString &error)
{
    return line(ordered{{"ok", false}, {"error", utf8(error)}});
}

std::optional<ReplyHeader> decodeReplyHeader(QByteArrayView line, QString *error)
{
    // With exceptions turned off, bad JSON gives a discarded value, which the test below rejects
    // along with anything that is not an object.
    const json doc = json::parse(line.begin(), line.end(), nullptr, false);
    const auto ok = doc.is_object() ? doc.find("ok") : doc.end();
    if (doc.is_discarded() || !doc.is_object() || ok == doc.end() || !ok->is_boolean()) {
        *error = QStringLiteral("cabeçalho da resposta inválido");
        return std::nullopt;
    }
    ReplyHeader header;
    header.ok = ok->get<bool>();
    if (!header.ok) {
        // A refusal stays a valid header even when its "error" is missing or not text; the caller
        // then gets a stock description.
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
        // An unsigned number too large for qint64 converts to a negative one, so the second test
        // refuses it as well.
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
        // Entries that are not strings become nullopt, so each later entry keeps the index of its
        // argument.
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
    // Each part is encoded separately, so a '/' inside a name becomes %2F and cannot add a path
    // segment.
    return QByteArrayLiteral("/call/") + QUrl::toPercentEncoding(serverName) + '/' +
           QUrl::toPercentEncoding(method);
}

} // namespace xpl::wire
