#pragma once
#include <optional>
#include <string>
#include <string_view>

namespace Monetization::Runtime::Analytics {

// Numbers as the layer writes them into log lines, event values and the stored revenue sum: the shortest
// text that reads back as the same double, with a dot, fixed notation for exponents -4..14 and
// "1E-05" / "1.5E+15" outside that range. Independent of the process locale.
std::string FormatNumber(double value);

// A decimal number in locale-independent notation: surrounding white space, a sign, a decimal point and an
// exponent are allowed. Nothing else (no thousands separators, no hexadecimal); a value that is not finite
// does not count as a number.
std::optional<double> ParseNumber(std::string_view text);

}  // namespace Monetization::Runtime::Analytics
