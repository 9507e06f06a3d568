// xplexport in regional mode (IDSISDOS "3"): a real application server preparing the packages, a
// real FTP server serving them, the branch copies, and the answers to the download question.
#include "clienvironment.h"
#include "engine/export/destinationlock.h"
#include "support/dbfread.h"
#include "support/packageserver.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <gtest/gtest.h>
#include <memory>

using namespace xpl::test;

namespace {

std::string describe(const CliRun &run)
{
    return "exit " + std::to_string(run.exitCode) + "\nstdout:\n" + run.out.toStdString() + "\nstderr:\n" +
           run.err.toStdString();
}

QStringList december(const QString &folder)
{
    return {QStringLiteral("--diretorio"),    folder,
            QStringLiteral("--data-inicial"), QStringLiteral("01/12/2026"),
            QStringLiteral("--data-final"),   QStringLiteral("31/12/2026"),
            QStringLiteral("--sim")};
}

} // namespace

TEST(CliRegional, RegionTablesAndBranchCopiesAreListed)
{
    PackageServer packages;
    CliEnvironment::Options options;
    options.idSisDos = QStringLiteral("3");
    options.extraServerSettings = packages.settings;
    CliEnvironment env(options);
    // What the south region gets for December 2026, counted on the database.
    const int rows =
        env.query(QStringLiteral("SELECT COUNT(*) FROM COLETAPRECO C, PRELISTA P, PRELISTAREGIAO R "
                                 "WHERE C.NRSEQPRELIST = P.NRSEQPRELIST AND R.NRSEQPRELIST = P.NRSEQPRELIST "
                                 "AND P.CDFILIAL = '0001' AND R.CDREGIAO = 'SUL' "
                                 "AND COALESCE(R.DTINIVALREG, P.DTINIVALLIST) <= '2026-12-31' "
                                 "AND COALESCE(R.DTFINVALREG, P.DTFINVALLIST) >= '2026-12-01'"))
            .toInt();
    ASSERT_GT(rows, 0);

    const QString folder = env.newExportFolder(QStringLiteral("regional"));
    const CliRun run =
        env.run(december(folder) + QStringList{QStringLiteral("--regioes"), QStringLiteral("SUL"),
                                               QStringLiteral("--copiar-filiais")});
    ASSERT_EQ(run.exitCode, 0) << describe(run);

    const QStringList tables{QStringLiteral("/SUL/U400.dbf"), QStringLiteral("/SUL/0011/U400.dbf"),
                             QStringLiteral("/SUL/0012/U400.dbf"), QStringLiteral("/SUL/0013/U400.dbf"),
                             QStringLiteral("/SUL/0014/U400.dbf")};
    for (const QString &table : tables) {
        EXPECT_EQ(readDbf(folder + table).value(QStringLiteral("records")).toArray().size(), rows)
            << table.toStdString();
        EXPECT_TRUE(run.out.contains(QStringLiteral("%1%2: %3 linha(s)\n").arg(folder, table).arg(rows)))
            << describe(run);
    }
    EXPECT_TRUE(run.out.contains(QStringLiteral("Exportando Lista de Preços para a Região SUL...\n")));
    EXPECT_TRUE(run.out.contains(QStringLiteral("Copiando Lista de Preços para a Filial 0014...\n")));
    EXPECT_TRUE(run.out.endsWith(QStringLiteral("A exportação  foi realizada com sucesso.\n")));
    QFile config(folder + QStringLiteral("/EXPORTA.CFG"));
    ASSERT_TRUE(config.open(QIODevice::ReadOnly));
    EXPECT_TRUE(config.readAll().contains("SISTEMA=3\r\n"));
    // The FTP password travels in the server's reply; it is never shown.
    EXPECT_FALSE(run.out.contains(QStringLiteral("xplftp")));
    EXPECT_FALSE(run.err.contains(QStringLiteral("xplftp")));
}

TEST(CliRegional, DownloadQuestionIsAnsweredByTheAttemptSeries)
{
    // Packages are prepared, but the FTP server they name does not answer.
    QTemporaryDir root;
    ASSERT_TRUE(QDir(root.path()).mkpath(QStringLiteral("pacotes")));
    CliEnvironment::Options options;
    options.idSisDos = QStringLiteral("3");
    options.extraServerSettings =
        QStringLiteral("[Packages]\nFolder=%1\nFtpAddress=127.0.0.1:%2\nFtpLogin=xpl\nFtpPassword=xplftp\n"
                       "FtpPath=pacotes/\n")
            .arg(root.path())
            .arg(closedPort());
    CliEnvironment env(options);

    const QString question =
        QStringLiteral("Ocorreu uma falha na conexão FTP com o servidor.\nDeseja reconectar?");
    struct Case
    {
        QStringList extra;
        int yes; // series retried before giving up
    };
    const Case cases[] = {{{}, 0}, {{QStringLiteral("--tentativas"), QStringLiteral("3")}, 2}};
    for (const Case &c : cases) {
        const QString folder = env.newExportFolder(QStringLiteral("noftp"));
        const CliRun run = env.run(december(folder) +
                                   QStringList{QStringLiteral("--regioes"), QStringLiteral("SUL")} + c.extra);
        ASSERT_EQ(run.exitCode, 4) << describe(run);
        EXPECT_EQ(run.err.count(question + QStringLiteral(" Sim (--tentativas)\n")), c.yes) << describe(run);
        EXPECT_EQ(run.err.count(question + QStringLiteral(" Não (--tentativas esgotadas)\n")), 1)
            << describe(run);
        EXPECT_FALSE(QFileInfo::exists(folder + QStringLiteral("/SUL/U400.dbf")));
        // Each failed attempt's reason is in the log (standard error), the last one in the end text.
        EXPECT_EQ(run.err.count(QStringLiteral("download attempt")), 7 * (c.yes + 1)) << describe(run);
        EXPECT_TRUE(run.err.contains(QStringLiteral("Última falha da transferência: "))) << describe(run);
        EXPECT_FALSE(run.err.contains(QStringLiteral("xplftp")));
    }
}

// The whole regional road over FTPS: the server's [Packages] FtpTls puts Security=TLS in the access
// string, the client verifies the FTP server's certificate named in its settings.
TEST(CliRegional, PackagesTravelOverTlsWhenTheServerSaysSo)
{
    QTemporaryDir certFolder;
    const QString cert = certFolder.filePath(QStringLiteral("ftp-cert.pem"));
    PackageServer packages(QStringLiteral("default"), {QStringLiteral("--tls"), cert});
    CliEnvironment::Options options;
    options.idSisDos = QStringLiteral("3");
    options.extraServerSettings = packages.settings + QStringLiteral("FtpTls=1\n");
    CliEnvironment env(options);
    env.writeSettings(QStringLiteral("host.ini"), env.server().port(),
                      QStringLiteral("FtpCaFile=%1\n").arg(cert));
    const QString folder = env.newExportFolder(QStringLiteral("tls"));
    const CliRun run =
        env.run(december(folder) + QStringList{QStringLiteral("--regioes"), QStringLiteral("SUL")});
    ASSERT_EQ(run.exitCode, 0) << describe(run);
    EXPECT_GT(
        readDbf(folder + QStringLiteral("/SUL/U400.dbf")).value(QStringLiteral("records")).toArray().size(),
        0);
    EXPECT_FALSE(run.err.contains(QStringLiteral("download attempt"))) << describe(run);
}

// A region's folder that is another export's destination (another export holds its lock) is not
// written into: the regional export ends there with the lock's message, and no EXPORTA.CFG says
// that the export folder was exported.
TEST(CliRegional, ARegionFolderLockedByAnotherExportIsNotWritten)
{
    PackageServer packages;
    CliEnvironment::Options options;
    options.idSisDos = QStringLiteral("3");
    options.extraServerSettings = packages.settings;
    CliEnvironment env(options);
    const QString folder = env.newExportFolder(QStringLiteral("regional-locked"));
    const QString region = folder + QStringLiteral("/SUL");
    ASSERT_TRUE(QDir().mkpath(region));
    QFile mine(region + QStringLiteral("/U400.dbf"));
    ASSERT_TRUE(mine.open(QIODevice::WriteOnly));
    mine.write("the other export's table");
    mine.close();

    const xpl::DestinationLock held(region);
    const CliRun run =
        env.run(december(folder) + QStringList{QStringLiteral("--regioes"), QStringLiteral("SUL")});
    EXPECT_EQ(run.exitCode, 4) << describe(run);
    EXPECT_TRUE(
        run.err.contains(QStringLiteral("Outra exportação está gravando no diretório %1").arg(region)))
        << describe(run);
    QFile after(region + QStringLiteral("/U400.dbf"));
    ASSERT_TRUE(after.open(QIODevice::ReadOnly));
    EXPECT_EQ(after.readAll(), QByteArray("the other export's table"));
    EXPECT_FALSE(QFile::exists(folder + QStringLiteral("/EXPORTA.CFG")));
}
