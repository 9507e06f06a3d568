/*
 * Checks how SettingsFile loads an INI file and hands out its values by "Section/Key". Most tests
 * write host.ini into a fresh temporary folder with write(), load it and compare the values; bad
 * input is expected to raise a HostError whose text points to the cause. Two tests touch state of
 * the whole process, an environment variable and the Qt message handler, and put it back in their
 * last line.
 */
#include "platform/core/hosterror.h"
#include "platform/core/settings.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <climits>
#include <gtest/gtest.h>

using namespace xpl;

namespace {

// Returns only after the QFile has gone out of scope, which flushes and closes it, so the caller
// can load the path at once. Each call replaces the same host.ini, so a test that loads twice
// reads only the latest text.
QString write(const QTemporaryDir &dir, const QByteArray &text)
{
    const QString path = dir.filePath(QStringLiteral("host.ini"));
    QFile file(path);
    file.open(QIODevice::WriteOnly);
    file.write(text);
    return path;
}

TEST(Settings, MissingFileIsNamed)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("nao-existe.ini"));
    try {
        SettingsFile::load(path);
        // FAIL() records the failure and returns from the test without throwing, so it cannot be
        // taken for the HostError expected below.
        FAIL() << "a missing file loaded";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(path)) << error.text().toStdString();
    }
}

TEST(Settings, RelativePathsFollowTheFileAndThePasswordMayComeFromTheEnvironment)
{
    QTemporaryDir dir;
    // The stored paths are relative, and the results must start with the folder of host.ini, not
    // the working directory of the test. The trailing slash of "templates/" is kept.
    const SettingsFile settings = SettingsFile::load(write(
        dir, "[Export]\nTemplateDirectory=templates/\n[Database]\nDriver=QSQLITE\nDatabase=empresa.db\n"));
    EXPECT_EQ(settings.pathValue(QStringLiteral("Export/TemplateDirectory")),
              dir.filePath(QStringLiteral("templates/")));
    EXPECT_EQ(settings.database().database, dir.filePath(QStringLiteral("empresa.db")));

    // The variable is set after the file was loaded, and after an earlier database() call. The new
    // password must still appear, so it has to be looked up on each call, not at load time.
    qputenv("XPL_DB_PASSWORD", "segredo");
    EXPECT_EQ(settings.database().password, QStringLiteral("segredo"));
    // The variable is still set here: a password written in the file wins over it.
    const SettingsFile own =
        SettingsFile::load(write(dir, "[Database]\nDriver=QPSQL\nPassword=do-arquivo\n"));
    EXPECT_EQ(own.database().password, QStringLiteral("do-arquivo"));
    // The environment belongs to the whole process; left set, the variable would supply a password
    // to later tests.
    qunsetenv("XPL_DB_PASSWORD");
}

// Values are read as written: nothing after '=' is a separator, a comment or an escape.
TEST(Settings, ValuesAreReadExactly)
{
    QTemporaryDir dir;
    // The text mixes LF and CRLF endings and puts blanks around '=' and the value. One outer pair
    // of quotes is taken off: Blanks keeps its inner spaces, and ""quoted"" becomes "quoted". A
    // lone quote has no partner and stays. For a key given twice the last value counts.
    const SettingsFile settings = SettingsFile::load(write(dir, "; a comment\n"
                                                                "# another\n"
                                                                "[Database]\r\n"
                                                                "Password=Compras,2026\r\n"
                                                                "User = semi;colon \n"
                                                                "Host=a=b#c\n"
                                                                "Database=C:\\dados\\empresa.db\n"
                                                                "[Quotes]\n"
                                                                "Inner=say \"hi\"\n"
                                                                "Blanks=\"  both ends  \"\n"
                                                                "Wrapped=\"\"quoted\"\"\n"
                                                                "Lone=\"\n"
                                                                "Empty=\n"
                                                                "[Dup]\nKey=first\n[Dup]\nKey=last\n"));
    const struct
    {
        const char *key;
        const char *value;
    } cases[] = {
        {"Database/Password", "Compras,2026"},
        {"Database/User", "semi;colon"},
        {"Database/Host", "a=b#c"},
        {"Database/Database", "C:\\dados\\empresa.db"},
        {"Quotes/Inner", "say \"hi\""},
        {"Quotes/Blanks", "  both ends  "},
        {"Quotes/Wrapped", "\"quoted\""},
        {"Quotes/Lone", "\""},
        {"Quotes/Empty", ""},
        {"Dup/Key", "last"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(settings.text(QLatin1String(c.key)).toStdString(), std::string(c.value)) << c.key;
    // An empty value still makes the key present.
    EXPECT_TRUE(settings.contains(QStringLiteral("Quotes/Empty")));
    EXPECT_FALSE(settings.contains(QStringLiteral("quotes/empty"))); // keys are case-sensitive
}

TEST(Settings, BadNumbersAndBadLinesNameTheKeyOrTheLine)
{
    QTemporaryDir dir;
    const SettingsFile settings =
        SettingsFile::load(write(dir, "[AppServer]\nPort=abc\nWide=70000\nGood= 8211 \n"));
    // Returns the error text, or a placeholder that matches none of the expected messages, so a
    // call that does not throw fails the check. The default of 1 is passed too: a bad value must
    // raise an error, not fall back to it.
    const auto failure = [&](const char *key, int low, int high) {
        try {
            settings.integer(QLatin1String(key), 1, low, high);
        } catch (const HostError &error) {
            return error.text();
        }
        return QStringLiteral("(no error)");
    };
    EXPECT_EQ(
        failure("AppServer/Port", INT_MIN, INT_MAX),
        QStringLiteral("Configuração inválida em %1: [AppServer] Port deve ser um número inteiro, não 'abc'.")
            .arg(settings.path()));
    // 70000 is a whole number but lies above 65535, so this message gives the limits, unlike the
    // one for 'abc'.
    EXPECT_TRUE(failure("AppServer/Wide", 1, 65535)
                    .contains(QStringLiteral("[AppServer] Wide deve ser um número de 1 a 65535")));
    EXPECT_EQ(settings.integer(QStringLiteral("AppServer/Good"), 1), 8211);
    EXPECT_EQ(settings.integer(QStringLiteral("AppServer/Missing"), 7), 7);

    try {
        // Lines are counted from 1 with the section header included: [AppServer] is 1, Host=x is 2
        // and the line without '=' is 3.
        SettingsFile::load(write(dir, "[AppServer]\nHost=x\nsem sinal de igual\n"));
        FAIL() << "a line that is no key loaded";
    } catch (const HostError &error) {
        EXPECT_TRUE(error.text().contains(QStringLiteral("linha 3"))) << error.text().toStdString();
    }
}

// A password in a file others may read is loaded, with a warning that names the mode.
TEST(Settings, APasswordOthersCanReadGivesAWarningNamingTheMode)
{
    // Static, because the handler must be a plain function pointer: a lambda that captured a local
    // list could not be converted to one.
    static QStringList warnings;
    const QtMessageHandler previous = qInstallMessageHandler(
        [](QtMsgType, const QMessageLogContext &, const QString &text) { warnings << text; });
    QTemporaryDir dir;
    // The octal mode follows from the flags: owner read and write give 6, group read 4, others
    // read 4, hence 0644. Group read alone is enough for a warning, and so is a password key
    // outside [Database].
    const struct
    {
        const char *text;
        QFile::Permissions mode;
        const char *warned; // the mode in the warning, or nothing
    } cases[] = {
        {"[Database]\nPassword=segredo\n",
         QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup | QFile::ReadOther, "0644"},
        {"[Packages]\nFtpPassword=segredo\n", QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup,
         "0640"},
        {"[Database]\nPassword=segredo\n", QFile::ReadOwner | QFile::WriteOwner, nullptr},
        {"[Database]\nUser=xpl\n", QFile::ReadOwner | QFile::ReadGroup | QFile::ReadOther, nullptr},
    };
    // The mode left by one row holds when write() reopens the file for the next. The row without
    // WriteOwner therefore stands last: an ordinary user could not write the file again after it.
    for (const auto &c : cases) {
        warnings.clear();
        const QString path = write(dir, c.text);
        ASSERT_TRUE(QFile::setPermissions(path, c.mode));
        SettingsFile::load(path);
        if (!c.warned) {
            EXPECT_TRUE(warnings.isEmpty()) << c.text;
            continue;
        }
        ASSERT_EQ(warnings.size(), 1) << c.text;
        EXPECT_TRUE(warnings.first().contains(path) &&
                    warnings.first().contains(QStringLiteral("(modo %1)").arg(QLatin1String(c.warned))))
            << warnings.first().toStdString();
        // The warning may name the file and mode, but must not copy the password into the log.
        EXPECT_FALSE(warnings.first().contains(QStringLiteral("segredo")));
    }
    qInstallMessageHandler(previous);
}

} // namespace
