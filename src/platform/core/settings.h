#pragma once

#include <QString>
#include <QVariant>
#include <memory>

class QSettings;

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
};

// The one settings reader: an INI file per program. A missing or unreadable file is a
// HostError that names the file; values are read by "Group/Key".
class SettingsFile
{
public:
    // Throws HostError when the file does not exist, cannot be read or is malformed.
    static SettingsFile load(const QString &path);

    // The file named by the option value when given, else by the environment variable, else the fallback.
    static QString resolvePath(const QString &optionValue, const char *environmentVariable,
                               const QString &fallback);

    SettingsFile(const SettingsFile &other);
    SettingsFile &operator=(const SettingsFile &other);
    ~SettingsFile();

    const QString &path() const { return mPath; }
    QString text(const QString &key, const QString &fallback = {}) const;
    int integer(const QString &key, int fallback) const;
    bool contains(const QString &key) const;
    // A path value; a relative one is taken relative to the settings file's folder.
    QString pathValue(const QString &key, const QString &fallback = {}) const;

    DatabaseSettings database() const; // group [Database]

private:
    explicit SettingsFile(QString path);
    QString mPath;
    std::unique_ptr<QSettings> mSettings;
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
