/*
 * Holds a table of records in memory, with a row cursor and an edit copy of one row. Loading
 * empties the set, reads a packet into the table, checks it against the declared fields and
 * indexes the column names. Cells keep their text in the packet's canonical form; reading converts
 * it to the user's formats, and setFieldAsString() converts input back. Between edit() and post()
 * or cancel(), reads and changes go to the edit copy, and moving the cursor posts it. Saving
 * writes the table, not the edit copy.
 */
#include "platform/dataset/clientdataset.h"

#include "platform/core/formatsettings.h"
#include "platform/core/hosterror.h"
#include "platform/core/uiwait.h"
#include "platform/dataset/datapacket.h"
#include "platform/dataset/datapacketreader.h"
#include "platform/dataset/datapacketwriter.h"

#include <QDateTime>
#include <QFile>

namespace xpl {

namespace {
// Accepts a packet type that loses nothing in the declared one: whole numbers for Float, plain
// dates for DateTime. The reverse is refused. The table's own type, not the declared one, decides
// later how a cell is read.
bool compatible(FieldType declared, FieldType inPacket)
{
    return declared == inPacket || (declared == FieldType::Float && inPacket == FieldType::Integer) ||
           (declared == FieldType::DateTime && inPacket == FieldType::Date);
}

const FieldDef *findByName(const QList<FieldDef> &fields, const QString &name)
{
    // The result points into the list passed in, so it is valid only while that list lives
    // unchanged.
    for (const FieldDef &field : fields) {
        if (field.name.compare(name, Qt::CaseInsensitive) == 0)
            return &field;
    }
    return nullptr;
}

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), qsizetype(text.size()));
}

std::string_view view(const QByteArray &bytes)
{
    return std::string_view(bytes.constData(), std::size_t(bytes.size()));
}

// Takes Portuguese and English words in any case. No result means the text is neither, which the
// caller reports rather than reading it as false.
std::optional<bool> parseBooleanText(const QString &text)
{
    static const char *const kTrue[] = {"true", "t", "s", "sim", "1"};
    static const char *const kFalse[] = {"false", "f", "n", "não", "nao", "0"};
    for (const char *word : kTrue) {
        if (text.compare(QString::fromUtf8(word), Qt::CaseInsensitive) == 0)
            return true;
    }
    for (const char *word : kFalse) {
        if (text.compare(QString::fromUtf8(word), Qt::CaseInsensitive) == 0)
            return false;
    }
    return std::nullopt;
}

// Cuts text to at most width UTF-16 units without splitting a surrogate pair.
QString cutToWidth(const QString &text, int width)
{
    // A width of zero or less means no limit.
    if (width <= 0 || text.size() <= width)
        return text;
    qsizetype cut = width;
    // With width 2, a letter followed by an emoji (three units) would be cut in the middle of the
    // emoji; stepping back keeps just the letter.
    if (text[cut - 1].isHighSurrogate())
        --cut;
    return text.left(cut);
}
} // namespace

ClientDataSet::ClientDataSet(QString name) : mName(std::move(name)) {}

ClientDataSet::~ClientDataSet() = default;

void ClientDataSet::setDeclaredFields(QList<FieldDef> fields)
{
    // An open table keeps its columns; the new list is checked at the next load. Labels, widths
    // and required flags show in fieldDefs() at once.
    mDeclared = std::move(fields);
}

void ClientDataSet::loadFromPacket(const QByteArray &packet)
{
    load(packet, mName);
}

void ClientDataSet::loadFromPacket(QByteArray &&packet)
{
    // Hands the caller's buffer over instead of sharing it, so a large packet need not be held
    // twice.
    load(std::move(packet), mName);
}

void ClientDataSet::loadFromFile(const QString &path, qint64 maxBytes)
{
    // Closing comes first, so a file that cannot be read leaves the set closed rather than showing
    // the old rows.
    close();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw HostError(
            QStringLiteral("Não foi possível abrir o arquivo %1 para %2: %3. Verifique se ele existe e "
                           "se pode ser lido.")
                .arg(path, mName, file.errorString()));
    const auto tooLarge = [&] {
        return HostError(QStringLiteral("O arquivo %1 para %2 passa do limite de %3 bytes e não foi lido.")
                             .arg(path, mName)
                             .arg(maxBytes));
    };
    // A limit of zero or less turns both size checks off. This one refuses a large file before any
    // of it is read.
    if (maxBytes > 0 && file.size() > maxBytes)
        throw tooLarge();
    // Read with the bound too: a file that grows meanwhile (or reports no size) is cut off here.
    QByteArray bytes = maxBytes > 0 ? file.read(maxBytes + 1) : file.readAll();
    // The read asked for one byte more than allowed: with a limit of 100, getting 101 bytes proves
    // the file is too large, while exactly 100 pass.
    if (maxBytes > 0 && bytes.size() > maxBytes)
        throw tooLarge();
    // A failed read can return a shortened buffer, so the error is checked before the bytes are
    // taken for a packet.
    if (file.error() != QFileDevice::NoError)
        throw HostError(QStringLiteral("Não foi possível ler o arquivo %1 para %2: %3.")
                            .arg(path, mName, file.errorString()));
    file.close();
    load(std::move(bytes), QStringLiteral("%1 (arquivo %2)").arg(mName, path));
}

void ClientDataSet::load(QByteArray packet, const QString &where)
{
    // The set is already inactive while the read below waits, which matters because timers and
    // posted events still run then.
    close();
    // Each declared field must be present with a compatible type. Extra columns in the packet are
    // accepted, and the order of the columns does not matter.
    const auto checkDeclared = [this, &where](const QList<FieldDef> &fields) {
        for (const FieldDef &declared : std::as_const(mDeclared)) {
            const FieldDef *found = findByName(fields, declared.name);
            if (!found)
                throw HostError(QStringLiteral("Pacote de dados inválido em %1: falta o campo %2.")
                                    .arg(where, declared.name));
            if (!compatible(declared.type, found->type))
                throw HostError(
                    QStringLiteral("Pacote de dados inválido em %1: o campo %2 veio do tipo %3, mas o "
                                   "tipo esperado é %4.")
                        .arg(where, declared.name, fieldTypeName(found->type), fieldTypeName(declared.type)));
        }
    };
    // A large packet takes a while to read: the windows stay painted meanwhile (uiwait.h).
    uiWait([&] { readDataPacket(packet, where, mTable, checkDeclared); });
    // Reached only when the read did not throw; after a bad packet the set stays inactive.
    open();
}

void ClientDataSet::open()
{
    // The indexes hold column numbers, so they must be rebuilt whenever the table gets new fields.
    mExactIndex.clear();
    mUpperIndex.clear();
    const QList<FieldDef> &fields = mTable.fields();
    for (int i = 0; i < fields.size(); ++i) {
        mExactIndex.insert(fields[i].name, i);
        // Names that differ only in case share this entry, and the later column wins; their exact
        // spellings still find each one.
        mUpperIndex.insert(fields[i].name.toUpper(), i);
    }
    mActive = true;
    first();
}

void ClientDataSet::close()
{
    // A pending edit is dropped here, not posted. The state left behind is that of an empty set:
    // row 0, at the end and not editing.
    mTable.clear();
    mExactIndex.clear();
    mUpperIndex.clear();
    mActive = false;
    mRow = 0;
    mEof = true;
    mEditing = false;
    mAppended = false;
    mEditCells.clear();
}

QList<FieldDef> ClientDataSet::fieldDefs() const
{
    if (!mActive)
        return {};
    // Works on a copy: names, types and sizes come from the table, and only the presentation and
    // the required flag are taken from the declaration.
    QList<FieldDef> fields = mTable.fields();
    for (FieldDef &field : fields) {
        if (const FieldDef *declared = findByName(mDeclared, field.name)) {
            field.displayLabel = declared->displayLabel;
            field.displayWidth = declared->displayWidth;
            field.required = declared->required;
        }
    }
    return fields;
}

void ClientDataSet::first()
{
    // Leaving a row saves its pending changes; a caller that wants to drop them must call cancel()
    // first.
    if (mEditing)
        post();
    mRow = 0;
    // An empty set is at its end at once, so a loop that runs until the end does nothing.
    mEof = recordCount() == 0;
}

void ClientDataSet::next()
{
    if (mEditing)
        post();
    // With three rows the cursor goes 0, 1, 2; the next call leaves it on 2 and sets the end flag.
    // The cursor thus stays on an existing row even at the end, and edit() then works on the last
    // one.
    if (mRow + 1 < recordCount())
        ++mRow;
    else
        mEof = true;
}

int ClientDataSet::fieldIndex(const QString &name) const
{
    // The exact spelling is tried first, which saves building an upper-case copy of the name on
    // each access. -1 means there is no such column.
    const auto exact = mExactIndex.constFind(name);
    if (exact != mExactIndex.cend())
        return *exact;
    return mUpperIndex.value(name.toUpper(), -1);
}

int ClientDataSet::requireField(const QString &name) const
{
    const int index = fieldIndex(name);
    // A closed set has empty indexes, so any name fails here; the message tells that case from a
    // wrong name.
    if (index < 0)
        throw HostError(
            mActive ? QStringLiteral("O campo %1 não existe em %2.").arg(name, mName)
                    : QStringLiteral("O campo %1 não pode ser lido: %2 não está aberto.").arg(name, mName));
    return index;
}

void ClientDataSet::checkIndex(int fieldIndex) const
{
    if (fieldIndex < 0 || fieldIndex >= mTable.fieldCount())
        throw HostError(QStringLiteral("O campo de número %1 não existe em %2.").arg(fieldIndex).arg(mName));
}

PacketTable::Cell ClientDataSet::currentCell(int fieldIndex) const
{
    checkIndex(fieldIndex);
    // While editing, reads see the changed values before they are posted.
    if (mEditing)
        return mEditCells[std::size_t(fieldIndex)];
    // An empty table has no row under the cursor, so its fields read as null instead of failing.
    if (mRow >= mTable.rowCount())
        return PacketTable::kNull;
    return mTable.row(mRow)[fieldIndex];
}

bool ClientDataSet::isNull(int fieldIndex) const
{
    return PacketTable::isNull(currentCell(fieldIndex));
}

std::string_view ClientDataSet::valueTextChecked(int fieldIndex) const
{
    const PacketTable::Cell cell = currentCell(fieldIndex);
    // Null and empty text look the same here; isNull() tells them apart.
    return PacketTable::isNull(cell) ? std::string_view() : mTable.text(cell);
}

// Converts canonical text to what the user sees. It returns false, with out unchanged, when the
// text does not fit the type.
bool canonicalAsString(FieldType type, std::string_view text, QString &out)
{
    const FormatSettings &format = FormatSettings::current();
    switch (type) {
    case FieldType::String:
        out = fromUtf8(text);
        return true;
    case FieldType::Integer: {
        qint64 value = 0;
        if (!packet::parseInteger(text, value))
            return false;
        // Parsed only as a check: the digits are shown as stored, without the number format that
        // Float gets.
        out = fromUtf8(text);
        return true;
    }
    case FieldType::Float: {
        double value = 0;
        if (!packet::parseFloat(text, value))
            return false;
        out = format.formatNumber(value);
        return true;
    }
    case FieldType::Date: {
        QDate date;
        if (!packet::parseDate(text, date))
            return false;
        out = format.formatDate(date);
        return true;
    }
    // A time of midnight is left out, so such a value shows as a date alone; canonicalFor() reads
    // a date alone back as midnight.
    case FieldType::DateTime: {
        QDate date;
        QTime time;
        if (!packet::parseDateTime(text, date, time))
            return false;
        // UTC only so that no local-time rule moves a wall-clock time that falls in a DST gap.
        out = time == QTime(0, 0) ? format.formatDate(date)
                                  : format.formatDateTime(QDateTime(date, time, Qt::UTC));
        return true;
    }
    case FieldType::Boolean: {
        bool value = false;
        if (!packet::parseBoolean(text, value))
            return false;
        out = value ? QStringLiteral("True") : QStringLiteral("False");
        return true;
    }
    }
    return false;
}

QString ClientDataSet::valueAsString(int fieldIndex) const
{
    const PacketTable::Cell cell = currentCell(fieldIndex);
    if (PacketTable::isNull(cell))
        return QString();
    // Values were checked when they entered the table, so the conversion succeeds.
    QString text;
    canonicalAsString(mTable.fields()[fieldIndex].type, mTable.text(cell), text);
    return text;
}

double ClientDataSet::valueAsFloat(int fieldIndex) const
{
    const PacketTable::Cell cell = currentCell(fieldIndex);
    // Tested before the type, so a null date gives 0 while a filled one is refused below.
    if (PacketTable::isNull(cell))
        return 0.0;
    const std::string_view text = mTable.text(cell);
    const FieldDef &def = mTable.fields()[fieldIndex];
    switch (def.type) {
    case FieldType::Integer: {
        qint64 value = 0;
        packet::parseInteger(text, value);
        return double(value);
    }
    case FieldType::Float: {
        double value = 0;
        packet::parseFloat(text, value);
        return value;
    }
    // Free text may hold a number as the user writes it, so it is parsed with the user's format,
    // unlike the canonical Integer and Float cells. Blank text counts as 0; other text that is no
    // number is an error.
    case FieldType::String: {
        const QString value = fromUtf8(text);
        if (value.trimmed().isEmpty())
            return 0.0;
        if (const std::optional<double> number = FormatSettings::current().parseNumber(value))
            return *number;
        throw HostError(
            QStringLiteral("O campo %1 de %2 não tem um número: '%3'.").arg(def.name, mName, value));
    }
    case FieldType::Date:
    case FieldType::DateTime:
    case FieldType::Boolean:
        break;
    }
    throw HostError(QStringLiteral("O campo %1 de %2 é do tipo %3 e não pode ser lido como número.")
                        .arg(def.name, mName, fieldTypeName(def.type)));
}

QString ClientDataSet::fieldAsString(const QString &name) const
{
    return valueAsString(requireField(name));
}

double ClientDataSet::fieldAsFloat(const QString &name) const
{
    return valueAsFloat(requireField(name));
}

void ClientDataSet::edit()
{
    // A second call must not copy the row again, as that would undo the changes made so far.
    if (mEditing)
        return;
    if (!mActive) {
        // A closed set can start from its declared fields alone: it opens with no rows and gets
        // its first one below.
        if (mDeclared.isEmpty())
            throw HostError(QStringLiteral("Não é possível editar %1: não tem campos definidos.").arg(mName));
        mTable.reset(mDeclared, QByteArray());
        open();
    }
    // A row is added only to an empty table, and the flag lets cancel() take it away again.
    mAppended = mTable.rowCount() == 0;
    if (mAppended) {
        mTable.appendRow();
        mRow = 0;
        mEof = false;
    }
    const PacketTable::Cell *cells = mTable.row(mRow);
    // Changes go to this copy, so the table's row stays as it was until post().
    mEditCells.assign(cells, cells + mTable.fieldCount());
    mEditing = true;
}

// The reverse of canonicalAsString(): checks the user's text against the field type and gives the
// form the table stores. Blank text for types other than String does not get here, as
// setFieldAsString() makes it null first.
QByteArray ClientDataSet::canonicalFor(const FieldDef &def, const QString &text) const
{
    const FormatSettings &format = FormatSettings::current();
    const QString trimmed = text.trimmed();
    char buffer[packet::kMaxCanonicalSize];
    const auto bad = [&](const QString &what) {
        return HostError(QStringLiteral("O valor '%1' não serve para o campo %2 de %3: %4.")
                             .arg(text, def.name, mName, what));
    };
    switch (def.type) {
    case FieldType::String:
        // Uses the text as typed, with its outer blanks, and cuts it to the field size silently
        // instead of refusing it.
        return cutToWidth(text, def.size).toUtf8();
    case FieldType::Integer: {
        const std::optional<double> number = format.parseNumber(trimmed);
        // 2.5 differs from its floor 2 and is refused. Up to 9.0e15 a double holds each whole
        // number exactly, and the conversion to qint64 cannot overflow.
        if (!number || *number != std::floor(*number) || std::fabs(*number) > 9.0e15)
            throw bad(QStringLiteral("esperava um número inteiro"));
        return QByteArray(buffer, qsizetype(packet::formatInteger(qint64(*number), buffer)));
    }
    case FieldType::Float: {
        const std::optional<double> number = format.parseNumber(trimmed);
        if (!number)
            throw bad(QStringLiteral("esperava um número"));
        return QByteArray(buffer, qsizetype(packet::formatFloat(*number, buffer)));
    }
    case FieldType::Date: {
        const std::optional<QDate> date = format.parseDate(trimmed);
        // Keeps the year within the four digits of the usual date form.
        if (!date || date->year() < 1 || date->year() > 9999)
            throw bad(QStringLiteral("esperava uma data %1").arg(format.dateFormat));
        return QByteArray(buffer, qsizetype(packet::formatDate(*date, buffer)));
    }
    case FieldType::DateTime: {
        QDateTime dateTime = QDateTime::fromString(trimmed, format.dateTimeFormat);
        // Text without a time is tried as a date alone and then means midnight of that day.
        if (!dateTime.isValid()) {
            if (const std::optional<QDate> date = format.parseDate(trimmed))
                dateTime = QDateTime(*date, QTime(0, 0));
        }
        if (!dateTime.isValid() || dateTime.date().year() < 1 || dateTime.date().year() > 9999)
            throw bad(QStringLiteral("esperava uma data e hora %1").arg(format.dateTimeFormat));
        return QByteArray(buffer,
                          qsizetype(packet::formatDateTime(dateTime.date(), dateTime.time(), buffer)));
    }
    case FieldType::Boolean: {
        const std::optional<bool> value = parseBooleanText(trimmed);
        if (!value)
            throw bad(QStringLiteral("esperava True ou False"));
        return *value ? QByteArray("true") : QByteArray("false");
    }
    }
    return QByteArray();
}

void ClientDataSet::setFieldAsString(const QString &name, const QString &text)
{
    // The name is looked up before the edit state, so a wrong name, or a closed set, is reported
    // as such.
    const int index = requireField(name);
    if (!mEditing)
        throw HostError(QStringLiteral("O campo %1 de %2 só pode ser alterado em edição.").arg(name, mName));
    const FieldDef &def = mTable.fields()[index];
    // Clearing a number, date or boolean makes it null. A String field keeps the blank text as its
    // value, so an emptied one is not null.
    if (def.type != FieldType::String && text.trimmed().isEmpty()) {
        mEditCells[std::size_t(index)] = PacketTable::kNull;
        return;
    }
    // Only the edit copy refers to the new text until post(). If the conversion throws, the field
    // keeps its earlier value and the edit goes on.
    mEditCells[std::size_t(index)] = mTable.store(view(canonicalFor(def, text)));
}

void ClientDataSet::post()
{
    // Posting without an edit is an error, which is why first() and next() test for one before
    // calling this.
    if (!mEditing)
        throw HostError(QStringLiteral("Não há alteração a gravar em %1.").arg(mName));
    // The cursor cannot have moved since edit(), because moving posts first, so the copy goes back
    // to the row it came from.
    std::copy(mEditCells.begin(), mEditCells.end(), mTable.row(mRow));
    mEditing = false;
    mAppended = false;
}

void ClientDataSet::cancel()
{
    if (!mEditing)
        return;
    mEditing = false;
    // An existing row needs no undoing, since only the copy was changed. An added row was the only
    // one, so removing it leaves the set empty and at its end.
    if (mAppended) {
        mTable.removeLastRow();
        mAppended = false;
        mRow = 0;
        mEof = mTable.rowCount() == 0;
    }
}

namespace {
void writeTable(const PacketTable &table, const QList<FieldDef> &fields, DataPacketWriter &writer)
{
    writer.begin(fields);
    for (int row = 0; row < table.rowCount(); ++row) {
        const PacketTable::Cell *cells = table.row(row);
        writer.beginRow();
        for (int field = 0; field < table.fieldCount(); ++field) {
            // Null cells are skipped, not written as empty text, so the two stay distinct. The
            // others are already canonical and go out without conversion.
            if (!PacketTable::isNull(cells[field]))
                writer.setCanonical(field, table.text(cells[field]));
        }
        writer.endRow();
    }
    writer.end();
}
} // namespace

QByteArray ClientDataSet::toPacket() const
{
    ByteArraySink sink;
    DataPacketWriter writer(sink);
    // After close() the declared fields are written with no rows. Changes not yet posted are not
    // included, because they exist only in the edit copy.
    writeTable(mTable, mActive ? mTable.fields() : mDeclared, writer);
    // The sink ends with this call, so its buffer is moved out instead of copied.
    return std::move(sink.data());
}

void ClientDataSet::saveToFile(const QString &path) const
{
    FileSink sink(path);
    DataPacketWriter writer(sink);
    // Same choice of fields and rows as in toPacket(); only the sink differs.
    writeTable(mTable, mActive ? mTable.fields() : mDeclared, writer);
}

} // namespace xpl
