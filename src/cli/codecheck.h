#pragma once

#include <QString>
#include <QStringList>

namespace xpl {

// The kinds of codes the command line can name.
enum class CodeKind
{
    Region,   // REGIAO.CDREGIAO
    Buyer,    // COMPRADOR.CDOPERADOR
    PriceList // PRELISTA.NRSEQPRELIST
};

// The codes of that kind that the company database (the general connection) does not hold, in
// the order given. Each code is looked up with a bound parameter. HostError when the database
// cannot be read.
QStringList unknownCodes(CodeKind kind, const QStringList &codes);

// "Região inexistente no banco de dados: X." and the like, naming every unknown code.
QString unknownCodesText(CodeKind kind, const QStringList &codes);

} // namespace xpl
