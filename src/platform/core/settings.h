#pragma once

#include <QHash>
#include <QString>
#include <climits>

namespace xpl {

// Where a program finds its company database. The password comes from the settings or, when
// empty there, from the environment variable XPL_DB_PASSWORD; there is no built-in value.
struct DatabaseSettings
{
    QString driver = QStringLiteral("QSQLITE"); // QSQLITE or QPSQL
    QString database;                           // SQLite file, or PostgreSQL database name
    QString host;
    int port = 0;
    QString user;
    QString password;
    // A missing SQLite file is created only when this is set (xplmakedb and the test fixtures that
    // build a database); for everyone else it is an error that names the file.
    bool createMissing = false;
};

// The one settings reader: an INI file per program, read exactly. Lines are "[Group]",
// "Key=Value", blank, or comments starting with ';' or '#'. A value is everything after the first
// '=' with the blanks around it removed: ',', ';', '=', '#', quotes and backslashes are part of
// it. To keep blanks at its ends, write it in double quotes; the outer pair is removed and the
// text between them kept as written. Keys are case-sensitive; "Group/Key" names one (a key before
// any group is just "Key"); a key given twice takes its last value. A missing, unreadable or
// malformed file is a HostError that names the file (and the line). A file holding a password
// that other users may read is loaded with a warning on stderr naming its mode.
class SettingsFile
{
public:
    // Throws HostError when the file does not exist, cannot be read or is malformed.
    static SettingsFile load(const QString &path);
    // The same from text, for a file of that path (relative paths, messages).
    static SettingsFile parse(const QByteArray &text, const QString &path);

    // The file named by the option value when given, else by the environment variable, else the fallback.
    static QString resolvePath(const QString &optionValue, const char *environmentVariable,
                               const QString &fallback);

    const QString &path() const { return mPath; }
    QString text(const QString &key, const QString &fallback = {}) const;
    // The whole-number value of the key, the fallback when the key is absent or empty. HostError
    // naming the file and the key when the value is not a number or lies outside low..high.
    int integer(const QString &key, int fallback, int low = INT_MIN, int high = INT_MAX) const;
    bool contains(const QString &key) const;
    // A path value; a relative one is taken relative to the settings file's folder.
    QString pathValue(const QString &key, const QString &fallback = {}) const;

    DatabaseSettings database() const; // group [Database]

private:
    explicit SettingsFile(QString path) : mPath(std::move(path)) {}
    QString mPath;
    QHash<QString, QString> mValues;
};

// The host client's settings, read once at start and shared by the host and every module.
class HostSettings
{
public:
    static void load(const QString &path); // throws HostError
    static bool isLoaded();
    static const SettingsFile &file(); // throws HostError when nothing was loaded
};

} // namespace xpl
