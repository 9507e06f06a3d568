// The regional export on a recording screen, with the real application server, FTP server and
// database: one U400.dbf per region, branch copies, server errors, and no work folder left.

#include "engine/export/exportcommand.h"
#include "engine/messagetable.h"
#include "host/base/abort.h"
#include "host/base/dbgeral.h"
#include "platform/core/uiwait.h"
#include "platform/sql/databaselease.h"
#include "support/dbfread.h"
#include "support/enginefixture.h"
#include "support/files.h"
#include "support/packageserver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QJsonArray>
#include <QSqlQuery>
#include <QTest>
#include <QTimer>
#include <arpa/inet.h>
#include <map>
#include <memory>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace xpl;
using namespace xpl::test;

namespace {

QString msg(const char *key)
{
    return TMessages(exportaListaPrMessages()).Msg(QLatin1String(key));
}

// Rows each region should receive for December 2026, all buyers and lists, counted on the
// database directly.
std::map<QString, int> expectedRowsPerRegion()
{
    std::map<QString, int> rows;
    DatabaseLease lease{QString()}; // the host opens its connection per use
    QSqlQuery query(lease.database());
    query.exec(QStringLiteral(
        "SELECT R.CDREGIAO, COUNT(*) FROM COLETAPRECO C, PRELISTA P, PRELISTAREGIAO R "
        "WHERE C.NRSEQPRELIST = P.NRSEQPRELIST AND R.NRSEQPRELIST = P.NRSEQPRELIST AND P.CDFILIAL = '0001' "
        "AND COALESCE(R.DTINIVALREG, P.DTINIVALLIST) <= '2026-12-31' "
        "AND COALESCE(R.DTFINVALREG, P.DTFINVALLIST) >= '2026-12-01' GROUP BY R.CDREGIAO"));
    while (query.next())
        rows[query.value(0).toString()] = query.value(1).toInt();
    return rows;
}

// Packages the server has on record, of any user.
int recordedPackages()
{
    DatabaseLease lease{QString()}; // the host opens its connection per use
    QSqlQuery query(lease.database());
    if (!query.exec(QStringLiteral("SELECT COUNT(*) FROM PACOTE")) || !query.next())
        return -1;
    return query.value(0).toInt();
}

// The branches of a region, sorted.
QStringList branchesOf(const QString &region)
{
    DatabaseLease lease{QString()}; // the host opens its connection per use
    QSqlQuery query(lease.database());
    query.prepare(QStringLiteral("SELECT CDFILIAL FROM FILIAL WHERE CDREGIAO = ?"));
    query.addBindValue(region);
    query.exec();
    QStringList branches;
    while (query.next())
        branches << query.value(0).toString();
    branches.sort();
    return branches;
}

QString withCode(const char *key, const QString &code)
{
    return msg(key).replace(QStringLiteral("%s"), code);
}

QStringList subFolders(const QString &folder)
{
    return QDir(folder).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name);
}

// The demo world in regional mode with the package server's settings.
DemoWorld::Options regionalWorld(const QString &serverSettings)
{
    DemoWorld::Options options;
    options.idSisDos = QStringLiteral("3");
    options.extraServerSettings = serverSettings;
    return options;
}

// A loopback port that takes connections and never answers: an application server that hangs.
// Closing it resets the connections waiting on it.
class SilentPort
{
public:
    SilentPort()
    {
        mFd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof(address);
        if (::bind(mFd, reinterpret_cast<sockaddr *>(&address), sizeof(address)) == 0 &&
            ::listen(mFd, 8) == 0 && ::getsockname(mFd, reinterpret_cast<sockaddr *>(&address), &length) == 0)
            mPort = ntohs(address.sin_port);
    }
    ~SilentPort() { close(); }
    SilentPort(const SilentPort &) = delete;
    SilentPort &operator=(const SilentPort &) = delete;
    int port() const { return mPort; }
    void close()
    {
        if (mFd >= 0)
            ::close(mFd);
        mFd = -1;
    }

private:
    int mFd = -1;
    int mPort = -1;
};

} // namespace

class RegionalExportTest : public QObject
{
    Q_OBJECT

    // Fills the screen for December 2026 into the fixture's export folder and runs the export
    // command; a failure that is no abort is shown as the form's handler guard shows it.
    static void runExport(EngineFixture &fixture, RecordingScreen *s, bool branches,
                          const QString &pickedRegions = {})
    {
        s->folder = fixture.exportFolder();
        s->initialDate = QDate(2026, 12, 1);
        s->finalDate = QDate(2026, 12, 31);
        if (!pickedRegions.isEmpty()) {
            s->regionList = true;
            fixture.ctx.selection().stRegiao = pickedRegions;
        }
        s->copyToBranches = branches;
        // Yes to the confirmation; a reconnect question is answered No so a failing transfer ends.
        fixture.dialogs.answers = {ModalResult::Yes, ModalResult::No, ModalResult::No,
                                   ModalResult::No,  ModalResult::No, ModalResult::No};
        try {
            ExportCommand(fixture.ctx).rethrowFailure();
        } catch (const EAbort &) {
        } catch (const std::exception &error) {
            DialogService::instance().message(exceptionText(error), MessageType::Error, MessageButton::Ok, 0);
        }
        // Every way out of a region stops the wait animation and closes the rows.
        QCOMPARE(s->animationStops, s->animationStarts);
        QVERIFY(!fixture.ctx.outputTable().isOpen());
    }

private Q_SLOTS:
    void allRegionsGetTheirRowsAndARegionWithoutRowsGetsNothing()
    {
        PackageServer packages;
        EngineFixture fixture(regionalWorld(packages.settings));
        // A region folder of an earlier export for a region without rows now stays as it was.
        QVERIFY(writeFile(fixture.exportFolder() + QStringLiteral("/NTE/U400.dbf"), "antigo"));
        // A table of an earlier export is replaced.
        QVERIFY(writeFile(fixture.exportFolder() + QStringLiteral("/SUD/U400.dbf"), "antigo"));
        // A package folder a killed export left in the work folder goes at this export.
        QVERIFY(writeFile(fixture.folder() + QStringLiteral("/work/PKGSUD20261218093000123/ExpListaPr.zip"),
                          "pacote de uma exportação interrompida"));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, false);

        QCOMPARE(fixture.dialogs.texts.last(), msg("ExportaOk"));
        const std::map<QString, int> expected = expectedRowsPerRegion();
        QVERIFY(expected.size() >= 3);
        QVERIFY(!expected.count(QStringLiteral("NTE")));
        int total = 0;
        for (const auto &[region, rows] : expected) {
            const QJsonObject table =
                readDbf(fixture.exportFolder() + QLatin1Char('/') + region + QStringLiteral("/U400.dbf"));
            QCOMPARE(table.value(QStringLiteral("records")).toArray().size(), rows);
            QCOMPARE(table.value(QStringLiteral("fields")).toArray().size(), 28); // the template's structure
            total += rows;
        }
        // The rows counted are the rows of the region tables (no branch copies here).
        int written = 0;
        for (const WrittenTable &t : s->tables)
            written += t.rows;
        QCOMPARE(written, total);
        QCOMPARE(readFile(fixture.exportFolder() + QStringLiteral("/NTE/U400.dbf")), QByteArray("antigo"));
        QStringList regionFolders;
        for (const auto &entry : expected)
            regionFolders << entry.first;
        regionFolders << QStringLiteral("NTE");
        regionFolders.sort();
        QCOMPARE(subFolders(fixture.exportFolder()), regionFolders); // no branch folders
        // The template copy of the export command stays in the export folder itself.
        QVERIFY(QFileInfo::exists(fixture.exportFolder() + QStringLiteral("/U400.dbf")));

        // One row checked field by field: price 3 of list 1 in the south-east.
        const QJsonArray sud = readDbf(fixture.exportFolder() + QStringLiteral("/SUD/U400.dbf"))
                                   .value(QStringLiteral("records"))
                                   .toArray();
        bool found = false;
        for (const QJsonValue &value : sud) {
            const QJsonObject row = value.toObject();
            if (row.value(QStringLiteral("CODIGENE")).toString() != QLatin1String("00001001") ||
                row.value(QStringLiteral("VALRCOTA")).toDouble() != 40.3908)
                continue;
            found = true;
            QCOMPARE(row.value(QStringLiteral("VALRPRES")).toDouble(), 41.9443);
            QCOMPARE(row.value(QStringLiteral("CODICOMP")).toString(), QStringLiteral("MSOUZA"));
            QCOMPARE(row.value(QStringLiteral("DATAVALI")).toString(), QStringLiteral("2026-12-01"));
            QCOMPARE(row.value(QStringLiteral("DATAVALF")).toString(), QStringLiteral("2026-12-31"));
            QCOMPARE(row.value(QStringLiteral("DESCLIST")).toString(),
                     QStringLiteral("Mercearia Dezembro/2026"));
            // Fields outside the regional field map keep the template's empty values.
            QVERIFY(row.value(QStringLiteral("REGIONAL")).toString().isEmpty());
            QVERIFY(row.value(QStringLiteral("PRECUNIT")).isNull());
        }
        QVERIFY(found);
        // The region's own validity replaces the list's (list 1 starts on 05/12 in the south).
        const QJsonArray sul = readDbf(fixture.exportFolder() + QStringLiteral("/SUL/U400.dbf"))
                                   .value(QStringLiteral("records"))
                                   .toArray();
        bool regionalValidity = false;
        for (const QJsonValue &value : sul)
            regionalValidity |=
                value.toObject().value(QStringLiteral("DATAVALI")).toString() == QLatin1String("2026-12-05");
        QVERIFY(regionalValidity);

        QCOMPARE(entriesOf(fixture.folder() + QStringLiteral("/work")), QStringList());
        QCOMPARE(entriesOf(packages.packagesFolder()), QStringList());
        QCOMPARE(fixture.ctx.selection().stComprador, QStringLiteral("T"));
        for (const QString &text : fixture.dialogs.texts)
            QVERIFY(!text.contains(QStringLiteral("xplftp")));
    }

    void pickedRegionsWithBranchCopies()
    {
        PackageServer packages;
        EngineFixture fixture(regionalWorld(packages.settings));
        // An existing branch table is overwritten without a question.
        QVERIFY(writeFile(fixture.exportFolder() + QStringLiteral("/SUL/0011/U400.dbf"), "antigo"));
        // The export configuration file of an earlier direct export into a branch folder goes
        // with the table it described.
        QVERIFY(
            writeFile(fixture.exportFolder() + QStringLiteral("/SUL/0012/EXPORTA.CFG"), "[EXPORTACAO]\r\n"));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, true, QStringLiteral("'SUL','NTE'"));

        QCOMPARE(fixture.dialogs.texts.last(), msg("ExportaOk"));
        QCOMPARE(subFolders(fixture.exportFolder()), QStringList{QStringLiteral("SUL")});
        const QString regionTable = fixture.exportFolder() + QStringLiteral("/SUL/U400.dbf");
        const QByteArray bytes = readFile(regionTable);
        QCOMPARE(readDbf(regionTable).value(QStringLiteral("records")).toArray().size(),
                 expectedRowsPerRegion().at(QStringLiteral("SUL")));
        const QStringList branches{QStringLiteral("0011"), QStringLiteral("0012"), QStringLiteral("0013"),
                                   QStringLiteral("0014")};
        QCOMPARE(subFolders(fixture.exportFolder() + QStringLiteral("/SUL")), branches);
        QVERIFY(!QFileInfo::exists(fixture.exportFolder() + QStringLiteral("/SUL/0012/EXPORTA.CFG")));
        for (const QString &branch : branches)
            QCOMPARE(readFile(fixture.exportFolder() + QStringLiteral("/SUL/") + branch +
                              QStringLiteral("/U400.dbf")),
                     bytes);
        QCOMPARE(entriesOf(fixture.folder() + QStringLiteral("/work")), QStringList());
        QCOMPARE(entriesOf(packages.packagesFolder()), QStringList());
    }

    // While a region is fetched and written the next one's package is made ahead; the status line
    // still goes region by region, each followed by its own branches only, and the questions and
    // messages are those of an export without the lead.
    void statusTextsComeRegionByRegionWithTheirBranches()
    {
        PackageServer packages;
        EngineFixture fixture(regionalWorld(packages.settings));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, true);

        const std::map<QString, int> rows = expectedRowsPerRegion();
        QStringList regions;
        DatabaseLease lease{QString()}; // the host opens its connection per use
        QSqlQuery query(lease.database());
        query.exec(QStringLiteral("SELECT DISTINCT CDREGIAO FROM FILIAL WHERE CDREGIAO IS NOT NULL"));
        while (query.next())
            regions << query.value(0).toString();
        const auto regionOf = [&regions](const QString &text) {
            for (const QString &region : regions)
                if (text == withCode("Exp_Regiao", region))
                    return region;
            return QString();
        };
        QStringList texts = s->statusTexts;
        texts.removeAll(QString());
        texts.removeAll(msg("Exp_Preparando"));
        QStringList seen; // the regions in the order the status line named them
        qsizetype at = 0;
        while (at < texts.size()) {
            const QString region = regionOf(texts[at++]);
            QVERIFY2(!region.isEmpty(), qPrintable(texts[at - 1]));
            seen << region;
            QStringList branches; // what the status line showed until the next region
            while (at < texts.size() && regionOf(texts[at]).isEmpty())
                branches << texts[at++];
            QStringList expected;
            if (rows.count(region))
                for (const QString &branch : branchesOf(region))
                    expected << withCode("Exp_Filial", branch);
            branches.sort();
            QCOMPARE(branches, expected);
        }
        seen.sort();
        regions.sort();
        QCOMPARE(seen, regions); // every region once
        QCOMPARE(fixture.dialogs.texts.last(), msg("ExportaOk"));
        QCOMPARE(fixture.dialogs.texts.count(msg("ExportaOk")), 1);
        QCOMPARE(entriesOf(packages.packagesFolder()), QStringList());
        QCOMPARE(recordedPackages(), 0);
    }

    // A region the server refuses, after one it accepts: its package was asked for ahead, yet the
    // refusal is shown at its turn, after the first region's table is complete, and nothing of
    // either package stays on the server.
    void refusedNextRegionIsReportedAtItsTurn()
    {
        PackageServer packages;
        EngineFixture fixture(regionalWorld(packages.settings));
        fixture.exec(QStringLiteral("INSERT INTO REGIAO (CDREGIAO, NMREGIAO) VALUES ('Z-Z', 'Recusada')"));
        fixture.exec(
            QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDREGIAO) VALUES ('0098', 'X', 'Z-Z')"));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, false, QStringLiteral("'SUD','Z-Z'"));

        QStringList regionTexts;
        for (const QString &text : s->statusTexts)
            if (text == withCode("Exp_Regiao", QStringLiteral("SUD")) ||
                text == withCode("Exp_Regiao", QStringLiteral("Z-Z")))
                regionTexts << text;
        QCOMPARE(regionTexts, (QStringList{withCode("Exp_Regiao", QStringLiteral("SUD")),
                                           withCode("Exp_Regiao", QStringLiteral("Z-Z"))}));
        QVERIFY2(fixture.dialogs.texts.last().contains(QStringLiteral("\"Z-Z\" é inválido")),
                 qPrintable(fixture.dialogs.texts.last()));
        QCOMPARE(readDbf(fixture.exportFolder() + QStringLiteral("/SUD/U400.dbf"))
                     .value(QStringLiteral("records"))
                     .toArray()
                     .size(),
                 expectedRowsPerRegion().at(QStringLiteral("SUD")));
        QCOMPARE(subFolders(fixture.exportFolder()), QStringList{QStringLiteral("SUD")});
        QCOMPARE(entriesOf(fixture.folder() + QStringLiteral("/work")), QStringList());
        QCOMPARE(entriesOf(packages.packagesFolder()), QStringList());
        QCOMPARE(recordedPackages(), 0);
    }

    void noRegionWithRowsEndsWithNaoExporta()
    {
        PackageServer packages;
        EngineFixture fixture(regionalWorld(packages.settings));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, true, QStringLiteral("'NTE'"));
        QCOMPARE(fixture.dialogs.texts.last(), msg("NaoExporta"));
        QVERIFY(s->tables.empty());
        QCOMPARE(subFolders(fixture.exportFolder()), QStringList());
        QCOMPARE(entriesOf(fixture.folder() + QStringLiteral("/work")), QStringList());
        QCOMPARE(entriesOf(packages.packagesFolder()), QStringList());
    }

    // The server puts the package below FtpPath and the client asks for it there, whether or
    // not the setting ends with '/'.
    void packagePathWithOrWithoutTrailingSeparator_data()
    {
        QTest::addColumn<QString>("ftpPath");
        QTest::addColumn<QString>("packagesFolder"); // below the FTP server's root
        QTest::newRow("without /") << QStringLiteral("pacotes") << QStringLiteral("pacotes");
        QTest::newRow("with /") << QStringLiteral("pacotes/") << QStringLiteral("pacotes");
        QTest::newRow("two levels") << QStringLiteral("pacotes/regional")
                                    << QStringLiteral("pacotes/regional");
        QTest::newRow("empty") << QString() << QString();
    }

    void packagePathWithOrWithoutTrailingSeparator()
    {
        QFETCH(QString, ftpPath);
        QFETCH(QString, packagesFolder);
        PackageServer packages(
            QStringLiteral(
                "[Packages]\nFolder=%1\nFtpAddress=%2\nFtpLogin=xpl\nFtpPassword=xplftp\nFtpPath=") +
            ftpPath + QLatin1Char('\n'));
        EngineFixture fixture(regionalWorld(packages.settings));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, false, QStringLiteral("'SUD'"));
        QCOMPARE(fixture.dialogs.texts.last(), msg("ExportaOk"));
        QCOMPARE(fixture.dialogs.texts.count(msg("Download_Failure")), 0);
        QCOMPARE(readDbf(fixture.exportFolder() + QStringLiteral("/SUD/U400.dbf"))
                     .value(QStringLiteral("records"))
                     .toArray()
                     .size(),
                 expectedRowsPerRegion().at(QStringLiteral("SUD")));
        // The package was made where the client fetched it from, and removed afterwards.
        const QStringList left = entriesOf(packages.root.path() + QLatin1Char('/') + packagesFolder);
        for (const QString &entry : left)
            QVERIFY2(!entry.startsWith(QLatin1String("PKG")), qPrintable(entry));
    }

    void serverErrorsAreShownAndNothingIsLeft_data()
    {
        QTest::addColumn<QString>("packageSettings");
        QTest::addColumn<QString>("expectedText");
        // %1: packages folder, %2: FTP address.
        QTest::newRow("ERRO: no packages folder")
            << QStringLiteral("[Packages]\nFtpAddress=%2\nFtpLogin=xpl\nFtpPassword=xplftp\n")
            << QStringLiteral("A configuração [Packages] Folder não foi informada");
        QTest::newRow("ERRO_ZIP: no FTP password")
            << QStringLiteral("[Packages]\nFolder=%1\nFtpAddress=%2\nFtpLogin=xpl\nFtpPath=pacotes/\n")
            << msg("ERRO_ZIP") + QStringLiteral("A configuração [Packages] FtpPassword não foi informada");
    }

    void serverErrorsAreShownAndNothingIsLeft()
    {
        QFETCH(QString, packageSettings);
        QFETCH(QString, expectedText);
        PackageServer packages(packageSettings);
        EngineFixture fixture(regionalWorld(packages.settings));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, false, QStringLiteral("'SUD'"));
        QVERIFY(!fixture.dialogs.texts.isEmpty());
        QVERIFY2(fixture.dialogs.texts.last().startsWith(expectedText),
                 qPrintable(fixture.dialogs.texts.last()));
        QVERIFY(!s->waitPanelVisible);
        QCOMPARE(subFolders(fixture.exportFolder()), QStringList());
        QCOMPARE(entriesOf(fixture.folder() + QStringLiteral("/work")), QStringList());
        QCOMPARE(entriesOf(packages.packagesFolder()), QStringList());
    }

    void failedTransferAnsweredNoRemovesTheWorkFolder_data()
    {
        QTest::addColumn<QString>("regions");
        QTest::newRow("one region") << QStringLiteral("'SUD'");
        // The second region's package, made ahead while the first was fetched, is finished too.
        QTest::newRow("two regions") << QStringLiteral("'SUD','SUL'");
    }

    void failedTransferAnsweredNoRemovesTheWorkFolder()
    {
        QFETCH(QString, regions);
        PackageServer packages(QStringLiteral("default"),
                               {QStringLiteral("--refuse-logins"), QStringLiteral("1000")});
        EngineFixture fixture(regionalWorld(packages.settings));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, false, regions);
        // Only the package of the region whose transfer failed stays, until the server's clean-up.
        QCOMPARE(recordedPackages(), 1);
        QCOMPARE(entriesOf(packages.packagesFolder()).size(), 1);
        QCOMPARE(fixture.dialogs.texts.count(msg("Download_Failure")), 1);
        QVERIFY2(fixture.dialogs.texts.last().contains(QStringLiteral("ExpListaPr.zip")),
                 qPrintable(fixture.dialogs.texts.last()));
        QVERIFY(!s->waitPanelVisible);
        QCOMPARE(subFolders(fixture.exportFolder()), QStringList());
        QCOMPARE(entriesOf(fixture.folder() + QStringLiteral("/work")), QStringList());
        for (const QString &text : fixture.dialogs.texts)
            QVERIFY(!text.contains(QStringLiteral("xplftp")));
    }

    // The first region's transfer fails while the next region's package is being made ahead on a
    // server that hangs: the failure waits for that call with the window thread still taking its
    // events (here a timer's, which ends the hang), not frozen until the call's own limit.
    void failureWhileAPackageIsMadeAheadKeepsTheWindowThreadAlive()
    {
        PackageServer packages(QStringLiteral("default"),
                               {QStringLiteral("--refuse-logins"), QStringLiteral("1000")});
        EngineFixture fixture(regionalWorld(packages.settings));
        fixture.activate();
        SilentPort hung;
        QVERIFY(hung.port() > 0);
        TNetConnection &main = fixture.ctx.server();
        const auto pointAtServer = main.OnBeforeConnect;
        main.OnBeforeConnect = [&main, &hung, pointAtServer](TNetConnection &connection) {
            pointAtServer(connection);
            if (&connection != &main) { // the connection of the package made ahead
                connection.setPort(hung.port());
                connection.setConnectTimeoutSeconds(20);
            }
        };
        RecordingScreen *s = &fixture.screen;
        bool released = false;
        QTimer timer;
        connect(&timer, &QTimer::timeout, [&] {
            // Past the first region's failure and its clean-up, waiting for the helper.
            if (!released && fixture.dialogs.texts.contains(msg("Download_Failure")) &&
                s->animationStops == s->animationStarts && isWaitingWithoutInput()) {
                hung.close();
                released = true;
            }
        });
        timer.start(10);
        QElapsedTimer clock;
        clock.start();
        runExport(fixture, s, false, QStringLiteral("'SUD','SUL'"));
        timer.stop();
        QVERIFY2(released, "the window thread took no event while the helper's call ran");
        QVERIFY2(clock.elapsed() < 20000, qPrintable(QString::number(clock.elapsed())));
        QCOMPARE(fixture.dialogs.texts.count(msg("Download_Failure")), 1);
        QVERIFY(!s->waitPanelVisible);
        QCOMPARE(subFolders(fixture.exportFolder()), QStringList());
        QCOMPARE(entriesOf(fixture.folder() + QStringLiteral("/work")), QStringList());
    }

    void unsafeRegionCodeStopsBeforeTheServer()
    {
        PackageServer packages;
        EngineFixture fixture(regionalWorld(packages.settings));
        fixture.exec(QStringLiteral("INSERT INTO REGIAO (CDREGIAO, NMREGIAO) VALUES ('../', 'Fora')"));
        fixture.exec(
            QStringLiteral("INSERT INTO FILIAL (CDFILIAL, NMFILIAL, CDREGIAO) VALUES ('0099', 'X', '../')"));
        fixture.activate();
        RecordingScreen *s = &fixture.screen;
        runExport(fixture, s, false, QStringLiteral("'../'"));
        QVERIFY(fixture.dialogs.texts.last().contains(QStringLiteral("o código da região")));
        QCOMPARE(subFolders(fixture.exportFolder()), QStringList());
        QCOMPARE(
            subFolders(QFileInfo(fixture.exportFolder()).absolutePath()),
            (QStringList{QStringLiteral("export"), QStringLiteral("templates"), QStringLiteral("work")}));
        QCOMPARE(entriesOf(packages.packagesFolder()), QStringList());
    }
};

QTEST_GUILESS_MAIN(RegionalExportTest)
#include "regionalexport_test.moc"
