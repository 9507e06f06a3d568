// The regional package methods of the application server, called through a real connection on
// the demo database: the rows a package holds, its key and folder, the access string, errors.

#include "platform/dataset/clientdataset.h"
#include "platform/net/netconnection.h"
#include "platform/zip/zipextractor.h"
#include "support/appserverprocess.h"
#include "support/files.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <utime.h>

using namespace xpl;
using xpl::test::AppServerProcess;
using xpl::test::entriesOf;

namespace {

const QString kModule = QStringLiteral("Xpl04810.rdmExportaListaPr");

// One server on the demo database for the whole suite; packages go below mRoot/pacotes.
class PackageServerTest : public ::testing::Test
{
protected:
    // GoogleTest runs this once for each suite that inherits it, so PackageServerTest and
    // PackageRowsTest each get a new folder, database and server through the same static members.
    // The database has to exist before the server starts on it.
    static void SetUpTestSuite()
    {
        sRoot = std::make_unique<QTemporaryDir>();
        AppServerProcess::createDemoDatabase(sRoot->filePath(QStringLiteral("empresa.db")));
        AppServerProcess::Options options;
        options.databasePath = sRoot->filePath(QStringLiteral("empresa.db"));
        // Folder and FtpPath together give the place packagesFolder() returns, ftp/pacotes, so
        // they have to change together. The password holds = and #, which checks that it comes
        // through the settings file whole and reaches the access string unchanged.
        options.extraSettings =
            QStringLiteral("[Packages]\nFolder=%1\nFtpAddress=127.0.0.1:2121\nFtpLogin=loja\n"
                           "FtpPassword=p=w#1\nFtpPath=pacotes/\n")
                .arg(sRoot->filePath(QStringLiteral("ftp")));
        sServer = std::make_unique<AppServerProcess>(options);
        sServer->start();
    }
    static void TearDownTestSuite()
    {
        // The server goes first, because its database and packages lie in the folder that the
        // second reset deletes.
        sServer.reset();
        sRoot.reset();
    }

    // Each test has its own fixture object and so a new connection, while the server and its
    // folder carry over. A test therefore has to remove the packages it makes.
    void SetUp() override { sServer->attach(mConnection); }

    static QString packagesFolder() { return sRoot->filePath(QStringLiteral("ftp/pacotes")); }

    // PreparaExporListPrGR for one region in December 2026 from the central branch 0001.
    QString prepare(const QString &region, QString buyers = QStringLiteral("T"), QString lists = {},
                    QDate initial = QDate(2026, 12, 1), QDate final = QDate(2026, 12, 31),
                    const QString &central = QStringLiteral("0001"))
    {
        // The call takes the buyer selection in two by-reference arguments, so each gets a string
        // of its own. Whatever the call writes to them stays in here, as buyers and lists are
        // copies too.
        QString buyers2 = buyers;
        const ServerReply reply =
            mConnection.call(QStringLiteral("PreparaExporListPrGR"),
                             {ServerArg::value(region), ServerArg::value(central), ServerArg::date(initial),
                              ServerArg::date(final), ServerArg::value(QStringLiteral("3")),
                              ServerArg::ref(buyers), ServerArg::ref(buyers2), ServerArg::ref(lists)});
        // A refused selection still counts as a successful call: its text starts with ERRO while
        // ok stays true. Callers therefore have to look at the text.
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        return reply.text();
    }

    QString compact(QString &package)
    {
        const ServerReply reply =
            mConnection.call(QStringLiteral("CompactaExpListaPr"), {ServerArg::ref(package)});
        EXPECT_TRUE(reply.ok) << reply.error.toStdString();
        return reply.text();
    }

    // Returns the whole reply and expects nothing itself, because here, unlike in prepare and
    // compact, a refusal shows in ok: ForeignPackageNamesAreRefused needs it false, the other
    // callers need it true.
    ServerReply finish(QString &package)
    {
        return mConnection.call(QStringLiteral("FinalizaExpListaPr"), {ServerArg::ref(package)});
    }

    // Prepares, compacts, unpacks the archive as a branch would and loads its rows; finishes.
    void loadPackage(ClientDataSet &rows, const QString &region, const QString &buyers, const QString &lists,
                     QDate initial, QDate final)
    {
        // An ASSERT_ that fails leaves only this function, and the calling test goes on with
        // whatever rows holds. The test is already marked as failed by then, so a case that
        // expects 0 rows cannot pass by accident.
        QString package = prepare(region, buyers, lists, initial, final);
        ASSERT_FALSE(package.startsWith(QStringLiteral("ERRO"))) << package.toStdString();
        ASSERT_FALSE(compact(package).startsWith(QStringLiteral("ERRO_ZIP")));
        const QString archive =
            packagesFolder() + QLatin1Char('/') + package + QStringLiteral("/ExpListaPr.zip");
        ASSERT_TRUE(QFileInfo::exists(archive));
        QTemporaryDir unpacked;
        ZipExtractor::extract(archive, unpacked.path());
        EXPECT_EQ(entriesOf(unpacked.path()), QStringList{QStringLiteral("ListaPreco.xml")});
        rows.loadFromFile(unpacked.filePath(QStringLiteral("ListaPreco.xml")));
        EXPECT_TRUE(finish(package).ok);
    }

    static std::unique_ptr<QTemporaryDir> sRoot;
    static std::unique_ptr<AppServerProcess> sServer;
    TNetConnection mConnection{kModule};
};

std::unique_ptr<QTemporaryDir> PackageServerTest::sRoot;
std::unique_ptr<AppServerProcess> PackageServerTest::sServer;

struct RowsCase
{
    // Becomes the last part of the test's name, so it has to be unique in the list below and made
    // of letters, digits or underscores.
    const char *name;
    const char *region;
    // T stands for all buyers; a selection is names in single quotes with commas between them.
    // Empty selects nobody and gives 0 rows.
    const char *buyers;
    // Here empty gives the same rows as T, unlike in buyers; a selection is quoted list numbers
    // such as '1','8'.
    const char *lists;
    QDate initial;
    QDate final;
    int rows;
};

class PackageRowsTest : public PackageServerTest, public ::testing::WithParamInterface<RowsCase>
{
};

// Counts from the demo data: in the south-east lists 1 (MSOUZA, 34 prices), 2 (JARAUJO, 22),
// 8 (LFERREIRA, 12) and 9 (PGONCALVES, 16) are valid in December 2026; list 1 starts on 05/12 in
// the south, where lists 3 (18) and 10 (10) are valid too; nothing is valid in the north.
TEST_P(PackageRowsTest, HoldsTheRegionsRows)
{
    const RowsCase &c = GetParam();
    ClientDataSet rows(QStringLiteral("rows"));
    loadPackage(rows, QLatin1String(c.region), QString::fromUtf8(c.buyers), QString::fromUtf8(c.lists),
                c.initial, c.final);
    EXPECT_EQ(rows.recordCount(), c.rows);
}

// AllBuyersAllLists is 34 + 22 + 12 + 16 = 84, TwoBuyers 34 + 22 = 56, PickedLists 34 + 12 = 46.
// RegionValidityCounts stops at 04/12, one day before list 1 starts in the south, which leaves 18
// + 10 = 28. A change to the demo data moves these numbers.
INSTANTIATE_TEST_SUITE_P(
    Selections, PackageRowsTest,
    ::testing::Values(
        RowsCase{"AllBuyersAllLists", "SUD", "T", "", QDate(2026, 12, 1), QDate(2026, 12, 31), 84},
        RowsCase{"OneBuyer", "SUD", "'MSOUZA'", "", QDate(2026, 12, 1), QDate(2026, 12, 31), 34},
        RowsCase{"TwoBuyers", "SUD", "'MSOUZA','JARAUJO'", "", QDate(2026, 12, 1), QDate(2026, 12, 31), 56},
        RowsCase{"PickedLists", "SUD", "T", "'1','8'", QDate(2026, 12, 1), QDate(2026, 12, 31), 46},
        RowsCase{"ListsMarkedAll", "SUD", "T", "T", QDate(2026, 12, 1), QDate(2026, 12, 31), 84},
        RowsCase{"RegionValidityCounts", "SUL", "T", "", QDate(2026, 12, 1), QDate(2026, 12, 4), 28},
        RowsCase{"RegionWithoutLists", "NTE", "T", "", QDate(2026, 12, 1), QDate(2026, 12, 31), 0},
        RowsCase{"NoBuyerPicked", "SUD", "", "", QDate(2026, 12, 1), QDate(2026, 12, 31), 0}),
    [](const auto &info) { return std::string(info.param.name); });

TEST_F(PackageServerTest, PacketCarriesTheTenFieldsWithTheirKinds)
{
    ClientDataSet rows(QStringLiteral("rows"));
    loadPackage(rows, QStringLiteral("SUD"), QStringLiteral("'MSOUZA'"), QStringLiteral("'1'"),
                QDate(2026, 12, 1), QDate(2026, 12, 31));
    QStringList names;
    for (const FieldDef &def : rows.fieldDefs())
        names << def.name;
    // Joined into one string, the names are checked for their order as well, which the two lookups
    // by position below rely on: 3 is VALRCOTA and 4 is VALRPRES.
    EXPECT_EQ(
        names.join(QLatin1Char(',')),
        QStringLiteral("CODICOMP,CODIGENE,CODIMARC,VALRCOTA,VALRPRES,DATAVALI,DATAVALF,PESSOAFJ,CGCFORNE,"
                       "DESCLIST"));
    EXPECT_EQ(rows.fieldDefs()[3].type, FieldType::Float);
    EXPECT_EQ(rows.fieldDefs()[4].type, FieldType::Float);
    // Without this flag the test would pass when no row matches, since the expectations inside the
    // loop would not run.
    bool found = false;
    for (rows.first(); !rows.eof(); rows.next()) {
        if (rows.fieldAsString(QStringLiteral("CGCFORNE")) != QLatin1String("89012345000179") ||
            rows.fieldAsString(QStringLiteral("CODIGENE")) != QLatin1String("00001001"))
            continue;
        found = true;
        EXPECT_EQ(rows.fieldAsString(QStringLiteral("CODICOMP")), QStringLiteral("MSOUZA"));
        EXPECT_EQ(rows.fieldAsString(QStringLiteral("CODIMARC")), QStringLiteral("M56011"));
        EXPECT_DOUBLE_EQ(rows.fieldAsFloat(QStringLiteral("VALRCOTA")), 40.3908);
        EXPECT_DOUBLE_EQ(rows.fieldAsFloat(QStringLiteral("VALRPRES")), 41.9443);
        EXPECT_EQ(rows.fieldAsString(QStringLiteral("DATAVALI")), QStringLiteral("01/12/2026"));
        EXPECT_EQ(rows.fieldAsString(QStringLiteral("DATAVALF")), QStringLiteral("31/12/2026"));
        EXPECT_EQ(rows.fieldAsString(QStringLiteral("PESSOAFJ")), QStringLiteral("J"));
        EXPECT_EQ(rows.fieldAsString(QStringLiteral("DESCLIST")), QStringLiteral("Mercearia Dezembro/2026"));
    }
    EXPECT_TRUE(found);
}

TEST_F(PackageServerTest, KeyFolderAccessStringAndCleanUp)
{
    QString package = prepare(QStringLiteral("SUD"));
    // The key is the last 23 characters of the reply and also the folder's name.
    // PKGSUD26121800000099999 has this form: PKG, the region's three letters and 17 digits.
    static const QRegularExpression keyForm(QStringLiteral("^[A-Za-z0-9]{23}$"));
    EXPECT_TRUE(keyForm.match(package.right(23)).hasMatch()) << package.toStdString();
    const QString folder = packagesFolder() + QLatin1Char('/') + package.right(23);
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("ListaPreco.xml")});
    QString second = prepare(QStringLiteral("SUD"));
    EXPECT_NE(second.right(23), package.right(23)) << "two packages, two keys";
    EXPECT_TRUE(finish(second).ok);

    const QString access = compact(package);
    EXPECT_EQ(access, QStringLiteral("Address=127.0.0.1:2121&Login=loja&Password=p=w#1&Path=pacotes/"));
    // The archive has taken the place of ListaPreco.xml, so the repeated call below has no rows
    // left to pack and has to answer from what is there.
    EXPECT_EQ(entriesOf(folder), QStringList{QStringLiteral("ExpListaPr.zip")});
    EXPECT_EQ(compact(package), access) << "a repeated call answers from the archive";
    const ServerReply finished = finish(package);
    EXPECT_TRUE(finished.ok) << finished.error.toStdString();
    EXPECT_EQ(finished.kind, QStringLiteral("none"));
    EXPECT_FALSE(QFileInfo::exists(folder));
    EXPECT_TRUE(finish(package).ok) << "finishing a finished package is harmless";
    // Holds only when the second package was finished too and the tests that ran before on this
    // server cleaned up after themselves.
    EXPECT_EQ(entriesOf(packagesFolder()), QStringList());
}

TEST_F(PackageServerTest, BadInputIsAnsweredWithErroAndLeavesNoPackage)
{
    const QStringList before = entriesOf(packagesFolder());
    // The region cases are a path step, a slash among letters, and nothing. MSOUZA lacks the
    // quotes of a buyer selection, and 'x' has them but is no number. reason is a piece of the
    // reply that tells which check refused.
    const struct
    {
        QString region;
        QString buyers;
        QString lists;
        QString reason;
    } cases[] = {
        {QStringLiteral("../"), QStringLiteral("T"), {}, QStringLiteral("código de região")},
        {QStringLiteral("SU/"), QStringLiteral("T"), {}, QStringLiteral("código de região")},
        {QString(), QStringLiteral("T"), {}, QStringLiteral("código de região")},
        {QStringLiteral("SUD"), QStringLiteral("MSOUZA"), {}, QStringLiteral("compradores")},
        {QStringLiteral("SUD"), QStringLiteral("T"), QStringLiteral("'x'"),
         QStringLiteral("número de lista")},
    };
    for (const auto &c : cases) {
        const QString reply = prepare(c.region, c.buyers, c.lists);
        EXPECT_TRUE(reply.startsWith(QStringLiteral("ERRO"))) << reply.toStdString();
        EXPECT_TRUE(reply.contains(c.reason)) << reply.toStdString();
    }
    EXPECT_EQ(entriesOf(packagesFolder()), before);
}

TEST_F(PackageServerTest, AbandonedPackagesGoAwayOnTheNextPrepare)
{
    // Left by clients that never finished: one two days old, one fresh, and a folder that is
    // not a package at all.
    const QString old = packagesFolder() + QStringLiteral("/PKGSUL26121500000000001");
    const QString fresh = packagesFolder() + QStringLiteral("/PKGSUL26121800000000002");
    const QString other = packagesFolder() + QStringLiteral("/outra-pasta");
    for (const QString &folder : {old, fresh, other})
        ASSERT_TRUE(xpl::test::writeFile(folder + QStringLiteral("/ExpListaPr.zip"), "z"));
    // The age is set after the files are written, because creating a file in a folder renews the
    // folder's own modification time. Two days are 2 * 24 * 60 * 60 = 172800 seconds.
    const time_t twoDaysAgo = static_cast<time_t>(QDateTime::currentSecsSinceEpoch() - 2 * 24 * 60 * 60);
    const utimbuf times{twoDaysAgo, twoDaysAgo};
    // other is made as old as old, so only its name can keep it; fresh has the form of a key and
    // is kept by its age.
    for (const QString &folder : {old, other})
        ASSERT_EQ(::utime(QFile::encodeName(folder).constData(), &times), 0);
    QString package = prepare(QStringLiteral("SUD"));
    EXPECT_FALSE(QFileInfo::exists(old));
    EXPECT_TRUE(QFileInfo::exists(fresh));
    EXPECT_TRUE(QFileInfo::exists(other));
    EXPECT_TRUE(finish(package).ok);
    // The call to prepare left these two in place, and KeyFolderAccessStringAndCleanUp needs an
    // empty folder whatever the order of the tests.
    QDir(fresh).removeRecursively();
    QDir(other).removeRecursively();
}

TEST_F(PackageServerTest, ForeignPackageNamesAreRefused)
{
    ASSERT_TRUE(xpl::test::writeFile(sRoot->filePath(QStringLiteral("outside/keep.txt")), "keep"));
    // Seen from ftp/pacotes, the first name leads to the existing outside/keep.txt. The second is
    // exactly 23 characters long, as a key is, so a check of length alone would let it through;
    // PKG and the empty name are too short.
    const QString names[] = {QStringLiteral("../../outside/keep.txt"),
                             QStringLiteral("/../../../../../outside"), QStringLiteral("PKG"), QString()};
    for (const QString &name : names) {
        QString package = name;
        EXPECT_TRUE(compact(package).startsWith(QStringLiteral("ERRO_ZIP"))) << name.toStdString();
        package = name;
        EXPECT_FALSE(finish(package).ok) << name.toStdString();
    }
    EXPECT_EQ(xpl::test::readFile(sRoot->filePath(QStringLiteral("outside/keep.txt"))), QByteArray("keep"));
    // A well-formed key that names no package: nothing to pack.
    QString unknown = QStringLiteral("PKGSUD26121800000099999");
    EXPECT_TRUE(compact(unknown).startsWith(QStringLiteral("ERRO_ZIP")));
}

} // namespace
