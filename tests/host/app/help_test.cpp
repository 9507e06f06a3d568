// Every program's --help is Portuguese, Qt's own lines included.
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>

#include <gtest/gtest.h>

namespace {

// Starts each installed program as a separate process and reads its standard output; help written
// to standard error would not be seen.
TEST(ProgramHelp, EveryProgramAnswersHelpInPortuguese)
{
    const char *programs[] = {"xplhost", "xplappserver", "xplmakedb", "xplexport"};
    // Fragments of Qt's English help. They are searched for anywhere in the output and in any
    // letter case, so "Usage" also finds "usage:".
    const char *english[] = {"Usage", "Options:", "Arguments:", "Displays", "help on", "commandline"};
    for (const char *program : programs) {
        QProcess process;
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        // Lets a program that creates a GUI application start on a machine without a display.
        environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        process.setProcessEnvironment(environment);
        process.start(QStringLiteral(XPL_BINARY_DIR "/bin/") + QString::fromLatin1(program),
                      {QStringLiteral("--help")});
        // A program that does not end within 30 seconds stops the test, as its output and exit
        // code would mean nothing.
        ASSERT_TRUE(process.waitForFinished(30000)) << program;
        const QString out = QString::fromUtf8(process.readAllStandardOutput());
        EXPECT_EQ(process.exitCode(), 0) << program;
        EXPECT_TRUE(out.contains(QStringLiteral("Uso:"))) << program << "\n" << out.toStdString();
        EXPECT_TRUE(out.contains(QString::fromUtf8("Opções:"))) << program << "\n" << out.toStdString();
        for (const char *word : english)
            EXPECT_FALSE(out.contains(QString::fromLatin1(word), Qt::CaseInsensitive))
                << program << " shows \"" << word << "\":\n"
                << out.toStdString();
    }
}

} // namespace
