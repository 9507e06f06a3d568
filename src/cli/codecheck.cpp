/*
 * Checks the codes typed by the user against the database and words the refusal. unknownCodes runs
 * one count query per code and collects those without a row; unknownCodesText turns that list into
 * one sentence. An empty list runs no query, which is what a selection of everything passes.
 */
#include "cli/codecheck.h"

#include "platform/sql/adoibquery.h"

namespace xpl {

namespace {
// All the texts name their parameter P_CODIGO, so unknownCodes can bind it without knowing the
// table.
QStringList lookupText(CodeKind kind)
{
    switch (kind) {
    case CodeKind::Region:
        return {QStringLiteral("SELECT COUNT(*) AS QTD FROM REGIAO WHERE CDREGIAO = :P_CODIGO")};
    case CodeKind::Buyer:
        return {QStringLiteral("SELECT COUNT(*) AS QTD FROM COMPRADOR WHERE CDOPERADOR = :P_CODIGO")};
    case CodeKind::PriceList:
        return {QStringLiteral("SELECT COUNT(*) AS QTD FROM PRELISTA WHERE NRSEQPRELIST = :P_CODIGO")};
    }
    return {};
}
} // namespace

QStringList unknownCodes(CodeKind kind, const QStringList &codes)
{
    TADOIBQuery query(QStringLiteral("qryCodigo"));
    query.SQL = lookupText(kind);
    QStringList unknown;
    for (const QString &code : codes) {
        if (kind == CodeKind::PriceList) {
            // Price lists are numbered; anything else cannot name one.
            bool ok = false;
            // "007" is looked up as 7, while "12a" and "0" are reported without a query. The list
            // keeps the code as typed.
            const qint64 number = code.toLongLong(&ok);
            if (!ok || number <= 0) {
                unknown << code;
                continue;
            }
            query.paramByName(QStringLiteral("P_CODIGO")).setAsInteger(number);
        } else {
            query.paramByName(QStringLiteral("P_CODIGO")).setAsString(code);
        }
        query.open();
        // COUNT gives one row even when nothing matches, so QTD can be read without testing for an
        // empty result.
        if (query.fieldByName(QStringLiteral("QTD")).asInteger() == 0)
            unknown << code;
        query.close();
    }
    return unknown;
}

QString unknownCodesText(CodeKind kind, const QStringList &codes)
{
    const bool one = codes.size() == 1;
    QString what;
    switch (kind) {
    case CodeKind::Region:
        what = one ? QStringLiteral("Região não cadastrada") : QStringLiteral("Regiões não cadastradas");
        break;
    case CodeKind::Buyer:
        what =
            one ? QStringLiteral("Comprador não cadastrado") : QStringLiteral("Compradores não cadastrados");
        break;
    case CodeKind::PriceList:
        what = one ? QStringLiteral("Lista de preços não cadastrada")
                   : QStringLiteral("Listas de preços não cadastradas");
        break;
    }
    // Both texts go in with a single arg call, so a "%2" inside a typed code is not taken for a
    // marker.
    return QStringLiteral("%1: %2.").arg(what, codes.join(QStringLiteral(", ")));
}

} // namespace xpl
