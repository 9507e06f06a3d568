/*
 * Appends rows to a dBase table by building its successor in a work file. open() checks the table
 * and copies it, insert() blanks a row at the end of the buffer, the DbfField setters encode
 * straight into that row, post() merely counts it in, flush() writes the counted rows, and close()
 * puts the work file in place. mBufferUsed is the border between posted rows and the pending one.
 * mGoodEnd and mRecordsOnDisk describe the last good flush and are what recoverAfterWriteFailure()
 * returns to. Field handles must be fetched after open() and used while a row is pending.
 */
#include "platform/dbf/dbftable.h"

#include "platform/core/hosterror.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace xpl {

namespace {

constexpr char kEndMarker = 0x1A;
// The header is at most 65535 bytes; reading a little more lets a damaged one be described.
constexpr qsizetype kHeaderProbe = 0x10000 + 64;

// Out of line, so the paths that fill a row keep no throwing code.
[[noreturn]] void fail(const QString &text)
{
    throw HostError(text);
}

} // namespace

// ---- DbfField ----

void DbfField::setAsString(const QString &text)
{
    // A default-constructed handle has no table. A handle from a closed table gets past this test
    // and is caught by its generation in pendingField(), which needs the DbfTable object itself to
    // be still alive.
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
    // An exception leaving a destructor would end the program. A caller that must know whether the
    // rows were saved has to call close() itself.
    try {
        close();
    } catch (const HostError &error) {
        qWarning().noquote() << error.text();
    }
}

void DbfTable::createEmpty(const QString &path, const QList<DbfFieldDef> &fields, std::uint8_t languageDriver,
                           const QDate &date)
{
    // Built before the file is opened, so an unusable field list throws while a file already at
    // that path is still untouched.
    QByteArray bytes = buildDbfHeader(fields, languageDriver, date);
    bytes.append(kEndMarker);
    const QByteArray native = path.toLocal8Bit();
    dbfio::UniqueFd fd(::open(native.constData(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
    int error = fd.isValid() ? 0 : errno;
    if (!error)
        error = dbfio::writeAll(fd.get(), bytes.constData(), static_cast<size_t>(bytes.size()));
    // The result of reset() counts as an error too. It is asked for only when writing went well,
    // so the first error is the one reported.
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
    // O_NONBLOCK keeps the open from hanging on a FIFO without a writer, which the file type check
    // below then refuses. Reading is enough, because rows go to the work file.
    dbfio::UniqueFd fd(::open(native.constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
    if (!fd.isValid()) {
        // Saved at once, since building the message may change errno.
        const int error = errno;
        throw HostError(
            QStringLiteral("Não foi possível abrir a tabela %1: %2. Verifique se o arquivo existe e "
                           "se há permissão de gravação.")
                .arg(path, dbfio::systemReason(error)));
    }
    struct stat info = {};
    // Asks the open descriptor, not the path, so size, mode and owner belong to the very file that
    // is copied.
    if (::fstat(fd.get(), &info) != 0) {
        const int error = errno;
        throw HostError(
            QStringLiteral("Não foi possível ler a tabela %1: %2.").arg(path, dbfio::systemReason(error)));
    }
    // A directory can be opened read-only without an error, so it has to be refused here.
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
    // The file may have given fewer bytes than asked for; the parser must see only those really
    // read.
    bytes.truncate(got);
    DbfHeader header = parseDbfHeader(bytes, info.st_size, path);

    bool knownDriver = false;
    const DbfCodePage codePage = dbfCodePageForDriver(header.languageDriver, &knownDriver);
    // Driver byte 0 passes without a warning, and an unknown one only logs, so the table still
    // opens.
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
    // Copies up to the end of the counted records. Whatever follows them in the old file is not
    // carried over.
    const int copyError = copyTableStart(fd.get(), work.fd.get(), goodEnd, info);
    if (copyError) {
        work.fd.reset();
        ::unlink(QFile::encodeName(work.path).constData());
        throw HostError(QStringLiteral("Não foi possível gravar a tabela %1: %2. Verifique o espaço livre no "
                                       "disco e a permissão de gravação.")
                            .arg(path, dbfio::systemReason(copyError)));
    }
    // The capacity is a whole number of rows: 1048576 bytes with rows of 300 give 3495 rows,
    // 1048500 bytes. A buffer size below one row is raised to one. parseDbfHeader has ruled out a
    // record length of zero.
    const qsizetype rows = std::max<qsizetype>(1, mBufferSize / header.recordLength);
    mBufferCapacity = rows * header.recordLength;
    // The extra byte lets flush() put the end marker behind a completely full buffer.
    mBuffer = std::make_unique<char[]>(static_cast<size_t>(mBufferCapacity + 1));
    mBufferUsed = 0;

    // The object's open state is filled in from here on, after the checks and the copy, so a
    // failure reported above leaves the table closed.
    std::memcpy(mHeaderPrefix, bytes.constData(), sizeof mHeaderPrefix);
    mHeader = std::move(header);
    mPath = path;
    mTablePath = QFileInfo(path).absoluteFilePath();
    mWorkPath = work.path;
    mWorkValid = true;
    mRecordsOnDisk = mHeader.recordCount;
    mBufferedRecords = 0;
    mGoodEnd = goodEnd;
    mPending = false;
    mPendingModified = false;
    mValues.reset(codePage);
    // Last, because isOpen() looks at mFd alone.
    mFd = std::move(work.fd);
}

// Returns 0 or an errno value and leaves cleaning up to open(). On success the file position of
// the copy is at end, where the first flush() starts writing.
int DbfTable::copyTableStart(int from, int to, qint64 end, const struct stat &info)
{
    // The table's own mode (the branches may read it as another user); its owner where allowed.
    if (::fchmod(to, info.st_mode & 07777) != 0)
        return errno;
    // Changing the owner normally needs root, and a refusal is ignored because the copy is usable
    // without it.
    if (::geteuid() == 0)
        (void)::fchown(to, info.st_uid, info.st_gid);
    constexpr qint64 chunk = 1024 * 1024;
    std::unique_ptr<char[]> buffer = std::make_unique<char[]>(static_cast<size_t>(std::min(end, chunk)) + 1);
    for (qint64 at = 0; at < end;) {
        const auto want = static_cast<size_t>(std::min(end - at, chunk));
        // A read may return less than wanted, so the loop advances by what came and asks again.
        const ssize_t got = dbfio::readAt(from, buffer.get(), want, at);
        if (got < 0)
            return int(-got);
        if (got == 0)
            return EIO; // shorter than its header said a moment ago
        if (const int error = dbfio::writeAll(to, buffer.get(), static_cast<size_t>(got)))
            return error;
        at += got;
    }
    // Makes the copy a complete table before a single row is added. The seek then steps back over
    // the marker so that the next rows overwrite it: with end 1000 the marker is at 1000 and so is
    // the position.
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
    // The error is kept, not thrown, so that the work file is still dealt with and the state
    // reset.
    try {
        flush();
    } catch (const HostError &error) {
        failure = error.text();
    }
    // After a failed write the work file was put back to the rows of the last good flush; it
    // replaces the table then too, so those rows stay.
    dbfio::WorkFile work{std::move(mFd), mWorkPath, 0};
    int publishError = 0;
    // False only when the repair after a failed write failed as well. The work file is then
    // deleted and the table stays as it was at open().
    if (mWorkValid) {
        publishError = dbfio::publishWorkFile(work, mTablePath);
    } else {
        work.fd.reset();
        ::unlink(QFile::encodeName(mWorkPath).constData());
    }
    // A flush error takes precedence, being the earlier cause.
    if (failure.isEmpty() && publishError)
        failure = QStringLiteral("Não foi possível gravar a tabela %1: %2. A tabela ficou como estava antes "
                                 "da gravação.")
                      .arg(mPath, dbfio::systemReason(publishError));
    // Logs only the replacements beyond those kept as notes: 130 counted with 100 notes would
    // report 30.
    if (unmappedCount() > unmappedCharacters().size())
        qWarning().noquote() << QStringLiteral(
                                    "Tabela %1: mais %2 caracteres sem equivalente gravados como '?'.")
                                    .arg(mPath)
                                    .arg(unmappedCount() - unmappedCharacters().size());
    // Done before throwing, so the object is closed after a failure too and can be opened again.
    resetState();
    if (!failure.isEmpty())
        throw HostError(failure);
}

void DbfTable::resetState()
{
    // Makes every handle given out so far stale, even if the same table is opened again. mPath is
    // kept, because the message for a stale handle names it.
    ++mGeneration;
    mBuffer.reset();
    mBufferCapacity = 0;
    mBufferUsed = 0;
    mBufferedRecords = 0;
    mRecordsOnDisk = 0;
    mPending = false;
    mPendingModified = false;
    mValues.dropNotes();
}

// ---- rows ----

void DbfTable::insert()
{
    if (!isOpen())
        throw HostError(
            QStringLiteral("A tabela %1 não está aberta para incluir registros.").arg(filePath()));
    // Must come first: the new row is blanked at mBufferUsed, exactly where the old pending row
    // lies. post() moves that border past it, while dropPending() leaves the bytes to be
    // overwritten.
    if (mPending) {
        if (mPendingModified)
            post();
        else
            dropPending();
    }
    // Ensures that a whole row fits before it is blanked.
    if (mBufferUsed + mHeader.recordLength > mBufferCapacity)
        flush();
    // Blanks stand for empty fields, and a blank first byte marks the row as not deleted.
    std::memset(mBuffer.get() + mBufferUsed, ' ', static_cast<size_t>(mHeader.recordLength));
    mPending = true;
    // Cleared before the callback runs, so a default set there counts as a change and the next
    // insert() posts the row instead of dropping it.
    mPendingModified = false;
    if (mAfterInsert)
        mAfterInsert();
}

// The row's bytes are already in place, so posting only moves the border past them. If the flush
// at the end throws, this row is lost together with the others in the buffer.
void DbfTable::post()
{
    if (!mPending)
        throw HostError(
            QStringLiteral("Não há registro em inclusão na tabela %1 para gravar.").arg(filePath()));
    // Cleared before the flush, which would otherwise move a pending row that no longer exists.
    mPending = false;
    mPendingModified = false;
    mValues.commitNotes(mPath);
    mBufferUsed += mHeader.recordLength;
    ++mBufferedRecords;
    // With room for 3 rows of 100 bytes, the third post makes mBufferUsed 300, and since 400 > 300
    // the buffer is written.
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
    mValues.dropNotes();
}

void DbfTable::flush()
{
    // With no posted rows the rest still runs: it rewrites the marker and renews the header date,
    // so opening and closing alone changes the date.
    if (!isOpen())
        return;
    // One write: the posted rows and the end marker, which overwrites the first byte of a
    // pending row for the moment (a pending row's deletion flag is always ' ').
    char *buffer = mBuffer.get();
    const qsizetype written = mBufferUsed;
    buffer[written] = kEndMarker;
    const int error = dbfio::writeAll(mFd.get(), buffer, static_cast<size_t>(written + 1));
    // Restored before the error is examined, because the pending row survives on both paths.
    buffer[written] = ' ';
    if (error) {
        // Taken before the recovery, which sets the counter to zero.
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
    // Steps back over the marker just written: from 1000, three rows of 50 bytes put it at 1150,
    // where the next flush begins.
    const qint64 newEnd = mGoodEnd + written;
    int followUp = 0;
    if (::lseek(mFd.get(), newEnd, SEEK_SET) < 0)
        followUp = errno;
    const qint64 count = mRecordsOnDisk + mBufferedRecords;
    if (!followUp) {
        // The count is written after the rows, so it does not cover rows that are not yet in the
        // file. Seven bytes from offset 1 hold the date and count; the version byte is not
        // touched.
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
    // Advanced only after all writes succeeded, since the recovery relies on the old values.
    mGoodEnd = newEnd;
    mRecordsOnDisk = count;
    mBufferedRecords = 0;
    // The pending row moves to the front because its address is derived from mBufferUsed, about to
    // become 0. Without posted rows, source and target are the same, which memmove allows.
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
    // The prefix may already carry the count of the failed flush, so the old count is put back
    // first.
    patchDbfHeader(mHeaderPrefix, mUpdateDate.isValid() ? mUpdateDate : QDate::currentDate(),
                   static_cast<std::uint32_t>(mRecordsOnDisk));
    // Cutting the file first removes partly written rows; the marker, header and position follow.
    // The first step that fails skips the rest and gives up the work file.
    if (::ftruncate(fd, mGoodEnd) != 0 || dbfio::writeAllAt(fd, &marker, 1, mGoodEnd) != 0 ||
        dbfio::writeAllAt(fd, mHeaderPrefix + 1, 7, 1) != 0 || ::lseek(fd, mGoodEnd, SEEK_SET) < 0)
        mWorkValid = false;
    char *buffer = mBuffer.get();
    // Needs the old mBufferUsed to find the row, so it comes before the reset.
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
    // Ties the handle to this opening of the table; pendingField() compares it on each assignment.
    handle.mGeneration = mGeneration;
    handle.mName = layout.name;
    handle.mType = layout.type;
    handle.mLength = layout.length;
    handle.mDecimals = layout.decimals;
    return handle;
}

inline char *DbfTable::pendingField(const DbfField &field)
{
    // Checked before mIndex is used, because after a reopening the index could belong to another
    // field.
    if (field.mGeneration != mGeneration || !isOpen())
        fail(QStringLiteral("Campo %1 usado depois que a tabela %2 foi fechada.").arg(field.mName, mPath));
    if (!mPending)
        fail(QStringLiteral("Não há registro em inclusão na tabela %1 para atribuir o campo %2.")
                 .arg(mPath, field.mName));
    // Set before the value is encoded, so assigning blank text also counts as a change.
    mPendingModified = true;
    // Worked out anew on each call because flush() can move the row: 150 bytes of posted rows and
    // offset 11 give byte 161.
    return mBuffer.get() + mBufferUsed + mHeader.fields.at(field.mIndex).offset;
}

void DbfTable::setString(const DbfField &field, const QString &text)
{
    // The row number is the one the record will get once posted: 100 on disk and 3 buffered make
    // it 104.
    mValues.setString(field, pendingField(field), text, pendingRowNumber());
}

bool DbfTable::setCanonical(const DbfField &field, FieldType type, std::string_view text)
{
    // pendingField() sets the flag even if the encoder then declines the value. Putting it back
    // keeps insert() from posting a row in which nothing was set.
    const bool wasModified = mPendingModified;
    if (!mValues.setCanonical(field, pendingField(field), type, text, pendingRowNumber())) {
        mPendingModified = wasModified;
        return false;
    }
    return true;
}

void DbfTable::setFloat(const DbfField &field, double value)
{
    mValues.setFloat(field, pendingField(field), value, pendingRowNumber());
}

} // namespace xpl
