/*
 * Translates between the raw bytes of a dBase header and DbfHeader in both directions, and decides
 * which field definitions are usable. parseDbfHeader checks that lengths, descriptors and file
 * size agree with each other, while fieldDefProblem holds the narrower rules for tables created
 * here, shared by buildDbfHeader, readDbfFieldList and checkDbfForDos. A CSV list becomes
 * definitions in readDbfFieldList, and buildDbfHeader turns such definitions into bytes. Nothing
 * is kept between calls, and an unusable structure ends in a HostError with a Portuguese message.
 */
#include "platform/dbf/dbfstructure.h"

#include "platform/core/hosterror.h"

#include <QFile>
#include <QSet>
#include <cstring>
#include <utility>

namespace xpl {

namespace {

constexpr int kPrefixSize = 32;
constexpr int kDescriptorSize = 32;
constexpr char kTerminator = 0x0D;

// Low byte first. The casts to unsigned keep bytes from 0x80 up from being sign-extended: E1 01
// gives 0x01E1, that is 481.
std::uint16_t readU16(const char *p)
{
    return static_cast<std::uint16_t>(static_cast<std::uint8_t>(p[0]) |
                                      (static_cast<std::uint8_t>(p[1]) << 8));
}

// Shifts in the highest byte first, so the result does not depend on the machine's byte order: 2C
// 01 00 00 gives 300.
std::uint32_t readU32(const char *p)
{
    std::uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | static_cast<std::uint8_t>(p[i]);
    return v;
}

void writeU16(char *p, std::uint16_t v)
{
    p[0] = static_cast<char>(v & 0xFF);
    p[1] = static_cast<char>(v >> 8);
}

// Never returns; parseDbfHeader relies on that and uses the checked values right after each call.
[[noreturn]] void damaged(const QString &path, const QString &what)
{
    throw HostError(
        QStringLiteral("Estrutura da tabela %1 danificada: %2. Gere o modelo da tabela novamente.")
            .arg(path, what));
}

// A definition the writer can use: a dBase III name, a known type and a length that type allows.
QString fieldDefProblem(const DbfFieldDef &f)
{
    // An empty result means the definition is usable. Otherwise the text is a fragment without a
    // full stop, because the callers set it inside their own sentences.
    const QString name = f.name;
    if (name.isEmpty() || name.size() > 10)
        return QStringLiteral("o nome '%1' deve ter de 1 a 10 caracteres").arg(name);
    for (qsizetype i = 0; i < name.size(); ++i) {
        // Compares plain ASCII ranges because a general letter test would also accept accented
        // letters. One byte per character is what lets 10 characters and a NUL fill the 11-byte
        // name slot.
        const char16_t c = name.at(i).unicode();
        const bool letter = (c >= u'A' && c <= u'Z') || (c >= u'a' && c <= u'z');
        const bool ok = letter || (i > 0 && ((c >= u'0' && c <= u'9') || c == u'_'));
        if (!ok)
            return QStringLiteral(
                       "o nome '%1' deve ter só letras sem acento, dígitos e '_', começando por letra")
                .arg(name);
    }
    switch (f.type) {
    case 'C':
        if (f.length < 1 || f.length > 254 || f.decimals != 0)
            return QStringLiteral("o campo de texto %1 deve ter de 1 a 254 posições e nenhuma decimal")
                .arg(name);
        break;
    case 'N':
    case 'F':
        // The point and one integer digit need two positions: length 4 allows 2 decimals ("9.99"),
        // length 3 only 1. The decimals > 0 guard lets a one-digit integer field through, for
        // which 0 > 1 - 2 would be true.
        if (f.length < 1 || f.length > 20 || f.decimals < 0 || (f.decimals > 0 && f.decimals > f.length - 2))
            return QStringLiteral(
                       "o campo numérico %1 deve ter de 1 a 20 posições e caber as decimais, o ponto e "
                       "um dígito inteiro")
                .arg(name);
        break;
    case 'D':
        if (f.length != 8 || f.decimals != 0)
            return QStringLiteral("o campo de data %1 deve ter 8 posições").arg(name);
        break;
    case 'L':
        if (f.length != 1 || f.decimals != 0)
            return QStringLiteral("o campo lógico %1 deve ter 1 posição").arg(name);
        break;
    default:
        return QStringLiteral("o tipo '%1' do campo %2 não é C, N, F, D nem L")
            .arg(QString(QLatin1Char(f.type)), name);
    }
    return {};
}

} // namespace

// Meant for a header that parseDbfHeader has already accepted, since that one lets other versions,
// types and names pass. The first problem found is the one reported.
void checkDbfForDos(const DbfHeader &header, const QString &path)
{
    if (header.version != 0x03)
        damaged(path, QStringLiteral("a versão 0x%1 não é a de uma tabela dBase III (0x03)")
                          .arg(header.version, 2, 16, QLatin1Char('0')));
    for (const DbfFieldLayout &f : header.fields) {
        const QString problem = fieldDefProblem(f);
        if (!problem.isEmpty())
            damaged(path, problem);
    }
}

int DbfHeader::indexOf(const QString &name) const
{
    // The first match wins if a header carries the same name twice.
    for (qsizetype i = 0; i < fields.size(); ++i) {
        if (fields.at(i).name.compare(name, Qt::CaseInsensitive) == 0)
            return static_cast<int>(i);
    }
    return -1;
}

DbfHeader parseDbfHeader(const QByteArray &bytes, qint64 fileSize, const QString &path)
{
    // 33 bytes are the prefix and a terminator. This check keeps the fixed reads below, up to byte
    // 29, inside the buffer.
    if (fileSize < kPrefixSize + 1 || bytes.size() < kPrefixSize + 1)
        damaged(path, QStringLiteral("o arquivo tem %1 bytes, menos que um cabeçalho").arg(fileSize));
    const char *b = bytes.constData();
    DbfHeader h;
    h.version = static_cast<std::uint8_t>(b[0]);
    // The year byte counts from 1900, so 124 means 2024. Bytes that form no date give an invalid
    // QDate and are not treated as damage.
    h.lastUpdate = QDate(1900 + static_cast<std::uint8_t>(b[1]), static_cast<std::uint8_t>(b[2]),
                         static_cast<std::uint8_t>(b[3]));
    h.recordCount = readU32(b + 4);
    h.headerLength = readU16(b + 8);
    h.recordLength = readU16(b + 10);
    h.languageDriver = static_cast<std::uint8_t>(b[29]);
    if (h.headerLength > fileSize)
        damaged(path, QStringLiteral("o cabeçalho declara %1 bytes, mas o arquivo tem só %2")
                          .arg(h.headerLength)
                          .arg(fileSize));

    // Descriptors follow the prefix in 32-byte slots until the 0x0D terminator. The scan may run
    // past a too-small header length so that the message can say what is inconsistent.
    qsizetype pos = kPrefixSize;
    bool terminated = false;
    int sum = 1; // the deletion flag
    while (pos < bytes.size()) {
        // Tested before the slot size, because the terminator may be the last byte, with fewer
        // than 32 bytes left.
        if (b[pos] == kTerminator) {
            terminated = true;
            break;
        }
        // A cut-off slot ends the scan with terminated still false, so it is reported as a missing
        // terminator.
        if (pos + kDescriptorSize > bytes.size())
            break;
        const char *d = b + pos;
        DbfFieldLayout f;
        // A name that fills all 11 bytes has no NUL, so the search is bounded and the length is
        // then given explicitly.
        const char *nameEnd = static_cast<const char *>(std::memchr(d, 0, 11));
        f.name = QString::fromLatin1(d, nameEnd ? nameEnd - d : 11).trimmed();
        f.type = d[11];
        f.length = static_cast<std::uint8_t>(d[16]);
        f.decimals = static_cast<std::uint8_t>(d[17]);
        // The running sum is the offset of the next field: lengths 10 and 8 give offsets 1 and 11,
        // and sum ends at 19, the expected record length.
        f.offset = sum;
        sum += f.length;
        h.fields.append(f);
        pos += kDescriptorSize;
    }
    if (!terminated)
        damaged(path, QStringLiteral("falta o terminador 0x0D depois das descrições dos campos"));
    if (h.fields.isEmpty())
        damaged(path, QStringLiteral("a tabela não tem campos"));
    // A minimum, not an exact match: three fields need 32 + 96 + 1 = 129 bytes, and a longer
    // header is accepted. Records are located by headerLength, not by the terminator.
    if (h.headerLength < pos + 1)
        damaged(path,
                QStringLiteral("o comprimento do cabeçalho (%1 bytes) não corresponde às descrições de %2 "
                               "campos (%3 bytes)")
                    .arg(h.headerLength)
                    .arg(h.fields.size())
                    .arg(pos + 1));
    for (const DbfFieldLayout &f : std::as_const(h.fields)) {
        if (f.length == 0)
            damaged(path, QStringLiteral("o campo %1 tem comprimento zero").arg(f.name));
        // Looser than fieldDefProblem: length 3 with 2 decimals passes here but is refused by
        // checkDbfForDos.
        if ((f.type == 'N' || f.type == 'F') && f.decimals > 0 && f.decimals >= f.length)
            damaged(path, QStringLiteral("o campo %1 tem %2 decimais em %3 posições")
                              .arg(f.name)
                              .arg(f.decimals)
                              .arg(f.length));
    }
    if (h.recordLength != sum)
        damaged(path,
                QStringLiteral("o comprimento do registro (%1 bytes) não corresponde à soma dos campos mais "
                               "o indicador de exclusão (%2 bytes)")
                    .arg(h.recordLength)
                    .arg(sum));
    // The division cannot be by zero, since recordLength equals sum, at least 2 by now. Rounding
    // down ignores the end marker or a partial row: (1000 - 129) / 20 gives room for 43 records. A
    // count below that is accepted.
    const qint64 room = (fileSize - h.headerLength) / h.recordLength;
    if (h.recordCount > room)
        damaged(path, QStringLiteral("o cabeçalho indica %1 registros, mas o arquivo só contém %2")
                          .arg(h.recordCount)
                          .arg(room));
    return h;
}

// The buffer must hold at least 8 bytes. Byte 0, the version, is left alone, so DbfTable can pass
// just its copy of the header's start.
void patchDbfHeader(char *header, const QDate &date, std::uint32_t recordCount)
{
    // One byte holds the years 1900 to 2155. Other dates are stored as zeros, which parseDbfHeader
    // reads back as an invalid date.
    if (date.isValid() && date.year() >= 1900 && date.year() <= 1900 + 255) {
        header[1] = static_cast<char>(date.year() - 1900);
        header[2] = static_cast<char>(date.month());
        header[3] = static_cast<char>(date.day());
    } else {
        header[1] = header[2] = header[3] = 0;
    }
    for (int i = 0; i < 4; ++i)
        header[4 + i] = static_cast<char>((recordCount >> (8 * i)) & 0xFF);
}

QByteArray buildDbfHeader(const QList<DbfFieldDef> &fields, std::uint8_t languageDriver, const QDate &date)
{
    if (fields.isEmpty())
        throw HostError(QStringLiteral("Não é possível criar uma tabela sem campos."));
    QSet<QString> names;
    int recordLength = 1;
    for (const DbfFieldDef &f : fields) {
        const QString problem = fieldDefProblem(f);
        if (!problem.isEmpty())
            throw HostError(QStringLiteral("Definição de campo inválida: %1.").arg(problem));
        // Compared in upper case because names are stored that way and indexOf ignores case, so
        // "Nome" and "NOME" would be the same field.
        const QString upper = f.name.toUpper();
        if (names.contains(upper))
            throw HostError(
                QStringLiteral("Definição de campo inválida: o campo %1 aparece duas vezes.").arg(upper));
        names.insert(upper);
        recordLength += f.length;
    }
    const qsizetype headerLength = kPrefixSize + kDescriptorSize * fields.size() + 1;
    // Both lengths are stored in 16 bits. 2046 fields give a header of 65505 bytes and still fit;
    // 2047 would need 65537.
    if (headerLength > 0xFFFF || recordLength > 0xFFFF)
        throw HostError(QStringLiteral("Definição de tabela inválida: campos demais para uma tabela dBase."));

    // The zero fill supplies the NUL after each name and the bytes that are not set below.
    QByteArray header(headerLength, '\0');
    char *h = header.data();
    h[0] = 0x03;
    patchDbfHeader(h, date, 0);
    writeU16(h + 8, static_cast<std::uint16_t>(headerLength));
    writeU16(h + 10, static_cast<std::uint16_t>(recordLength));
    h[29] = static_cast<char>(languageDriver);
    char *d = h + kPrefixSize;
    for (const DbfFieldDef &f : fields) {
        const QByteArray name = f.name.toUpper().toLatin1();
        // fieldDefProblem has limited the name to 10 ASCII characters, so the copy stays within
        // the slot and leaves its NUL in place.
        std::memcpy(d, name.constData(), static_cast<size_t>(name.size()));
        d[11] = f.type;
        d[16] = static_cast<char>(f.length);
        d[17] = static_cast<char>(f.decimals);
        d += kDescriptorSize;
    }
    *d = kTerminator;
    return header;
}

QList<DbfFieldDef> readDbfFieldList(const QString &csvPath)
{
    QFile file(csvPath);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        throw HostError(QStringLiteral("Não foi possível abrir a lista de campos %1: %2.")
                            .arg(csvPath, file.errorString()));
    QList<DbfFieldDef> fields;
    int lineNumber = 0;
    while (!file.atEnd()) {
        // Counted before blank and comment lines are skipped, so the number in a message matches
        // the line in the file.
        ++lineNumber;
        const QString line = QString::fromUtf8(file.readLine()).trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('#')))
            continue;
        const QStringList parts = line.split(QLatin1Char(','));
        bool lengthOk = false;
        bool decimalsOk = false;
        DbfFieldDef f;
        // Columns after the fourth are ignored, so the meaning may itself contain commas.
        if (parts.size() >= 4) {
            f.name = parts.at(0).trimmed().toUpper();
            const QString type = parts.at(1).trimmed().toUpper();
            // Text that is not exactly one character becomes '?', which fieldDefProblem then
            // refuses as an unknown type.
            f.type = type.size() == 1 ? static_cast<char>(type.at(0).toLatin1()) : '?';
            f.length = parts.at(2).trimmed().toInt(&lengthOk);
            f.decimals = parts.at(3).trimmed().toInt(&decimalsOk);
        }
        // The format is judged first; otherwise a length that is no number would be reported as a
        // length of 0.
        const QString problem = parts.size() < 4 || !lengthOk || !decimalsOk
                                    ? QStringLiteral("esperado nome,tipo,comprimento,decimais")
                                    : fieldDefProblem(f);
        if (!problem.isEmpty())
            throw HostError(QStringLiteral("Linha %1 da lista de campos %2 inválida: %3.")
                                .arg(lineNumber)
                                .arg(csvPath, problem));
        // Repeated names pass here; buildDbfHeader refuses them.
        fields.append(f);
    }
    if (fields.isEmpty())
        throw HostError(QStringLiteral("A lista de campos %1 não tem nenhum campo.").arg(csvPath));
    return fields;
}

} // namespace xpl
