/*
 * Reads INI files into a flat map from "Group/Key" to text and answers typed questions about it.
 * load() checks and reads the file, hands the bytes to parse(), then warns if a stored password is
 * readable by others. The accessors convert on each call, so a bad number is reported when it is
 * asked for, not at load. HostSettings keeps one such object for the whole process and must be
 * loaded before file() is used.
 */
#include "platform/core/settings.h"

#include "platform/core/hosterror.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <sys/stat.h>

namespace xpl {

namespace {

// "[Server] Port" for messages, as the file spells it.
QString shownKey(const QString &key)
{
    // Only the first slash separates the group: "A/B/C" is shown as "[A] B/C", and a key without a
    // slash stays as it is.
    const qsizetype slash = key.indexOf(QLatin1Char('/'));
    return slash < 0 ? key : QStringLiteral("[%1] %2").arg(key.left(slash), key.mid(slash + 1));
}

// Blanks at both ends of a line or value: spaces, tabs and the CR of DOS line ends.
QString trimmedBlanks(const QString &text)
{
    qsizetype begin = 0;
    qsizetype end = text.size();
    const auto blank = [](QChar c) {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r');
    };
    while (begin < end && blank(text.at(begin)))
        ++begin;
    while (end > begin && blank(text.at(end - 1)))
        --end;
    return text.mid(begin, end - begin);
}

// Keys that hold a secret: their value must not be readable by other users.
bool isSecretKey(const QString &key)
{
    // Looks only at the part after the last slash, so a group whose name contains "Password" does
    // not make its keys secret.
    return key.section(QLatin1Char('/'), -1).contains(QLatin1String("Password"), Qt::CaseInsensitive);
}

void warnWhenOthersCanRead(const QString &path, const QHash<QString, QString> &values)
{
    QString secret;
    // One filled-in password is enough for the warning. The hash has no fixed order, so with
    // several of them any one may be named.
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        if (isSecretKey(it.key()) && !it.value().isEmpty()) {
            secret = it.key();
            break;
        }
    }
    // Either read bit is enough: mode 0640 or 0604 warns, 0600 does not. A file that cannot be
    // examined gives no warning.
    struct stat info = {};
    if (secret.isEmpty() || ::stat(QFile::encodeName(path).constData(), &info) != 0 ||
        (info.st_mode & (S_IRGRP | S_IROTH)) == 0)
        return;
    qWarning().noquote()
        << QStringLiteral("Aviso: o arquivo de configuração %1 guarda uma senha (%2) e pode ser "
                          "lido por outros usuários (modo %3). Restrinja-o com: chmod 600 %1")
               .arg(path, shownKey(secret))
               .arg(QString::number(info.st_mode & 07777, 8).rightJustified(4, QLatin1Char('0')));
}

} // namespace

SettingsFile SettingsFile::load(const QString &path)
{
    const QFileInfo info(path);
    if (path.isEmpty())
        throw HostError(QStringLiteral("Nenhum arquivo de configuração foi informado."));
    if (!info.exists())
        throw HostError(QStringLiteral("Arquivo de configuração não encontrado: %1\n"
                                       "Verifique o caminho informado ou crie o arquivo.")
                            .arg(info.absoluteFilePath()));
    QFile file(info.absoluteFilePath());
    // A directory passes the existence test above and is refused here.
    if (!info.isFile() || !file.open(QIODevice::ReadOnly))
        throw HostError(QStringLiteral("Arquivo de configuração sem permissão de leitura: %1")
                            .arg(info.absoluteFilePath()));
    // A settings file is small; a larger one is not one.
    constexpr qint64 limit = 1024 * 1024;
    // One byte past the limit tells a file of exactly 1 MiB, which is accepted, from a larger one
    // without reading all of it.
    const QByteArray text = file.read(limit + 1);
    if (text.size() > limit)
        throw HostError(QStringLiteral("Arquivo de configuração com formato inválido: %1 (maior que 1 MiB)")
                            .arg(info.absoluteFilePath()));
    // The absolute path is stored, so relative values keep their meaning if the working directory
    // changes later.
    SettingsFile settings = parse(text, info.absoluteFilePath());
    warnWhenOthersCanRead(settings.mPath, settings.mValues);
    return settings;
}

SettingsFile SettingsFile::parse(const QByteArray &text, const QString &path)
{
    SettingsFile settings(path);
    QString group;
    const QStringList lines = QString::fromUtf8(text).split(QLatin1Char('\n'));
    for (qsizetype i = 0; i < lines.size(); ++i) {
        const QString line = trimmedBlanks(lines.at(i));
        if (line.isEmpty() || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char('#')))
            continue;
        if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
            // An empty "[]" leaves the group empty, so the keys after it are stored without a
            // prefix.
            group = trimmedBlanks(line.mid(1, line.size() - 2));
            continue;
        }
        const qsizetype equals = line.indexOf(QLatin1Char('='));
        // A line without '=' (-1) and one that starts with it (0) both end up with an empty key
        // and are refused.
        const QString key = equals > 0 ? trimmedBlanks(line.left(equals)) : QString();
        if (key.isEmpty())
            throw HostError(
                QStringLiteral("Arquivo de configuração com formato inválido: %1 (linha %2: esperado "
                               "[Grupo] ou Chave=Valor)")
                    .arg(path)
                    .arg(i + 1));
        QString value = trimmedBlanks(line.mid(equals + 1));
        // The length test keeps a lone quote as a value; two quotes give an empty one.
        if (value.size() >= 2 && value.startsWith(QLatin1Char('"')) && value.endsWith(QLatin1Char('"')))
            value = value.mid(1, value.size() - 2);
        // "Port=5" under "[Server]" is stored as "Server/Port"; insert() replaces an earlier value
        // of the same key.
        settings.mValues.insert(group.isEmpty() ? key : group + QLatin1Char('/') + key, value);
    }
    return settings;
}

QString SettingsFile::resolvePath(const QString &optionValue, const char *environmentVariable,
                                  const QString &fallback)
{
    if (!optionValue.isEmpty())
        return optionValue;
    // A variable that is set but empty counts as not set.
    const QString fromEnvironment = qEnvironmentVariable(environmentVariable);
    return fromEnvironment.isEmpty() ? fallback : fromEnvironment;
}

QString SettingsFile::text(const QString &key, const QString &fallback) const
{
    // The fallback serves only an absent key; a key written with an empty value returns the empty
    // text.
    return mValues.value(key, fallback);
}

int SettingsFile::integer(const QString &key, int fallback, int low, int high) const
{
    const QString value = mValues.value(key);
    if (value.isEmpty())
        return fallback;
    bool ok = false;
    // A number too large for int fails the conversion and is refused like a word.
    const int number = value.toInt(&ok);
    if (!ok || number < low || number > high) {
        // The range is named only when the caller gave one; the full int range reads as "a whole
        // number".
        const QString range = low == INT_MIN && high == INT_MAX
                                  ? QStringLiteral("um número inteiro")
                                  : QStringLiteral("um número de %1 a %2").arg(low).arg(high);
        throw HostError(QStringLiteral("Configuração inválida em %1: %2 deve ser %3, não '%4'.")
                            .arg(mPath, shownKey(key), range, value));
    }
    return number;
}

bool SettingsFile::contains(const QString &key) const
{
    return mValues.contains(key);
}

QString SettingsFile::pathValue(const QString &key, const QString &fallback) const
{
    const QString value = text(key, fallback);
    // An empty value stays empty, so callers can tell "not set" from a path; resolving it would
    // give the folder itself.
    if (value.isEmpty() || QDir::isAbsolutePath(value))
        return value;
    // With settings in /etc/app/host.ini, "log/a.txt" becomes /etc/app/log/a.txt.
    QString resolved = QFileInfo(mPath).absoluteDir().filePath(value);
    if (value.endsWith(QLatin1Char('/')) && !resolved.endsWith(QLatin1Char('/')))
        resolved += QLatin1Char('/');
    return resolved;
}

DatabaseSettings SettingsFile::database() const
{
    DatabaseSettings db;
    db.driver = text(QStringLiteral("Database/Driver"), db.driver);
    // Only SQLite's database is a file to resolve against the settings folder; another driver's
    // name must pass unchanged.
    db.database = db.driver == QLatin1String("QSQLITE") ? pathValue(QStringLiteral("Database/Database"))
                                                        : text(QStringLiteral("Database/Database"));
    db.host = text(QStringLiteral("Database/Host"));
    // 0 stands for a port that was not given.
    db.port = integer(QStringLiteral("Database/Port"), 0, 0, 65535);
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
    // The file is read completely before the assignment, so a failed load keeps the settings
    // loaded earlier.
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
