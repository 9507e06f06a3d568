/*
 * Declares the command line of the tool on a parser the caller owns, and neither parses nor
 * validates anything. An entry whose last string is a value name takes an argument; the others are
 * switches that code such as setUser tests with isSet. The entries set no default values, so
 * value() gives an empty string for an absent option, which findDbDir takes as the cue to use the
 * installed scripts.
 */
#include "makedb/options.h"

namespace xpl::makedb {

void addOptions(QCommandLineParser &parser)
{
    parser.setApplicationDescription(
        QStringLiteral("Cria o banco de dados da empresa com os dados de demonstração."));
    parser.addHelpOption();
    parser.addVersionOption();
    // The names here must match the strings passed to isSet and value elsewhere: a misspelt one
    // still compiles, and QCommandLineParser merely warns at run time and answers as if the option
    // were absent. Rules between options cannot be expressed in this table, so "com --user" is
    // only help text, and setUser itself rejects --export-right given together with
    // --no-export-right.
    parser.addOptions({
        {QStringLiteral("settings"), QStringLiteral("Arquivo de configurações (grupo [Database])."),
         QStringLiteral("arquivo.ini")},
        {QStringLiteral("sqlite"), QStringLiteral("Arquivo SQLite a criar."), QStringLiteral("arquivo")},
        {QStringLiteral("schema-only"), QStringLiteral("Cria só as tabelas, sem os dados de demonstração.")},
        {QStringLiteral("idsisdos"), QStringLiteral("Valor de PARAMGERAL.IDSISDOS (3: exportação regional)."),
         QStringLiteral("valor")},
        {QStringLiteral("replace"),
         QStringLiteral("Apaga o banco (SQLite) ou as tabelas (PostgreSQL) antes.")},
        {QStringLiteral("grant-server"),
         QStringLiteral("PostgreSQL: dá ao papel do servidor de aplicação os direitos de que ele precisa."),
         QStringLiteral("papel")},
        {QStringLiteral("grant-client"),
         QStringLiteral("PostgreSQL: dá ao papel dos clientes a leitura das tabelas das pesquisas."),
         QStringLiteral("papel")},
        {QStringLiteral("db-dir"),
         QStringLiteral("Pasta com schema.sql, demo.sql e postgresql/ (padrão: os scripts instalados)."),
         QStringLiteral("pasta")},
        {QStringLiteral("add-missing-tables"),
         QStringLiteral("Cria só as tabelas que faltam num banco existente (de uma versão anterior).")},
        {QStringLiteral("user"),
         QStringLiteral("Cria o usuário do servidor de aplicação ou troca sua senha (o banco já existe)."),
         QStringLiteral("usuario")},
        {QStringLiteral("name"), QStringLiteral("Nome do usuário (com --user)."), QStringLiteral("nome")},
        {QStringLiteral("export-right"), QStringLiteral("Dá ao usuário o direito de exportar (com --user).")},
        {QStringLiteral("no-export-right"),
         QStringLiteral("Tira do usuário o direito de exportar (com --user).")},
        {QStringLiteral("unlock"),
         QStringLiteral("Esquece as tentativas de entrada sem sucesso do usuário (com --user): a espera "
                        "que impunham acaba já.")},
        {QStringLiteral("password-env"),
         QStringLiteral("Variável de ambiente com a senha (com --user); sem ela, a senha é lida da entrada."),
         QStringLiteral("variavel")},
    });
}

} // namespace xpl::makedb
