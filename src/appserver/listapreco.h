#pragma once

#include "appserver/remotemodule.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace xpl {

struct PriceSelection;

// GetListaPreco(ref s regions, s centralBranch, d initial, d final, s mode, ref s buyers,
//               ref s lists) of calls::exportModule: the collected prices of the price
// lists that the central purchasing branch owns, one row per price and region of its list, for
// the lists valid in the region during the period (a null date leaves that side open), the
// selected regions and buyers ("T": all; key lists as 'K1','K2') and price lists (empty or "T":
// all). The row carries the fields of the direct U400.dbf exchange table, stErroFormPgto ("1"
// when some payment term of the price has no DOS code, else "0"), NRCOLEPRECO, NMPRODUTO and
// NMRAZSOCFORN. The mode ("2" for the direct export) does not change the rows.
CallResult getListaPreco(CallContext &context, QList<wire::Arg> &args);

// The DOS codes of the payment terms (FORMAPGTO: CDFORMAPGTO -> CDFORMAPGTODOS), read once per
// call: the table is small, and six lookups here cost less than six joins per row.
class PaymentTerms
{
public:
    void add(std::string code, std::optional<std::string> dosCode);
    // The DOS code of a term; null when the term is unknown or has none (the row is then rejected).
    const std::string *dosCode(std::string_view code) const;

private:
    struct Hash
    {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
    };
    std::unordered_map<std::string, std::optional<std::string>, Hash, std::equal_to<>> mCodes;
};

// The rows of getListaPreco in one SELECT, for one-process readers such as the benchmarks (the
// server reads the same columns, in the same order, region and list pair by pair): its
// placeholders take the central branch code, then the values of selection (PriceSelection::values()). Columns
// 0-15 are the reply's first 16 fields, columns 16-21 the six payment-term codes (CDFORMAPGTO1-6, mapped
// through PaymentTerms), columns 22-24 NRCOLEPRECO, NMPRODUTO and NMRAZSOCFORN.
QString listaPrecoSql(const PriceSelection &selection);
// On PostgreSQL the server joins the products and suppliers itself when the reply has at least
// this many prices per product and supplier (else the database joins them).
inline constexpr long long listaPrecoPricesPerReference = 4;
inline constexpr int listaPrecoFirstTermColumn = 16;
inline constexpr int listaPrecoTermCount = 6;

} // namespace xpl
