#include "platform/core/settings.h"

#include "platform/core/hosterror.h"

#include <QDir>
#include <QFileInfo>
#include <QSettings>
#include <optional>

namespace xpl {

SettingsFile SettingsFile::load(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty())
        throw HostError(QStringLiteral("Nenhum arquivo de configuração foi informado."));
    if (!info.exists())
        throw HostError(QStringLiteral("Arquivo de configuração não encontrado: %1\n"
                                       "Verifique o caminho informado ou crie o arquivo.")
                            .arg(info.absoluteFilePath()));
    if (!info.isFile() || !info.isReadable())
        throw HostError(QStringLiteral("Arquivo de configuração sem permissão de leitura: %1")
                            .arg(info.absoluteFilePath()));
    SettingsFile file(info.absoluteFilePath());
    if (file.mSettings->status() != QSettings::NoError)
        throw HostError(
            QStringLiteral("Arquivo de configuração com formato inválido: %1").arg(info.absoluteFilePath()));
    return file;
}

QString SettingsFile::resolvePath(const QString &optionValue, const char *environmentVariable,
                                  const QString &fallback)
{
    if (!optionValue.isEmpty())
        return optionValue;
    const QString fromEnvironment = qEnvironmentVariable(environmentVariable);
    return fromEnvironment.isEmpty() ? fallback : fromEnvironment;
}

SettingsFile::SettingsFile(QString path)
    : mPath(std::move(path)), mSettings(std::make_unique<QSettings>(mPath, QSettings::IniFormat))
{
}

SettingsFile::SettingsFile(const SettingsFile &other) : SettingsFile(other.mPath) {}

SettingsFile &SettingsFile::operator=(const SettingsFile &other)
{
    if (this != &other) {
        mPath = other.mPath;
        mSettings = std::make_unique<QSettings>(mPath, QSettings::IniFormat);
    }
    return *this;
}

SettingsFile::~SettingsFile() = default;

QString SettingsFile::text(const QString &key, const QString &fallback) const
{
    return mSettings->value(key, fallback).toString();
}

int SettingsFile::integer(const QString &key, int fallback) const
{
    bool ok = false;
    const int value = mSettings->value(key).toInt(&ok);
    return ok ? value : fallback;
}

bool SettingsFile::contains(const QString &key) const
{
    return mSettings->contains(key);
}

QString SettingsFile::pathValue(const QString &key, const QString &fallback) const
{
    const QString value = text(key, fallback);
    if (value.isEmpty() || QDir::isAbsolutePath(value))
        return value;
    QString resolved = QFileInfo(mPath).absoluteDir().filePath(value);
    if (value.endsWith(QLatin1Char('/')) && !resolved.endsWith(QLatin1Char('/')))
        resolved += QLatin1Char('/');
    return resolved;
}

DatabaseSettings SettingsFile::database() const
{
    DatabaseSettings db;
    db.driver = text(QStringLiteral("Database/Driver"), db.driver);
    db.database = db.driver == QLatin1String("QSQLITE") ? pathValue(QStringLiteral("Database/Database"))
                                                        : text(QStringLiteral("Database/Database"));
    db.host = text(QStringLiteral("Database/Host"));
    db.port = integer(QStringLiteral("Database/Port"), 0);
    db.user = text(QStringLiteral("Database/User"));
    db.password = text(QStringLiteral("Database/Password"));
    if (db.password.isEmpty())
        db.password = qEnvironmentVariable("XPL_DB_PASSWORD");
    return db;
}

namespace {
std::optional<SettingsFile> &hostFile()
{
    static std::optional<SettingsFile> file;
    return file;
}
} // namespace

void HostSettings::load(const QString &path)
{
    hostFile() = SettingsFile::load(path);
}

bool HostSettings::isLoaded()
{
    return hostFile().has_value();
}

const SettingsFile &HostSettings::file()
{
    if (!hostFile())
        throw HostError(QStringLiteral("As configurações do sistema não foram carregadas."));
    return *hostFile();
}

} // namespace xpl
