/*
 * Maintains the application server's logins from the command line: one function creates or updates
 * a row of USUARIO, the other clears a login's rows in FALHAENTRADA. Both take the login from
 * --user, apply the same trimming and length limit, read the current state first and then write
 * through exec. Bad input and database errors leave as HostError, so a returned 0 means the write
 * succeeded.
 */
#include "makedb/users.h"

#include "makedb/console.h"
#include "makedb/scripts.h"

#include "platform/auth/secrets.h"
#include "platform/core/hosterror.h"

#include <QSqlError>
#include <QSqlQuery>

namespace xpl::makedb {

namespace {

constexpr int minPasswordLength = 8;
constexpr int maxLoginLength = 30;

} // namespace

int setUser(const QCommandLineParser &parser, QSqlDatabase &db, const QString &databaseName)
{
    const QString login = parser.value(QStringLiteral("user")).trimmed();
    if (login.isEmpty() || login.size() > maxLoginLength)
        throw HostError(QStringLiteral("O usuário deve ter de 1 a %1 caracteres.").arg(maxLoginLength));
    if (parser.isSet(QStringLiteral("export-right")) && parser.isSet(QStringLiteral("no-export-right")))
        throw HostError(QStringLiteral("Informe --export-right ou --no-export-right, não os dois."));

    // The password is not trimmed here, unlike the login, so spaces that reach this point count
    // towards its length and are part of what is hashed.
    QString password;
    if (parser.isSet(QStringLiteral("password-env"))) {
        const QString variable = parser.value(QStringLiteral("password-env"));
        // qEnvironmentVariable gives an empty string both for an unset variable and for an empty
        // one, so one test covers both.
        password = qEnvironmentVariable(variable.toLocal8Bit().constData());
        if (password.isEmpty())
            throw HostError(QStringLiteral("A variável de ambiente %1 não tem a senha.").arg(variable));
    } else {
        password = readPasswordLine();
    }
    if (password.size() < minPasswordLength)
        throw HostError(QStringLiteral("A senha deve ter ao menos %1 caracteres.").arg(minPasswordLength));
    // Only this hash is stored. All input checks come before the first query, so a rejected
    // password leaves the database untouched.
    const QString hash = QString::fromLatin1(secrets::hashPassword(password));

    QSqlQuery existing(db);
    existing.prepare(QStringLiteral("SELECT NMUSUARIO, IDEXPORTA FROM USUARIO WHERE CDUSUARIO = ?"));
    existing.addBindValue(login);
    if (!existing.exec())
        throw HostError(QStringLiteral("Não foi possível ler a tabela USUARIO de %1: %2.\n"
                                       "Crie o banco de dados com esta versão do xplmakedb.")
                            .arg(databaseName, existing.lastError().text()));
    const bool found = existing.next();
    // Starts from the stored name and right, so an update that gives only a password keeps both. A
    // new login "ana" without further options gets the name "ana" and the right "N".
    QString name = found ? existing.value(0).toString() : login;
    QString right = found ? existing.value(1).toString() : QStringLiteral("N");
    // Ends the SELECT before the write below; on SQLite a statement still being read can hold a
    // lock on the database.
    existing.finish();
    // The name is cut to 60 characters without an error, whereas a login over its limit is
    // rejected.
    if (parser.isSet(QStringLiteral("name")))
        name = parser.value(QStringLiteral("name")).left(60);
    if (parser.isSet(QStringLiteral("export-right")))
        right = QStringLiteral("S");
    if (parser.isSet(QStringLiteral("no-export-right")))
        right = QStringLiteral("N");

    // The placeholders are positional and the two statements order them differently: the login
    // comes last in the UPDATE, for its WHERE, and first in the INSERT.
    if (found)
        exec(db,
             QStringLiteral(
                 "UPDATE USUARIO SET NMUSUARIO = ?, DSSENHA = ?, IDEXPORTA = ? WHERE CDUSUARIO = ?"),
             {name, hash, right, login});
    else
        exec(db,
             QStringLiteral(
                 "INSERT INTO USUARIO (CDUSUARIO, NMUSUARIO, DSSENHA, IDEXPORTA) VALUES (?, ?, ?, ?)"),
             {login, name, hash, right});
    print(stdout,
          QStringLiteral("Usuário %1 %2 em %3 (%4).")
              .arg(login, found ? QStringLiteral("atualizado") : QStringLiteral("criado"), databaseName,
                   right == QLatin1String("S") ? QStringLiteral("com direito de exportação")
                                               : QStringLiteral("sem direito de exportação")));
    return 0;
}

// USUARIO is not consulted, so a login with no account or no recorded failures also succeeds,
// reporting 0 attempts. The password and the export right stay as they are.
int unlockUser(const QCommandLineParser &parser, QSqlDatabase &db, const QString &databaseName)
{
    const QString login = parser.value(QStringLiteral("user")).trimmed();
    if (login.isEmpty() || login.size() > maxLoginLength)
        throw HostError(QStringLiteral("O usuário deve ter de 1 a %1 caracteres.").arg(maxLoginLength));
    QSqlQuery count(db);
    count.prepare(QStringLiteral("SELECT COUNT(*) FROM FALHAENTRADA WHERE CDUSUARIO = ?"));
    count.addBindValue(login);
    if (!count.exec() || !count.next())
        throw HostError(QStringLiteral("Não foi possível ler as tentativas de entrada de %1 em %2: %3.\n"
                                       "Se o banco é de uma versão anterior, crie as tabelas que faltam com "
                                       "--add-missing-tables.")
                            .arg(login, databaseName, count.lastError().text()));
    // Counted before the DELETE because exec returns no row count, and the closing message needs
    // the number.
    const qint64 failures = count.value(0).toLongLong();
    count.finish();
    exec(db, QStringLiteral("DELETE FROM FALHAENTRADA WHERE CDUSUARIO = ?"), {login});
    print(stdout, QStringLiteral("Usuário %1 liberado em %2: %3 tentativa(s) sem sucesso esquecida(s).")
                      .arg(login, databaseName)
                      .arg(failures));
    return 0;
}

} // namespace xpl::makedb
