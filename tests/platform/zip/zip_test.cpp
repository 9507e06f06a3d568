// ZipExtractor against archives built here with libzip (then damaged on purpose), and ZipWriter
// read back by Python's zipfile and unzip.

#include "platform/zip/zipextractor.h"
#include "platform/zip/zipwriter.h"

#include "platform/core/hosterror.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <zip.h>

using xpl::HostError;
using xpl::ZipExtractor;
using xpl::ZipWriter;

namespace {

// One entry of a fixture archive.
struct FixtureEntry
{
    // A name ending in "/" makes makeZip add a folder entry and ignore the content.
    QByteArray name;
    QByteArray content;
    bool stored = false;       // no compression, so the bytes can be found and damaged in the file
    zip_uint32_t unixMode = 0; // st_mode to record (0: libzip's default)
};

// Builds an archive with libzip directly, names taken byte for byte (unsafe ones included).
void makeZip(const QString &path, const QList<FixtureEntry> &entries)
{
    // The ASSERT macros in this helper return from the helper only; the calling test carries on,
    // so a failed build shows up as a failure here followed by others in the caller.
    int code = 0;
    // ZIP_TRUNCATE drops whatever stood at the path, so a case can reuse the archive name of the
    // one before.
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    ASSERT_NE(archive, nullptr) << code;
    for (const FixtureEntry &e : entries) {
        zip_int64_t index;
        if (e.name.endsWith('/')) {
            // ZIP_FL_ENC_RAW keeps libzip from interpreting the name's encoding.
            index = zip_dir_add(archive, e.name.constData(), ZIP_FL_ENC_RAW);
        } else {
            // The last argument, 0, leaves the buffer with the caller. libzip reads it only in
            // zip_close, so the entries must stay alive and unchanged until then.
            zip_source_t *source = zip_source_buffer(archive, e.content.constData(),
                                                     static_cast<zip_uint64_t>(e.content.size()), 0);
            ASSERT_NE(source, nullptr);
            index = zip_file_add(archive, e.name.constData(), source, ZIP_FL_ENC_RAW);
            // zip_file_add takes over the source only when it succeeds; after a failure it is
            // still ours to free.
            if (index < 0)
                zip_source_free(source);
        }
        ASSERT_GE(index, 0) << zip_strerror(archive);
        const auto i = static_cast<zip_uint64_t>(index);
        if (e.stored) {
            ASSERT_EQ(zip_set_file_compression(archive, i, ZIP_CM_STORE, 0), 0);
        }
        if (e.unixMode != 0) {
            // On Unix the upper 16 bits of the external attributes hold st_mode. S_IFLNK | 0777 is
            // 0xA1FF and is recorded as 0xA1FF0000, which turns an ordinary entry into a symbolic
            // link whose content is the target.
            ASSERT_EQ(zip_file_set_external_attributes(archive, i, 0, ZIP_OPSYS_UNIX, e.unixMode << 16), 0);
        }
    }
    // The archive reaches the disk only here, so damage to the file has to come after makeZip
    // returns.
    ASSERT_EQ(zip_close(archive), 0) << zip_strerror(archive);
}

// A file that cannot be opened reads as empty, the same as an empty one. Comparing with non-empty
// bytes therefore also proves that the file exists; an empty file needs a separate check.
QByteArray readFile(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Creates the parent folders as needed and truncates an existing file. The bytes are flushed when
// the QFile goes out of scope, so they can be read back once this returns.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    ASSERT_EQ(file.write(bytes), bytes.size());
}

// Every file and folder under root, relative, sorted; links listed as they are, not followed.
QStringList tree(const QString &root)
{
    // QDir::Hidden brings in dot files and QDir::System brings in broken links and special files,
    // so an unwanted leftover of those kinds is listed too. A root that does not exist gives an
    // empty list, the same as an empty folder.
    QStringList found;
    QDirIterator it(root, QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System,
                    QDirIterator::Subdirectories);
    while (it.hasNext())
        found.append(QDir(root).relativeFilePath(it.next()));
    // The iterator promises no order; sorting makes the result comparable with a fixed list.
    found.sort();
    return found;
}

// About 2000 rows with CRLF line ends and UTF-8 accents, then a NUL, 0x1A and 0xFF: bytes that a
// text-mode or string-based copy would change or cut short.
QByteArray xmlBody()
{
    QByteArray xml("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n<DATAPACKET>");
    for (int i = 0; i < 2000; ++i)
        xml += "<ROW CODIGO=\"" + QByteArray::number(i) + "\" PRECO=\"12.50\" DESCR=\"Açúcar\"/>\r\n";
    // The length is given because the literal starts with a NUL; without it QByteArray would take
    // the literal as empty.
    xml += QByteArray("\x00\x1a\xff", 3);
    return xml + "</DATAPACKET>";
}

// Each test gets its own temporary folder, removed with the fixture. The base folder sits two
// levels below the temporary root, so an entry that climbs out by one or two levels still lands
// where tree() can see it.
class ZipTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mIn = mDir.filePath(QStringLiteral("entrada"));
        mOut = mDir.filePath(QStringLiteral("saida"));
        // Only the name is set: the folder is not created here, so extraction has to make it.
        mBase = mOut + QStringLiteral("/base");
        ASSERT_TRUE(QDir().mkpath(mIn));
        ASSERT_TRUE(QDir().mkpath(mOut));
    }

    QTemporaryDir mDir;
    QString mIn;   // where archives are
    QString mOut;  // holds only the base folder; anything else here escaped it
    QString mBase; // extraction folder
};

TEST_F(ZipTest, ExtractsGoodArchivesAndRefusesBadOnesWithoutWritingOutside)
{
    const QByteArray xml = xmlBody();
    // Stored without compression in the "bad CRC" case, so flipDataByte can find these bytes in
    // the archive file.
    const QByteArray marker("MARCADOR-PARA-DANIFICAR-0123456789");
    const QList<FixtureEntry> good = {
        {"ListaPreco.xml", xml},
        {"dados.bin", QByteArray("\x00\x0d\x0a\x1a", 4)},
    };

    struct Case
    {
        const char *name;
        QList<FixtureEntry> entries; // empty: no archive built from entries
        // Damages the archive file (nullptr: left as built).
        void (*damage)(const QString &path, const QByteArray &marker);
        // In the order tree() gives, by character code.
        QStringList expectedTree; // when the extraction succeeds
        // Every part must appear in the error text. An empty list is what marks a case as one that
        // must succeed.
        QStringList mustContain;  // when it fails
    };
    // Half the file is enough to lose the central directory, which a zip keeps at its end. The
    // damage functions capture nothing, so that they convert to the plain function pointer in
    // Case; the marker reaches them as a parameter.
    const auto truncate = [](const QString &path, const QByteArray &) {
        QFile file(path);
        ASSERT_TRUE(file.resize(file.size() / 2));
    };
    // The entries and the directory stay intact and only the end of the file is wrong, yet the
    // package must still be refused as damaged.
    const auto appendJunk = [](const QString &path, const QByteArray &) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        file.write("lixo acrescentado depois do fim do pacote");
    };
    const auto flipDataByte = [](const QString &path, const QByteArray &mark) {
        QByteArray bytes = readFile(path);
        const qsizetype at = bytes.indexOf(mark);
        ASSERT_GE(at, 0);
        // Turns the "C" of "MARCADOR" into "x". The size and the headers stay the same, so only
        // the checksum can tell.
        bytes[at + 3] = 'x';
        writeFile(path, bytes);
    };
    const auto notAZip = [](const QString &path, const QByteArray &) {
        writeFile(path, "CODIGO;PRECO\r\n1;2.50\r\n");
    };
    // Renames the second entry to the first one's name in the local header and the directory.
    const auto sameNameTwice = [](const QString &path, const QByteArray &) {
        QByteArray bytes = readFile(path);
        // One count is the local header, the other the central directory. libzip refuses to add
        // the same name twice, so the archive is built with a near twin and patched. Both names
        // are 14 bytes long, so every offset in the archive stays valid.
        ASSERT_EQ(bytes.count("ListaPreco.xmm"), 2);
        writeFile(path, bytes.replace("ListaPreco.xmm", "ListaPreco.xml"));
    };
    const auto emptyFile = [](const QString &path, const QByteArray &) { writeFile(path, {}); };
    const auto removeFile = [](const QString &path, const QByteArray &) { QFile::remove(path); };

    // Capitals sort before small letters, so "ListaPreco.xml" comes before "dados.bin".
    const QStringList goodTree = {QStringLiteral("ListaPreco.xml"), QStringLiteral("dados.bin")};
    const QString damagedText = QStringLiteral("Pacote compactado danificado: ");
    // The two duplicate cases differ: "./ListaPreco.xml" is a different name byte for byte and
    // collides only once the "./" is dropped, while "same name twice" has identical names in the
    // directory itself and must be reported as damage.
    const QList<Case> cases = {
        {"good", good, nullptr, goodTree, {}},
        {"entry with ./",
         {{"./b.txt", "b"}, {"c.txt", "c"}},
         nullptr,
         {QStringLiteral("b.txt"), QStringLiteral("c.txt")},
         {}},
        // A package holds flat, visible files only: anything else would outlive the clean-up.
        {"sub-folder entry",
         {{"ListaPreco.xml", "x"}, {"sub/", {}}},
         nullptr,
         {},
         {QStringLiteral("\"sub/\""), QStringLiteral("pasta")}},
        {"file in a sub-folder",
         {{"ListaPreco.xml", "x"}, {"sub/dados.bin", "d"}},
         nullptr,
         {},
         {QStringLiteral("\"sub/dados.bin\""), QStringLiteral("subpasta")}},
        {"./ and // into a sub-folder", {{"./a//b.txt", "ab"}}, nullptr, {}, {QStringLiteral("subpasta")}},
        {"hidden entry",
         {{"ListaPreco.xml", "x"}, {".oculto", "h"}},
         nullptr,
         {},
         {QStringLiteral("\".oculto\""), QStringLiteral("oculto")}},
        {"folder named like the data file",
         {{"ListaPreco.xml/", {}}},
         nullptr,
         {},
         {QStringLiteral("\"ListaPreco.xml/\""), QStringLiteral("pasta")}},
        {"folder by its attributes",
         {{"ListaPreco.xml", "", false, S_IFDIR | 0755}},
         nullptr,
         {},
         {QStringLiteral("\"ListaPreco.xml\""), QStringLiteral("pasta")}},
        {"repeated name",
         {{"ListaPreco.xml", "a"}, {"./ListaPreco.xml", "b"}},
         nullptr,
         {},
         {QStringLiteral("mais de uma vez")}},
        {"same name twice",
         {{"ListaPreco.xml", "a"}, {"ListaPreco.xmm", "b"}},
         sameNameTwice,
         {},
         {damagedText, QStringLiteral("duas entradas com o mesmo nome")}},
        {"truncated", good, truncate, {}, {damagedText}},
        {"junk appended", good, appendJunk, {}, {damagedText}},
        {"bad CRC",
         {{"a.txt", "primeiro"}, {"b.txt", marker, true}},
         flipDataByte,
         {},
         {damagedText, QStringLiteral("\"b.txt\""), QStringLiteral("CRC")}},
        {"not a zip", good, notAZip, {}, {damagedText, QStringLiteral("Not a zip archive")}},
        {"empty file", good, emptyFile, {}, {damagedText}},
        {"missing file", good, removeFile, {}, {QStringLiteral("não encontrado")}},
        {"parent folder",
         {{"ok.txt", "ok"}, {"../x", "fora"}},
         nullptr,
         {},
         {QStringLiteral("\"../x\""), QStringLiteral("..")}},
        {"absolute",
         {{"/abs", "fora"}},
         nullptr,
         {},
         {QStringLiteral("\"/abs\""), QStringLiteral("absoluto")}},
        {"climbs out", {{"a/../../x", "fora"}}, nullptr, {}, {QStringLiteral("\"a/../../x\"")}},
        {"stays in but uses ..", {{"a/../x", "dentro"}}, nullptr, {}, {QStringLiteral("\"a/../x\"")}},
        {"backslashes", {{"a\\..\\x", "fora"}}, nullptr, {}, {QStringLiteral("barra invertida")}},
        {"drive letter", {{"C:/x", "fora"}}, nullptr, {}, {QStringLiteral("letra de unidade")}},
        {"symbolic link",
         {{"ok.txt", "ok"}, {"link", "/etc/passwd", false, S_IFLNK | 0777}},
         nullptr,
         {},
         {QStringLiteral("\"link\""), QStringLiteral("link simbólico")}},
        {"device",
         {{"dev", "", false, S_IFCHR | 0600}},
         nullptr,
         {},
         {QStringLiteral("\"dev\""), QStringLiteral("dispositivo")}},
        {"fifo", {{"fila", "", false, S_IFIFO | 0600}}, nullptr, {}, {QStringLiteral("\"fila\"")}},
    };

    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Both folders are emptied before each case, so nothing a previous case left can satisfy
        // or break the checks of this one.
        QDir(mIn).removeRecursively();
        QDir(mOut).removeRecursively();
        QDir().mkpath(mIn);
        QDir().mkpath(mOut);
        const QString archive = mIn + QStringLiteral("/ExpListaPr.zip");
        makeZip(archive, c.entries);
        if (c.damage != nullptr)
            c.damage(archive, marker);

        // Stays empty when extraction succeeds. An exception of another type is not caught here
        // and fails the test.
        QString error;
        try {
            ZipExtractor::extract(archive, mBase);
        } catch (const HostError &e) {
            error = e.text();
        }
        if (c.mustContain.isEmpty()) {
            EXPECT_TRUE(error.isEmpty()) << error.toStdString();
            EXPECT_EQ(tree(mBase), c.expectedTree);
        } else {
            EXPECT_FALSE(error.isEmpty()) << "extraction did not fail";
            // Whatever the reason, the message must name the archive, even when the file is
            // missing.
            EXPECT_TRUE(error.contains(archive)) << error.toStdString();
            for (const QString &part : c.mustContain)
                EXPECT_TRUE(error.contains(part)) << part.toStdString() << " not in: " << error.toStdString();
            // A refused name stops everything before a byte is written; a CRC error takes back the
            // entries extracted before it.
            EXPECT_EQ(tree(mBase), QStringList());
        }
        // The lookahead drops "base" and everything under "base/" from the list; a name such as
        // "x" or "basex" would remain and fail the comparison.
        EXPECT_EQ(tree(mOut).filter(QRegularExpression(QStringLiteral("^(?!base(/|$))"))), QStringList());
        EXPECT_EQ(QFileInfo::exists(mDir.filePath(QStringLiteral("x"))), false);
        // Seen from saida/base, both "../x" and "a/../../x" resolve to this path.
        EXPECT_EQ(QFileInfo::exists(mDir.filePath(QStringLiteral("saida/x"))), false);
    }
    // The loop empties only entrada and saida, so one look after it catches anything that any case
    // left beside them.
    EXPECT_EQ(tree(mDir.path()).filter(QRegularExpression(QStringLiteral("^(?!(entrada|saida)(/|$))"))),
              QStringList());
}

TEST_F(ZipTest, ExtractionReplacesFilesAndNeverWritesThroughLinks)
{
    const QString archive = mIn + QStringLiteral("/p.zip");
    makeZip(archive, {{"ListaPreco.xml", "novo"}, {"f.txt", "f"}});
    // Longer than the new content: writing "novo" over it without truncating would leave "novogo e
    // mais comprido".
    writeFile(mBase + QStringLiteral("/ListaPreco.xml"), "antigo e mais comprido");
    ZipExtractor::extract(archive, mBase);
    EXPECT_EQ(readFile(mBase + QStringLiteral("/ListaPreco.xml")), QByteArray("novo"));
    EXPECT_EQ(readFile(mBase + QStringLiteral("/f.txt")), QByteArray("f"));

    // Links already in the base folder are replaced, never written through.
    const QString outside = mDir.filePath(QStringLiteral("alvo"));
    // The content differs from the package's, so a write that followed a link would show here.
    writeFile(outside + QStringLiteral("/f.txt"), "fora");
    writeFile(outside + QStringLiteral("/ListaPreco.xml"), "fora");
    // QFile::link does not overwrite an existing name, so the extracted file has to go first.
    ASSERT_TRUE(QFile::remove(mBase + QStringLiteral("/ListaPreco.xml")));
    ASSERT_TRUE(
        QFile::link(outside + QStringLiteral("/ListaPreco.xml"), mBase + QStringLiteral("/ListaPreco.xml")));
    ASSERT_TRUE(QFile::remove(mBase + QStringLiteral("/f.txt")));
    ASSERT_TRUE(QFile::link(outside + QStringLiteral("/f.txt"), mBase + QStringLiteral("/f.txt")));
    ZipExtractor::extract(archive, mBase);
    EXPECT_EQ(readFile(outside + QStringLiteral("/f.txt")), QByteArray("fora"));
    // Together with the unchanged target, this shows that the link itself was replaced by a
    // regular file.
    EXPECT_FALSE(QFileInfo(mBase + QStringLiteral("/f.txt")).isSymLink());
    EXPECT_EQ(readFile(outside + QStringLiteral("/ListaPreco.xml")), QByteArray("fora"));
    EXPECT_FALSE(QFileInfo(mBase + QStringLiteral("/ListaPreco.xml")).isSymLink());
    EXPECT_EQ(readFile(mBase + QStringLiteral("/ListaPreco.xml")), QByteArray("novo"));

    // A folder where a file goes is refused, and nothing of the package stays.
    ASSERT_TRUE(QFile::remove(mBase + QStringLiteral("/ListaPreco.xml")));
    // With both files gone, the folder f.txt made next is the only thing in the base folder.
    // ListaPreco.xml comes before f.txt in the archive, so finding it afterwards would mean a
    // partial extraction was left behind.
    ASSERT_TRUE(QFile::remove(mBase + QStringLiteral("/f.txt")));
    ASSERT_TRUE(QDir().mkpath(mBase + QStringLiteral("/f.txt")));
    EXPECT_THROW(ZipExtractor::extract(archive, mBase), HostError);
    EXPECT_EQ(tree(mBase), QStringList{QStringLiteral("f.txt")});
}

// Archives that would fill the disk or take long to unpack stop before a byte is written.
TEST_F(ZipTest, LimitsStopBombsAndCrowdsBeforeWriting)
{
    // Distinct names with one byte each, so the total size stays small and only the number of
    // entries can be the cause of the refusal.
    QList<FixtureEntry> crowd;
    for (int i = 0; i < 20000; ++i)
        crowd.append({"f" + QByteArray::number(i), "x"});
    // The fill is a fixed formula, the same on every run. It repeats every 2008 bytes (8 x 251),
    // so it does compress, but it has to stay under the ratio limit for the cases below to test
    // the total alone.
    QByteArray random(600 * 1024, Qt::Uninitialized);
    for (qsizetype i = 0; i < random.size(); ++i)
        random[i] = char((i * 7919 + (i >> 3) * 104729) % 251);
    struct Case
    {
        const char *name;
        QList<FixtureEntry> entries;
        xpl::ZipLimits limits;
        QString mustContain; // empty: extracted
    };
    xpl::ZipLimits small;
    // One 600 KiB file (614400 bytes) fits in 1048576; two make 1228800. The limit is therefore
    // passed at the second entry, and the error must name b.bin.
    small.maxTotalBytes = 1024 * 1024;
    // Zeros deflate by roughly a thousand to one, far beyond the 200 times in the message. The
    // last case uses the same kind of content with all limits at 0, which turns them off, so it
    // must extract.
    const QList<Case> cases = {
        {"bomb by ratio",
         {{"ListaPreco.xml", QByteArray(8 * 1024 * 1024, '\0')}},
         {},
         QStringLiteral("200 vezes")},
        {"many entries", crowd, {}, QStringLiteral("20000 entradas")},
        {"total beyond the limit",
         {{"a.bin", random}, {"b.bin", random}},
         small,
         QStringLiteral("\"b.bin\"")},
        {"within every limit", {{"a.bin", random}}, small, {}},
        {"limits off", {{"ListaPreco.xml", QByteArray(3 * 1024 * 1024, '\0')}}, {0, 0, 0, 0}, {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QDir(mOut).removeRecursively();
        const QString archive = mIn + QStringLiteral("/ExpListaPr.zip");
        makeZip(archive, c.entries);
        QString error;
        try {
            ZipExtractor::extract(archive, mBase, c.limits);
        } catch (const HostError &e) {
            error = e.text();
        }
        if (c.mustContain.isEmpty()) {
            EXPECT_EQ(error, QString());
            EXPECT_EQ(tree(mBase).size(), c.entries.size());
        } else {
            EXPECT_TRUE(error.contains(c.mustContain)) << error.toStdString();
            // A limit is reported as a refusal of the package, not as damage.
            EXPECT_TRUE(error.contains(QStringLiteral("recusado"))) << error.toStdString();
            // Holds for a.bin too, which fits on its own: the limits are checked ahead of the
            // first write.
            EXPECT_EQ(tree(mBase), QStringList());
        }
    }
}

// What Python's zipfile sees in an archive: names, methods, contents (hex) and its own CRC test.
QJsonObject pythonView(const QString &archive)
{
    // The contents travel as hex because JSON cannot carry arbitrary bytes. testzip() returns None
    // when every CRC matches, which arrives as a JSON null.
    const QString script = QStringLiteral(
        "import json, sys, zipfile\n"
        "z = zipfile.ZipFile(sys.argv[1])\n"
        "print(json.dumps({'bad': z.testzip(), 'entries': [{'name': i.filename, 'deflate': "
        "i.compress_type == zipfile.ZIP_DEFLATED, 'data': z.read(i).hex()} for i in z.infolist()]}))\n");
    QProcess python;
    python.start(QStringLiteral("/usr/bin/python3"), {QStringLiteral("-c"), script, archive});
    // Also taken when Python cannot start or runs past 30 seconds. The text may then be empty, so
    // callers must test for the "error" key rather than its value.
    if (!python.waitForFinished(30000) || python.exitCode() != 0)
        return {{QStringLiteral("error"), QString::fromUtf8(python.readAllStandardError())}};
    return QJsonDocument::fromJson(python.readAllStandardOutput()).object();
}

TEST_F(ZipTest, WriterOutputIsReadByZipfileUnzipAndTheExtractor)
{
    const QByteArray xml = xmlBody();
    const QByteArray binary("\x00\x0d\x0a\x1a\x00", 5);
    writeFile(mIn + QStringLiteral("/ListaPreco.xml"), xml);
    writeFile(mIn + QStringLiteral("/b.bin"), binary);
    writeFile(mIn + QStringLiteral("/vazio.txt"), {});
    const QString archive = mOut + QStringLiteral("/ExpListaPr.zip");
    // Not a zip at all, so a writer that opened or extended the old file instead of replacing it
    // would fail here.
    writeFile(archive, "um pacote antigo, substituído por inteiro");

    // Each pair is the name inside the archive and the file to read. The second name differs from
    // its source and has a space and an accent, so it also checks how names are encoded.
    ZipWriter::create(archive, {{QStringLiteral("ListaPreco.xml"), mIn + QStringLiteral("/ListaPreco.xml")},
                                {QStringLiteral("b ç.bin"), mIn + QStringLiteral("/b.bin")},
                                {QStringLiteral("vazio.txt"), mIn + QStringLiteral("/vazio.txt")}});
    EXPECT_EQ(tree(mOut), QStringList{QStringLiteral("ExpListaPr.zip")}); // no temporary left

    const QJsonObject view = pythonView(archive);
    ASSERT_FALSE(view.contains(QStringLiteral("error")))
        << view.value(QStringLiteral("error")).toString().toStdString();
    // A missing key would give an undefined value, for which isNull() is false, so this also
    // proves that the script reported a result.
    EXPECT_TRUE(view.value(QStringLiteral("bad")).isNull());
    const QJsonArray entries = view.value(QStringLiteral("entries")).toArray();
    // Must stop the test on a mismatch, since the entries are indexed below, in the order they
    // were given to the writer.
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries[0][QStringLiteral("name")].toString(), QStringLiteral("ListaPreco.xml"));
    EXPECT_TRUE(entries[0][QStringLiteral("deflate")].toBool());
    EXPECT_EQ(entries[0][QStringLiteral("data")].toString().toLatin1(), xml.toHex());
    EXPECT_EQ(entries[1][QStringLiteral("name")].toString(), QStringLiteral("b ç.bin"));
    EXPECT_EQ(entries[1][QStringLiteral("data")].toString().toLatin1(), binary.toHex());
    EXPECT_EQ(entries[2][QStringLiteral("data")].toString(), QString());

    const QString unzip = QStandardPaths::findExecutable(QStringLiteral("unzip"));
    // The unzip check is skipped where the tool is not installed; the Python check above is always
    // required.
    if (!unzip.isEmpty()) {
        QProcess test;
        test.start(unzip, {QStringLiteral("-tqq"), archive});
        ASSERT_TRUE(test.waitForFinished(30000));
        EXPECT_EQ(test.exitCode(), 0) << test.readAllStandardOutput().toStdString();
    }

    ZipExtractor::extract(archive, mBase);
    EXPECT_EQ(readFile(mBase + QStringLiteral("/ListaPreco.xml")), xml);
    EXPECT_EQ(readFile(mBase + QStringLiteral("/b ç.bin")), binary);
    // readFile gives the same result for an empty file and a missing one, so existence is checked
    // instead.
    EXPECT_TRUE(QFileInfo(mBase + QStringLiteral("/vazio.txt")).isFile());
}

TEST_F(ZipTest, WriterRefusesBadInputAndKeepsThePreviousArchive)
{
    writeFile(mIn + QStringLiteral("/a.txt"), "a");
    const QString archive = mOut + QStringLiteral("/ExpListaPr.zip");
    // Plain text stands in for the earlier archive; the writer has no need to read it, and any
    // change to it shows in a byte comparison.
    writeFile(archive, "pacote anterior");
    const QString a = mIn + QStringLiteral("/a.txt");

    struct Case
    {
        const char *name;
        QString archive;
        // Name inside the archive, then the source file.
        QList<QPair<QString, QString>> entries;
        QString mustContain;
    };
    // Most of these share the earlier archive's path. "missing folder" writes elsewhere, but the
    // earlier archive is checked after it as well.
    const QList<Case> cases = {
        {"no entries", archive, {}, QStringLiteral("nenhum arquivo")},
        {"missing source",
         archive,
         {{QStringLiteral("a.txt"), mIn + QStringLiteral("/nao-existe.txt")}},
         QStringLiteral("nao-existe.txt")},
        {"source is a folder",
         archive,
         {{QStringLiteral("a.txt"), mIn}},
         QStringLiteral("não pode ser lido")},
        {"unsafe name", archive, {{QStringLiteral("../a.txt"), a}}, QStringLiteral("\"../a.txt\"")},
        {"absolute name", archive, {{QStringLiteral("/a.txt"), a}}, QStringLiteral("absoluto")},
        {"folder name", archive, {{QStringLiteral("pasta/"), a}}, QStringLiteral("\"pasta/\"")},
        {"repeated name",
         archive,
         {{QStringLiteral("a.txt"), a}, {QStringLiteral("./a.txt"), a}},
         QStringLiteral("duas vezes")},
        {"missing folder",
         mOut + QStringLiteral("/nao/existe.zip"),
         {{QStringLiteral("a.txt"), a}},
         QStringLiteral("não existe")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        try {
            ZipWriter::create(c.archive, c.entries);
            ADD_FAILURE() << "archive was written";
        } catch (const HostError &e) {
            EXPECT_TRUE(e.text().contains(c.mustContain)) << e.text().toStdString();
        }
        EXPECT_EQ(readFile(archive), QByteArray("pacote anterior"));
        // Catches a temporary file left by a failed write, and also a "nao" folder created for the
        // last case.
        EXPECT_EQ(tree(mOut), QStringList{QStringLiteral("ExpListaPr.zip")});
    }
}

} // namespace
