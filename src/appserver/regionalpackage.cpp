#include "appserver/regionalpackage.h"

#include "appserver/boundquery.h"

#include "appserver/priceselection.h"
#include "appserver/serversettings.h"
#include "platform/auth/secrets.h"
#include "platform/contract/exchangefields.h"
#include "platform/contract/ftpaccess.h"
#include "platform/contract/packagepath.h"
#include "platform/contract/servercalls.h"
#include "platform/core/hosterror.h"
#include "platform/dataset/datapacketwriter.h"
#include "platform/zip/zipwriter.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QVariant>

namespace xpl {

namespace {

constexpr int maxKeyTries = 1000;

// The fields of ListaPreco.xml, by the exchange table's names and widths.
QList<FieldDef> packetFields()
{
    QList<FieldDef> fields;
    for (const ExchangeField &field : regionalPackageFields())
        fields.append(packetFieldOf(field));
    return fields;
}

// Each column is named after the packet field it fills. A region's validity replaces the list's
// own period when it is set. A price collected without a quoted or presented value of its own
// takes the unit (and economic) price instead.
const char *const selectRows =
    "SELECT P.CDOPERADOR AS CODICOMP, C.CDPRODUTO AS CODIGENE, PR.CDMARCA AS CODIMARC, "
    "COALESCE(C.VRPRECCOTA, C.VRPRECUNIT) AS VALRCOTA, "
    "COALESCE(C.VRPRECAPRES, C.VRPRECECON, C.VRPRECUNIT) AS VALRPRES, "
    "COALESCE(R.DTINIVALREG, P.DTINIVALLIST) AS DATAVALI, "
    "COALESCE(R.DTFINVALREG, P.DTFINVALLIST) AS DATAVALF, "
    "F.IDPESSOA AS PESSOAFJ, F.NRCGCCPF AS CGCFORNE, P.DSPREVLIST AS DESCLIST "
    "FROM COLETAPRECO C "
    "JOIN PRELISTA P ON P.NRSEQPRELIST = C.NRSEQPRELIST "
    "JOIN PRELISTAREGIAO R ON R.NRSEQPRELIST = P.NRSEQPRELIST "
    "JOIN PRODUTO PR ON PR.CDPRODUTO = C.CDPRODUTO "
    "JOIN FORNECEDOR F ON F.CDFORNECED = C.CDFORNECED "
    "WHERE P.CDFILIAL = ? AND R.CDREGIAO = ?";

// The query's column of each packet field, found by name.
QList<int> columnsOf(const QList<FieldDef> &fields, const QSqlQuery &query)
{
    QList<int> columns;
    const QSqlRecord record = query.record();
    for (const FieldDef &field : fields) {
        const int column = record.indexOf(field.name);
        if (column < 0)
            throw DatabaseFailure(
                QStringLiteral("a consulta do pacote regional não traz a coluna %1").arg(field.name));
        columns.append(column);
    }
    return columns;
}

void writeRow(DataPacketWriter &writer, const QList<FieldDef> &fields, const QList<int> &columns,
              const QSqlQuery &query)
{
    writer.beginRow();
    for (int i = 0; i < fields.size(); ++i) {
        const QVariant value = query.value(columns[i]);
        if (value.isNull())
            continue;
        switch (fields[i].type) {
        case FieldType::Date:
            writer.setDate(i, dateOf(value));
            break;
        case FieldType::Float: {
            bool ok = false;
            const double number = value.toDouble(&ok);
            if (!ok)
                throw DatabaseFailure(QStringLiteral("valor \"%1\" não numérico na coluna %2")
                                          .arg(value.toString().left(40), fields[i].name));
            writer.setFloat(i, number);
            break;
        }
        default: {
            const QString text = value.toString();
            writer.setString(i, QStringView(text).left(fields[i].size));
            break;
        }
        }
    }
    writer.endRow();
}

// A region code becomes part of a folder name: letters, digits and '_' only.
bool isPlainCode(const QString &code)
{
    static const QRegularExpression plain(QStringLiteral("^[A-Za-z0-9_]{1,3}$"));
    return plain.match(code).hasMatch();
}

bool isPackageKey(const QString &key)
{
    static const QRegularExpression form(QStringLiteral("^[A-Za-z0-9_]{%1}$").arg(packageKeyLength));
    return form.match(key).hasMatch();
}

// [Packages] FtpPath: the packages' folder below the one the FTP server serves, relative.
QString ftpPath(const AppServerSettings &settings)
{
    const QString path = settings.packages.ftpPath;
    if (path.contains(QLatin1String("..")) || path.startsWith(QLatin1Char('/')) ||
        path.contains(QLatin1Char('\\')))
        throw HostError(QStringLiteral("A configuração [Packages] FtpPath \"%1\" de %2 deve ser uma pasta "
                                       "relativa, sem \"..\".")
                            .arg(path.left(60), settings.path));
    return path;
}

// A path below [Packages] Folder, the folder the FTP server serves.
QString servedPath(const AppServerSettings &settings, const QString &relative)
{
    return QDir::cleanPath(
        joinPackagePath(settings.requiredPackageSetting(QStringLiteral("Folder")), relative));
}

// The folder all packages go below: [Packages] Folder + FtpPath.
QString packagesRoot(const AppServerSettings &settings)
{
    return servedPath(settings, ftpPath(settings));
}

// The folder of a package, where the client looks for it through the access string's Path.
QString packageFolderOfKey(const AppServerSettings &settings, const QString &key)
{
    return servedPath(settings, packageFolderPath(ftpPath(settings), key));
}

// The package folder of a reply's key; HostError when the reply carries no key of ours.
QString packageFolder(const AppServerSettings &settings, const QString &packageReply)
{
    const QString key = packageReply.right(packageKeyLength);
    if (!isPackageKey(key))
        throw HostError(
            QStringLiteral("O pacote \"%1\" não é um pacote de exportação regional deste servidor.")
                .arg(packageReply.left(40)));
    return packageFolderOfKey(settings, key);
}

// Packages whose client never finished them (a transfer given up, a client that stopped) are
// removed once they are this old; only folders named like a package key are touched.
constexpr qint64 abandonedPackageSeconds = 24 * 60 * 60;

void removeAbandonedPackages(const QString &root)
{
    const QDateTime limit = QDateTime::currentDateTimeUtc().addSecs(-abandonedPackageSeconds);
    const QFileInfoList folders =
        QDir(root).entryInfoList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::NoSymLinks);
    for (const QFileInfo &folder : folders) {
        if (isPackageKey(folder.fileName()) && folder.lastModified().toUTC() < limit)
            QDir(folder.absoluteFilePath()).removeRecursively();
    }
}

// Creates a new package folder and returns its key: 23 random characters of [A-Za-z0-9]
// (137 bits), so no caller can guess another's package; a folder already there is skipped.
QString createPackage(const QString &root)
{
    if (!QDir().mkpath(root))
        throw HostError(QStringLiteral("Não foi possível criar a pasta de pacotes %1.").arg(root));
    for (int i = 0; i < maxKeyTries; ++i) {
        const QString key = secrets::randomKey(packageKeyLength);
        if (QDir(root).mkdir(key))
            return key;
    }
    throw HostError(QStringLiteral("Não foi possível criar uma pasta de pacote em %1.").arg(root));
}

// Bytes the user's packages take on the server's disk, as recorded when they were prepared.
qint64 packageBytesOf(CallContext &context)
{
    QSqlQuery query =
        runQuery(context.database(),
                 QStringLiteral("SELECT COALESCE(SUM(NRBYTES), 0) FROM PACOTE WHERE CDUSUARIO = ?"),
                 {context.user().login});
    return query.next() ? query.value(0).toLongLong() : 0;
}

HostError quotaExceeded(CallContext &context)
{
    return HostError(QStringLiteral("A cota de pacotes do usuário %1 no servidor de aplicação (%2 MB) está "
                                    "esgotada.\nConclua ou cancele as exportações regionais pendentes, ou "
                                    "aguarde a remoção automática dos pacotes abandonados.")
                         .arg(context.user().login)
                         .arg(context.settings().packages.userQuotaBytes / (1024 * 1024)));
}

enum class Gone
{
    Refused,  // a package that is not there is refused like a foreign one
    Harmless, // a package that is not there (record and folder) is no error: nothing to do
};

// Refuses a package that another session prepared (or that no session prepared), before anything
// touches it. False when the package is gone and that is harmless.
bool requireOwnPackage(CallContext &context, const QString &folder, Gone gone)
{
    const QString key = QFileInfo(folder).fileName();
    QSqlQuery query =
        runQuery(context.database(), QStringLiteral("SELECT DSTOKEN FROM PACOTE WHERE CDPACOTE = ?"), {key});
    const bool recorded = query.next();
    if (!recorded && gone == Gone::Harmless && !QFileInfo::exists(folder))
        return false;
    const bool own = recorded && query.value(0).toString().toLatin1() == context.user().session;
    if (!own)
        throw HostError(QStringLiteral("O pacote %1 não foi preparado por esta sessão ou já foi finalizado.\n"
                                       "Só a sessão que preparou um pacote pode compactá-lo ou finalizá-lo; "
                                       "exporte a região de novo.")
                            .arg(key));
    return true;
}

void forgetPackage(CallContext &context, const QString &folder)
{
    runQuery(context.database(), QStringLiteral("DELETE FROM PACOTE WHERE CDPACOTE = ?"),
             {QFileInfo(folder).fileName()});
}

// Removes a package made by a failed preparation; its record too when one was written.
void discardPackage(CallContext &context, const QString &folder, bool recorded)
{
    if (folder.isEmpty())
        return;
    QDir(folder).removeRecursively();
    if (recorded) {
        try {
            forgetPackage(context, folder);
        } catch (const DatabaseFailure &) {
            // The folder is gone; a stale record only counts against the quota until it ages out.
        }
    }
}

// Packages recorded longer ago than the abandonment limit go, folder and record.
void removeAbandonedRecords(CallContext &context)
{
    const qint64 limit = QDateTime::currentSecsSinceEpoch() - abandonedPackageSeconds;
    QSqlQuery old = runQuery(context.database(),
                             QStringLiteral("SELECT CDPACOTE FROM PACOTE WHERE NRCRIACAO < ?"), {limit});
    while (old.next()) {
        const QString key = old.value(0).toString();
        if (isPackageKey(key))
            QDir(packageFolderOfKey(context.settings(), key)).removeRecursively();
    }
    runQuery(context.database(), QStringLiteral("DELETE FROM PACOTE WHERE NRCRIACAO < ?"), {limit});
}

void writePacket(CallContext &context, QList<wire::Arg> &args, const QString &path)
{
    const QString region = args[0].text;
    const QString centralBranch = args[1].text;
    const QDate initialDate = args[2].date;
    const QDate finalDate = args[3].date;
    const PriceSelection selection =
        PriceSelection::read(QString(), nullptr, args[5].text, args[7].text, initialDate, finalDate);

    const QList<FieldDef> fields = packetFields();
    FileSink sink(path);
    DataPacketWriter writer(sink);
    writer.begin(fields);
    if (!centralBranch.isEmpty() && !selection.selectsNothing()) {
        const QString sql = QLatin1String(selectRows) + selection.conditions() +
                            QStringLiteral(" ORDER BY P.NRSEQPRELIST, C.NRCOLEPRECO");
        QSqlQuery query(context.database());
        query.setForwardOnly(true);
        if (!query.prepare(sql))
            throw DatabaseFailure(query.lastError());
        query.addBindValue(centralBranch);
        query.addBindValue(region);
        selection.bind(query);
        if (!query.exec())
            throw DatabaseFailure(query.lastError());
        const QList<int> columns = columnsOf(fields, query);
        while (query.next())
            writeRow(writer, fields, columns, query);
        if (query.lastError().isValid())
            throw DatabaseFailure(query.lastError());
    }
    writer.end();
}

// A setting that goes into the access string; HostError naming it when it cannot.
QString accessValue(const AppServerSettings &settings, const QString &key, const QString &value)
{
    if (!isFtpAccessValue(value))
        throw HostError(
            QStringLiteral("A configuração [Packages] %1 de %2 não pode conter '&' nem quebras de linha.")
                .arg(key, settings.path));
    return value;
}

} // namespace

CallResult preparaExporListPrGR(CallContext &context, QList<wire::Arg> &args)
{
    const QString region = args[0].text;
    QString folder;
    bool recorded = false;
    try {
        if (!isPlainCode(region))
            throw HostError(
                QStringLiteral("O código de região \"%1\" é inválido: use de 1 a 3 letras ou dígitos.")
                    .arg(region.left(20)));
        const QString root = packagesRoot(context.settings());
        removeAbandonedPackages(root);
        removeAbandonedRecords(context);
        const qint64 quota = context.settings().packages.userQuotaBytes;
        if (packageBytesOf(context) >= quota)
            throw quotaExceeded(context);
        folder = packageFolderOfKey(context.settings(), createPackage(root));
        const QString packet = folder + QLatin1Char('/') + packagePacketName();
        writePacket(context, args, packet);
        runQuery(context.database(),
                 QStringLiteral("INSERT INTO PACOTE (CDPACOTE, DSTOKEN, CDUSUARIO, NRBYTES, NRCRIACAO) "
                                "VALUES (?, ?, ?, ?, ?)"),
                 {QFileInfo(folder).fileName(), QString::fromLatin1(context.user().session),
                  context.user().login, QFileInfo(packet).size(), QDateTime::currentSecsSinceEpoch()});
        recorded = true;
        // Two sessions of one user preparing at once may both pass the first check.
        if (packageBytesOf(context) > quota)
            throw quotaExceeded(context);
        return CallResult::text(QFileInfo(folder).fileName());
    } catch (const HostError &error) {
        discardPackage(context, folder, recorded);
        return CallResult::text(QLatin1String(calls::replyError) + error.text());
    } catch (...) {
        discardPackage(context, folder, recorded);
        throw;
    }
}

CallResult compactaExpListaPr(CallContext &context, QList<wire::Arg> &args)
{
    const AppServerSettings &settings = context.settings();
    QString folder;
    try {
        // Checked before the try below, whose clean-up would remove someone else's package.
        folder = packageFolder(settings, args[0].text);
        requireOwnPackage(context, folder, Gone::Refused);
    } catch (const HostError &error) {
        return CallResult::text(QLatin1String(calls::replyZipError) + error.text());
    }
    try {
        const QString packet = folder + QLatin1Char('/') + packagePacketName();
        const QString archive = folder + QLatin1Char('/') + packageArchiveName();
        // A second call for the same package answers again from the archive already made.
        const bool packed = !QFileInfo::exists(packet) && QFileInfo::exists(archive);
        if (!packed && !QFileInfo::exists(packet))
            throw HostError(QStringLiteral("O pacote %1 não foi preparado ou já foi finalizado.")
                                .arg(QFileInfo(folder).fileName()));
        // The settings first, so a missing one leaves nothing half-made.
        FtpAccess access;
        access.address = accessValue(settings, QStringLiteral("FtpAddress"),
                                     settings.requiredPackageSetting(QStringLiteral("FtpAddress")));
        access.login = accessValue(settings, QStringLiteral("FtpLogin"),
                                   settings.requiredPackageSetting(QStringLiteral("FtpLogin")));
        access.password = accessValue(settings, QStringLiteral("FtpPassword"),
                                      settings.requiredPackageSetting(QStringLiteral("FtpPassword")));
        access.path = accessValue(settings, QStringLiteral("FtpPath"), settings.packages.ftpPath);
        access.tls = settings.packages.ftpTls;
        if (!packed) {
            ZipWriter::create(archive, {{packagePacketName(), packet}});
            QFile::remove(packet);
        }
        return CallResult::text(formatFtpAccess(access));
    } catch (const HostError &error) {
        discardPackage(context, folder, true);
        return CallResult::text(QLatin1String(calls::replyZipError) + error.text());
    }
}

CallResult finalizaExpListaPr(CallContext &context, QList<wire::Arg> &args)
{
    const QString folder = packageFolder(context.settings(), args[0].text);
    if (!requireOwnPackage(context, folder, Gone::Harmless))
        return CallResult::none();
    if (QFileInfo(folder).isDir() && !QDir(folder).removeRecursively())
        throw HostError(QStringLiteral("Não foi possível remover o pacote %1 do servidor de aplicação.")
                            .arg(QFileInfo(folder).fileName()));
    forgetPackage(context, folder);
    return CallResult::none();
}

} // namespace xpl
