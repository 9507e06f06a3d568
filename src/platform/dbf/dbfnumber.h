#pragma once

namespace xpl {

// Writes value right-aligned into out[0..length) as a dBase numeric field: exactly `decimals`
// digits after a '.', whatever the machine's locale, rounded half away from zero. The rounding
// works on the shortest decimal form of the double, so 2.675 rounds to 2.68 as a person expects.
// Returns false, leaving out untouched, when the value does not fit the field or is not finite.
bool formatDbfNumber(double value, int length, int decimals, char *out);

} // namespace xpl
