#include "platform/dbf/dbftable.h"

#include "platform/core/formatsettings.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacket.h"
#include "platform/dbf/dbfnumber.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace xpl {

namespace {

constexpr char kEndMarker = 0x1A;
// The header is at most 65535 bytes; reading a little more lets a damaged one be described.
constexpr qsizetype kHeaderProbe = 0x10000 + 64;

bool isBlank(const QString &text)
{
    for (const QChar c : text) {
        if (c != QLatin1Char(' '))
            return false;
    }
    return true;
}

int digitsAt(const QChar *p, int count)
{
    int value = 0;
    for (int i = 0; i < count; ++i) {
        const char16_t c = p[i].unicode();
        if (c < u'0' || c > u'9')
            return -1;
        value = value * 10 + (c - u'0');
    }
    return value;
}

// "yyyy-MM-dd" and "yyyyMMdd", the forms dates take outside the user's format.
QDate parseIsoDate(const QString &text)
{
    const QString t = text.trimmed();
    const QChar *p = t.constData();
    int y = -1, m = -1, d = -1;
    if (t.size() == 10 && p[4] == QLatin1Char('-') && p[7] == QLatin1Char('-')) {
        y = digitsAt(p, 4);
        m = digitsAt(p + 5, 2);
        d = digitsAt(p + 8, 2);
    } else if (t.size() == 8) {
        y = digitsAt(p, 4);
        m = digitsAt(p + 4, 2);
        d = digitsAt(p + 6, 2);
    }
    if (y < 0 || m < 0 || d < 0)
        return {};
    return QDate(y, m, d);
}

struct Ymd
{
    int y = 0, m = 0, d = 0;
    bool isValid() const { return y > 0; }
};

Ymd partsOf(const QDate &date)
{
    Ymd parts;
    if (date.isValid())
        date.getDate(&parts.y, &parts.m, &parts.d);
    return parts;
}

bool isDefaultDateFormat(const FormatSettings &format)
{
    return format.dateFormat == QLatin1String("dd/MM/yyyy");
}

Ymd parseDateText(const QString &text)
{
    const FormatSettings &format = FormatSettings::current();
    // The common case without building a date parser per value; same result as parseDate.
    if (text.size() == 10 && text.at(2) == QLatin1Char('/') && text.at(5) == QLatin1Char('/') &&
        isDefaultDateFormat(format)) {
        const QChar *p = text.constData();
        const int d = digitsAt(p, 2);
        const int m = digitsAt(p + 3, 2);
        const int y = digitsAt(p + 6, 4);
        if (d >= 0 && m >= 0 && y > 0 && QDate::isValid(y, m, d))
            return {y, m, d};
        return {};
    }
    if (const std::optional<QDate> date = format.parseDate(text))
        return partsOf(*date);
    return partsOf(parseIsoDate(text));
}

} // namespace

// ---- DbfField ----

void DbfField::setAsString(const QString &text)
{
    if (!mTable)
        throw HostError(QStringLiteral("Campo de tabela dBase usado sem ter sido obtido da tabela aberta."));
    mTable->setString(*this, text);
}

bool DbfField::setCanonical(FieldType type, std::string_view text)
{
    if (!mTable)
        throw HostError(QStringLiteral("Campo de tabela dBase usado sem ter sido obtido da tabela aberta."));
    return mTable->setCanonical(*this, type, text);
}

void DbfField::setAsFloat(double value)
{
    if (!mTable)
        throw HostError(QStringLiteral("Campo de tabela dBase usado sem ter sido obtido da tabela aberta."));
    mTable->setFloat(*this, value);
}

// ---- DbfTable: naming and creation ----

DbfTable::DbfTable() = default;

DbfTable::~DbfTable()
{
    try {
        close();
    } catch (const HostError &error) {
        qWarning().noquote() << error.text();
    }
}

void DbfTable::createEmpty(const QString &path, const QList<DbfFieldDef> &fields, std::uint8_t languageDriver,
                           const QDate &date)
{
    QByteArray bytes = buildDbfHeader(fields, languageDriver, date);
    bytes.append(kEndMarker);
    const QByteArray native = path.toLocal8Bit();
    dbfio::UniqueFd fd(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    int error = fd.isValid() ? 0 : errno;
    if (!error)
        error = dbfio::writeAll(fd.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    if (!error)
        error = fd.reset();
    if (error)
        throw HostError(
            QStringLiteral("Não foi possível criar a tabela %1: %2. Verifique se a pasta existe e "
                           "permite gravação.")
                .arg(path, dbfio::systemReason(error)));
}

void DbfTable::setDatabaseName(const QString &folder)
{
    mFolder = folder;
}

QString DbfTable::databaseName() const
{
    return mFolder;
}

void DbfTable::setTableName(const QString &name)
{
    mName = name;
}

QString DbfTable::tableName() const
{
    return mName;
}

QString DbfTable::filePath() const
{
    if (mFolder.isEmpty())
        return mName;
    if (mFolder.endsWith(QLatin1Char('/')))
        return mFolder + mName;
    return mFolder + QLatin1Char('/') + mName;
}

void DbfTable::setBufferSize(qsizetype bytes)
{
    mBufferSize = bytes;
}

void DbfTable::setUpdateDate(const QDate &date)
{
    mUpdateDate = date;
}

void DbfTable::setAfterInsert(std::function<void()> callback)
{
    mAfterInsert = std::move(callback);
}

// ---- opening and closing ----

void DbfTable::open()
{
    if (isOpen())
        return;
    if (mName.isEmpty())
        throw HostError(QStringLiteral("Nenhuma tabela dBase indicada para abrir na pasta %1.").arg(mFolder));
    const QString path = filePath();
    const QByteArray native = path.toLocal8Bit();
    dbfio::UniqueFd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid()) {
        const int error = errno;
        throw HostError(
            QStringLiteral("Não foi possível abrir a tabela %1: %2. Verifique se o arquivo existe e "
                           "se há permissão de gravação.")
                .arg(path, dbfio::systemReason(error)));
    }
    struct stat info = {};
    if (::fstat(fd.get(), &info) != 0) {
        const int error = errno;
        throw HostError(
            QStringLiteral("Não foi possível ler a tabela %1: %2.").arg(path, dbfio::systemReason(error)));
    }
    if (S_ISDIR(info.st_mode))
        throw HostError(
            QStringLiteral("Não foi possível abrir a tabela %1: %2.").arg(path, dbfio::systemReason(EISDIR)));
    if (!S_ISREG(info.st_mode))
        throw HostError(
            QStringLiteral("Não foi possível abrir a tabela %1: não é um arquivo comum.").arg(path));

    QByteArray bytes(std::min<qint64>(info.st_size, kHeaderProbe), Qt::Uninitialized);
    const ssize_t got = dbfio::readAt(fd.get(), bytes.data(), static_cast<size_t>(bytes.size()), 0);
    if (got < 0)
        throw HostError(QStringLiteral("Não foi possível ler a tabela %1: %2.")
                            .arg(path, dbfio::systemReason(int(-got))));
    bytes.truncate(got);
    DbfHeader header = parseDbfHeader(bytes, info.st_size, path);

    bool knownDriver = false;
    const DbfCodePage codePage = dbfCodePageForDriver(header.languageDriver, &knownDriver);
    if (!knownDriver && header.languageDriver != 0)
        qWarning().noquote() << QStringLiteral(
                                    "Tabela %1: driver de idioma 0x%2 desconhecido; textos gravados em "
                                    "cp850.")
                                    .arg(path)
                                    .arg(header.languageDriver, 2, 16, QLatin1Char('0'));

    // The rows go into a work file beside the table, which close() puts in the table's place:
    // the table itself stays the valid file it is now until then, whatever happens meanwhile
    // (a kill, a full disk).
    const qint64 goodEnd = header.dataEnd();
    dbfio::WorkFile work = dbfio::createWorkFile(path);
    if (!work.fd.isValid())
        throw HostError(
            QStringLiteral("Não foi possível gravar a tabela %1: %2. Verifique se a pasta permite "
                           "gravação.")
                .arg(path, dbfio::systemReason(work.error)));
    const int copyError = copyTableStart(fd.get(), work.fd.get(), goodEnd, info);
    if (copyError) {
        work.fd.reset();
        ::unlink(QFile::encodeName(work.path).constData());
        throw HostError(QStringLiteral("Não foi possível gravar a tabela %1: %2. Verifique o espaço livre no "
                                       "disco e a permissão de gravação.")
                            .arg(path, dbfio::systemReason(copyError)));
    }
    const qsizetype rows = std::max<qsizetype>(1, mBufferSize / header.recordLength);
    mBufferCapacity = rows * header.recordLength;
    mBuffer = std::make_unique<char[]>(static_cast<size_t>(mBufferCapacity + 1));
    mBufferUsed = 0;

    std::memcpy(mHeaderPrefix, bytes.constData(), sizeof mHeaderPrefix);
    mHeader = std::move(header);
    mCodePage = codePage;
    mPath = path;
    mTablePath = QFileInfo(path).absoluteFilePath();
    mWorkPath = work.path;
    mWorkValid = true;
    mRecordsOnDisk = mHeader.recordCount;
    mBufferedRecords = 0;
    mGoodEnd = goodEnd;
    mPending = false;
    mPendingModified = false;
    mUnmappedNotes.clear();
    mUnmappedCount = 0;
    mControlNotes.clear();
    mControlCount = 0;
    mPendingNotes.clear();
    mFd = std::move(work.fd);
}

int DbfTable::copyTableStart(int from, int to, qint64 end, const struct stat &info)
{
    // The table's own mode (the branches may read it as another user); its owner where allowed.
    if (::fchmod(to, info.st_mode & 07777) != 0)
        return errno;
    if (::geteuid() == 0)
        (void)::fchown(to, info.st_uid, info.st_gid);
    constexpr qint64 chunk = 1024 * 1024;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(static_cast<size_t>(std::min(end, chunk)) + 1);
    for (qint64 at = 0; at < end;) {
        const auto want = static_cast<size_t>(std::min(end - at, chunk));
        const ssize_t got = dbfio::readAt(from, buffer.get(), want, at);
        if (got < 0)
            return int(-got);
        if (got == 0)
            return EIO; // shorter than its header said a moment ago
        if (const int error = dbfio::writeAll(to, buffer.get(), static_cast<size_t>(got)))
            return error;
        at += got;
    }
    const char marker = kEndMarker;
    if (const int error = dbfio::writeAll(to, &marker, 1))
        return error;
    return ::lseek(to, end, SEEK_SET) < 0 ? errno : 0;
}

void DbfTable::close()
{
    if (!isOpen())
        return;
    dropPending();
    QString failure;
    try {
        flush();
    } catch (const HostError &error) {
        failure = error.text();
    }
    // After a failed write the work file was put back to the rows of the last good flush; it
    // replaces the table then too, so those rows stay.
    dbfio::WorkFile work{std::move(mFd), mWorkPath, 0};
    int publishError = 0;
    if (mWorkValid) {
        publishError = dbfio::publishWorkFile(work, mTablePath);
    } else {
        work.fd.reset();
        ::unlink(QFile::encodeName(mWorkPath).constData());
    }
    if (failure.isEmpty() && publishError)
        failure = QStringLiteral("Não foi possível gravar a tabela %1: %2. A tabela ficou como estava antes "
                                 "da gravação.")
                      .arg(mPath, dbfio::systemReason(publishError));
    if (mUnmappedCount > mUnmappedNotes.size())
        qWarning().noquote() << QStringLiteral(
                                    "Tabela %1: mais %2 caracteres sem equivalente gravados como '?'.")
                                    .arg(mPath)
                                    .arg(mUnmappedCount - mUnmappedNotes.size());
    resetState();
    if (!failure.isEmpty())
        throw HostError(failure);
}

void DbfTable::resetState()
{
    ++mGeneration;
    mBuffer.reset();
    mBufferCapacity = 0;
    mBufferUsed = 0;
    mBufferedRecords = 0;
    mRecordsOnDisk = 0;
    mPending = false;
    mPendingModified = false;
    mPendingNotes.clear();
}

// ---- rows ----

void DbfTable::insert()
{
    if (!isOpen())
        throw HostError(
            QStringLiteral("A tabela %1 não está aberta para incluir registros.").arg(filePath()));
    if (mPending) {
        if (mPendingModified)
            post();
        else
            dropPending();
    }
    if (mBufferUsed + mHeader.recordLength > mBufferCapacity)
        flush();
    std::memset(mBuffer.get() + mBufferUsed, ' ', static_cast<size_t>(mHeader.recordLength));
    mPending = true;
    mPendingModified = false;
    if (mAfterInsert)
        mAfterInsert();
}

void DbfTable::post()
{
    if (!mPending)
        throw HostError(
            QStringLiteral("Não há registro em inclusão na tabela %1 para gravar.").arg(filePath()));
    mPending = false;
    mPendingModified = false;
    commitNotes();
    mBufferUsed += mHeader.recordLength;
    ++mBufferedRecords;
    if (mBufferUsed + mHeader.recordLength > mBufferCapacity)
        flush();
}

void DbfTable::cancel()
{
    dropPending();
}

void DbfTable::dropPending()
{
    mPending = false;
    mPendingModified = false;
    // A row that is not written has nothing to report.
    mPendingNotes.clear();
}

void DbfTable::commitNotes()
{
    for (const PendingNote &note : std::as_const(mPendingNotes)) {
        QStringList &notes = note.control ? mControlNotes : mUnmappedNotes;
        ++(note.control ? mControlCount : mUnmappedCount);
        if (notes.size() >= kMaxNotes || note.text.isEmpty())
            continue;
        notes.append(note.text);
        qWarning().noquote() << QStringLiteral("Tabela %1, %2.").arg(mPath, note.text);
    }
    mPendingNotes.clear();
}

void DbfTable::flush()
{
    if (!isOpen())
        return;
    // One write: the posted rows and the end marker, which overwrites the first byte of a
    // pending row for the moment (a pending row's deletion flag is always ' ').
    char *buffer = mBuffer.get();
    const qsizetype written = mBufferUsed;
    buffer[written] = kEndMarker;
    const int error = dbfio::writeAll(mFd.get(), buffer, static_cast<size_t>(written + 1));
    buffer[written] = ' ';
    if (error) {
        const qint64 lost = mBufferedRecords;
        recoverAfterWriteFailure();
        throw HostError(
            QStringLiteral("Não foi possível gravar na tabela %1: %2. Verifique o espaço livre no disco "
                           "e a permissão de gravação. %3 registros não foram gravados; a tabela ficou "
                           "com os %4 anteriores.")
                .arg(mPath, dbfio::systemReason(error))
                .arg(lost)
                .arg(mRecordsOnDisk));
    }
    const qint64 newEnd = mGoodEnd + written;
    int followUp = 0;
    if (::lseek(mFd.get(), newEnd, SEEK_SET) < 0)
        followUp = errno;
    const qint64 count = mRecordsOnDisk + mBufferedRecords;
    if (!followUp) {
        patchDbfHeader(mHeaderPrefix, mUpdateDate.isValid() ? mUpdateDate : QDate::currentDate(),
                       static_cast<std::uint32_t>(count));
        followUp = dbfio::writeAllAt(mFd.get(), mHeaderPrefix + 1, 7, 1);
    }
    if (followUp) {
        recoverAfterWriteFailure();
        throw HostError(
            QStringLiteral("Não foi possível gravar na tabela %1: %2. Verifique o espaço livre no disco "
                           "e a permissão de gravação.")
                .arg(mPath, dbfio::systemReason(followUp)));
    }
    mGoodEnd = newEnd;
    mRecordsOnDisk = count;
    mBufferedRecords = 0;
    if (mPending)
        std::memmove(buffer, buffer + written, static_cast<size_t>(mHeader.recordLength));
    mBufferUsed = 0;
}

void DbfTable::recoverAfterWriteFailure()
{
    // Back to the state of the last good flush: its records, its header count, the end marker
    // right after them. The rows of the failed write are dropped; a pending row stays.
    // When even that fails the work file is not used: the table stays as it was at open().
    const int fd = mFd.get();
    const char marker = kEndMarker;
    patchDbfHeader(mHeaderPrefix, mUpdateDate.isValid() ? mUpdateDate : QDate::currentDate(),
                   static_cast<std::uint32_t>(mRecordsOnDisk));
    if (::ftruncate(fd, mGoodEnd) != 0 || dbfio::writeAllAt(fd, &marker, 1, mGoodEnd) != 0 ||
        dbfio::writeAllAt(fd, mHeaderPrefix + 1, 7, 1) != 0 || ::lseek(fd, mGoodEnd, SEEK_SET) < 0)
        mWorkValid = false;
    char *buffer = mBuffer.get();
    if (mPending)
        std::memmove(buffer, buffer + mBufferUsed, static_cast<size_t>(mHeader.recordLength));
    mBufferUsed = 0;
    mBufferedRecords = 0;
}

// ---- fields ----

DbfField DbfTable::field(const QString &name)
{
    if (!isOpen())
        throw HostError(QStringLiteral("A tabela %1 não está aberta; o campo %2 não pode ser usado.")
                            .arg(filePath(), name));
    const int index = mHeader.indexOf(name);
    if (index < 0)
        throw HostError(QStringLiteral("Campo %1 não encontrado na tabela %2.").arg(name, filePath()));
    const DbfFieldLayout &layout = mHeader.fields.at(index);
    DbfField handle;
    handle.mTable = this;
    handle.mIndex = index;
    handle.mGeneration = mGeneration;
    handle.mName = layout.name;
    handle.mType = layout.type;
    handle.mLength = layout.length;
    handle.mDecimals = layout.decimals;
    return handle;
}

void DbfTable::fail(const QString &text) const
{
    throw HostError(text);
}

inline char *DbfTable::pendingField(const DbfField &field)
{
    if (field.mGeneration != mGeneration || !isOpen())
        fail(QStringLiteral("Campo %1 usado depois que a tabela %2 foi fechada.").arg(field.mName, mPath));
    if (!mPending)
        fail(QStringLiteral("Não há registro em inclusão na tabela %1 para atribuir o campo %2.")
                 .arg(mPath, field.mName));
    mPendingModified = true;
    return mBuffer.get() + mBufferUsed + mHeader.fields.at(field.mIndex).offset;
}

bool DbfTable::keepsNote(bool control) const
{
    // Past the kept notes only the count grows; no text is built for them.
    return (control ? mControlNotes : mUnmappedNotes).size() + mPendingNotes.size() < kMaxNotes;
}

void DbfTable::noteUnmapped(const DbfField &field, char32_t character)
{
    if (!keepsNote(false)) {
        mPendingNotes.append({QString(), false});
        return;
    }
    const char32_t one[1] = {character};
    mPendingNotes.append(
        {QStringLiteral("registro %1, campo %2: '%3' (U+%4) gravado como '?'")
             .arg(pendingRowNumber())
             .arg(field.mName, QString::fromUcs4(one, 1))
             .arg(QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0'))),
         false});
}

void DbfTable::noteControl(const DbfField &field, char32_t character)
{
    if (!keepsNote(true)) {
        mPendingNotes.append({QString(), true});
        return;
    }
    mPendingNotes.append(
        {QStringLiteral("registro %1, campo %2: caractere de controle U+%3 gravado como espaço")
             .arg(pendingRowNumber())
             .arg(field.mName)
             .arg(QString::number(uint(character), 16).toUpper().rightJustified(4, QLatin1Char('0'))),
         true});
}

inline void DbfTable::writeText(const DbfField &field, char *dest, const QChar *text, qsizetype size)
{
    // One byte per character, cut at the field length, padded with blanks.
    const int length = field.mLength;
    const auto *units = reinterpret_cast<const char16_t *>(text);
    const int plain = static_cast<int>(std::min<qsizetype>(size, length));
    char16_t any = 0;
    bool control = false;
    for (int k = 0; k < plain; ++k) {
        any |= units[k];
        control |= units[k] < 0x20 || units[k] == 0x7F;
    }
    if (any < 0x80 && !control) { // printable ASCII: the common case, copied without lookups
        for (int k = 0; k < plain; ++k)
            dest[k] = static_cast<char>(units[k]);
        if (plain < length)
            std::memset(dest + plain, ' ', static_cast<size_t>(length - plain));
        return;
    }
    int out = 0;
    qsizetype i = 0;
    while (out < length && i < size) {
        char32_t c = units[i++];
        // Control characters (NUL, CR, LF, TAB, ESC, ...) would break the DOS reader's
        // records and screens: blanks instead, reported.
        if (c < 0x20 || c == 0x7F) {
            noteControl(field, c);
            dest[out++] = ' ';
            continue;
        }
        if (c < 0x80) {
            dest[out++] = static_cast<char>(c);
            continue;
        }
        if (QChar::isHighSurrogate(c) && i < size && QChar::isLowSurrogate(units[i]))
            c = QChar::surrogateToUcs4(char16_t(c), units[i++]);
        const int byte = dbfEncodeChar(mCodePage, c);
        if (byte < 0) {
            noteUnmapped(field, c);
            dest[out++] = '?';
        } else {
            dest[out++] = static_cast<char>(byte);
        }
    }
    if (out < length)
        std::memset(dest + out, ' ', static_cast<size_t>(length - out));
}

void DbfTable::writeNumber(const DbfField &field, char *dest, double value, const QString &original)
{
    if (formatDbfNumber(value, field.mLength, field.mDecimals, dest))
        return;
    if (!std::isfinite(value))
        fail(QStringLiteral("Valor %1 inválido para o campo numérico %2 (registro %3).")
                 .arg(QString::number(value), field.mName)
                 .arg(pendingRowNumber()));
    const QString shown = original.isNull() ? FormatSettings::current().formatNumber(value) : original;
    fail(QStringLiteral("Valor '%1' grande demais para o campo numérico %2, de %3 posições com %4 decimais "
                        "(registro %5).")
             .arg(shown, field.mName)
             .arg(field.mLength)
             .arg(field.mDecimals)
             .arg(pendingRowNumber()));
}

inline void DbfTable::writeDate(const DbfField &field, char *dest, int y, int m, int d)
{
    if (y < 1 || y > 9999)
        fail(QStringLiteral("Data %1 fora do intervalo aceito pelo campo %2 (registro %3).")
                 .arg(QDate(y, m, d).toString(Qt::ISODate), field.mName)
                 .arg(pendingRowNumber()));
    const int parts[3] = {y, m, d};
    const int widths[3] = {4, 2, 2};
    char *p = dest;
    for (int k = 0; k < 3; ++k) {
        int v = parts[k];
        for (int w = widths[k] - 1; w >= 0; --w) {
            p[w] = static_cast<char>('0' + v % 10);
            v /= 10;
        }
        p += widths[k];
    }
}

inline void DbfTable::setString(const DbfField &field, const QString &text)
{
    char *dest = pendingField(field);
    const char type = field.mType;
    if (type == 'C') {
        writeText(field, dest, text.constData(), text.size());
        return;
    }
    if (isBlank(text)) {
        std::memset(dest, ' ', static_cast<size_t>(field.mLength));
        return;
    }
    switch (type) {
    case 'N':
    case 'F': {
        const FormatSettings &format = FormatSettings::current();
        switch (formatDbfPlainDecimal(text.constData(), text.size(), format.decimalSeparator, field.mLength,
                                      field.mDecimals, dest)) {
        case DbfDecimalText::Written:
            return;
        case DbfDecimalText::TooWide:
            writeNumber(field, dest, std::numeric_limits<double>::max(),
                        text); // reports the text as too wide
            return;
        case DbfDecimalText::NotPlain:
            break;
        }
        const std::optional<double> value = format.parseNumber(text);
        if (!value)
            fail(QStringLiteral("Valor '%1' inválido para o campo numérico %2 (registro %3).")
                     .arg(text, field.mName)
                     .arg(pendingRowNumber()));
        writeNumber(field, dest, *value, text);
        return;
    }
    case 'D': {
        const Ymd date = parseDateText(text);
        if (!date.isValid())
            fail(QStringLiteral("Data '%1' inválida para o campo %2 (registro %3). Use o formato %4.")
                     .arg(text, field.mName)
                     .arg(pendingRowNumber())
                     .arg(FormatSettings::current().dateFormat));
        writeDate(field, dest, date.y, date.m, date.d);
        return;
    }
    case 'L': {
        const QString t = text.trimmed();
        static const char *const yes[] = {"T", "S", "Y", "1", "TRUE"};
        static const char *const no[] = {"F", "N", "0", "FALSE"};
        for (const char *word : yes) {
            if (t.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
                *dest = 'T';
                return;
            }
        }
        for (const char *word : no) {
            if (t.compare(QLatin1String(word), Qt::CaseInsensitive) == 0) {
                *dest = 'F';
                return;
            }
        }
        fail(QStringLiteral("Valor '%1' inválido para o campo lógico %2 (registro %3). Use T ou F.")
                 .arg(text, field.mName)
                 .arg(pendingRowNumber()));
    }
    default:
        fail(QStringLiteral("O campo %1 é do tipo '%2', que esta tabela não grava (registro %3).")
                 .arg(field.mName, QString(QLatin1Char(type)))
                 .arg(pendingRowNumber()));
    }
}

namespace {

// The bytes setString would write for the value formatted by FormatSettings, for the cases that
// need no formatting; false (dest untouched) for the others.
bool writeCanonical(char type, int length, int decimals, FieldType from, std::string_view text, char *dest,
                    bool defaultDates, Ymd &date)
{
    const auto width = static_cast<std::size_t>(length);
    if (text.empty()) { // null reads as empty text: blanks in every type
        std::memset(dest, ' ', width);
        return true;
    }
    switch (type) {
    case 'C': {
        // Strings and integers read as their own text; ASCII needs no code page.
        if (from != FieldType::String && from != FieldType::Integer)
            return false;
        const std::size_t used = std::min(text.size(), width);
        for (std::size_t k = 0; k < used; ++k) {
            const auto byte = static_cast<unsigned char>(text[k]);
            if (byte >= 0x7F || byte < 0x20) // not printable ASCII: the general path
                return false;
        }
        std::memcpy(dest, text.data(), used);
        std::memset(dest + used, ' ', width - used);
        return true;
    }
    case 'N':
    case 'F': {
        // A float reads as its shortest exact form, which has the digits of a plain canonical
        // text of at most 15 significant digits; other floats are the double that text reads
        // back as, which formatDbfNumber rounds the same way. A value too wide takes the
        // general path, which reports it.
        if (from != FieldType::Float && from != FieldType::Integer)
            return false;
        switch (formatDbfPlainDecimal(text, '.', length, decimals, dest)) {
        case DbfDecimalText::Written:
            return true;
        case DbfDecimalText::TooWide:
            return false;
        case DbfDecimalText::NotPlain:
            break;
        }
        double value = 0;
        return from == FieldType::Float && packet::parseFloat(text, value) &&
               formatDbfNumber(value, length, decimals, dest);
    }
    case 'D':
        // Under the default format a date's text reads back as the same date; the caller writes it.
        return from == FieldType::Date && defaultDates && packet::parseDate(text, date.y, date.m, date.d);
    default:
        return false;
    }
}

} // namespace

bool DbfTable::setCanonical(const DbfField &field, FieldType type, std::string_view text)
{
    const bool wasModified = mPendingModified;
    char *dest = pendingField(field);
    // Asked per date: the answer is kept while the date format is the same string (the same
    // characters in memory; the kept copy holds them, so they cannot change or be reused).
    if (field.mType == 'D') {
        const QString &format = FormatSettings::current().dateFormat;
        if (format.constData() != mCheckedDateFormat.constData() ||
            format.size() != mCheckedDateFormat.size()) {
            mCheckedDateFormat = format;
            mDefaultDateFormat = isDefaultDateFormat(FormatSettings::current());
        }
    }
    Ymd date;
    if (!writeCanonical(field.mType, field.mLength, field.mDecimals, type, text, dest, mDefaultDateFormat,
                        date)) {
        mPendingModified = wasModified;
        return false;
    }
    if (date.isValid())
        writeDate(field, dest, date.y, date.m, date.d);
    return true;
}

inline void DbfTable::setFloat(const DbfField &field, double value)
{
    char *dest = pendingField(field);
    switch (field.mType) {
    case 'N':
    case 'F':
        writeNumber(field, dest, value, QString());
        return;
    case 'C': {
        const QString text = FormatSettings::current().formatNumber(value);
        writeText(field, dest, text.constData(), text.size());
        return;
    }
    default:
        fail(QStringLiteral("O campo %1 é do tipo '%2' e não recebe número (registro %3).")
                 .arg(field.mName, QString(QLatin1Char(field.mType)))
                 .arg(pendingRowNumber()));
    }
}

} // namespace xpl
