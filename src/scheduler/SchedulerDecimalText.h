#pragma once

// The scheduler's two decimal texts: how it reads an amount, odds, rebate or quota from text, and how it
// writes an exact decimal back into its messages and receipt items.

#include <optional>
#include <string>
#include <string_view>

#include "kit/Decimal.h"

namespace orv::scheduler {

// The exact decimal of a text of ASCII digits with an optional point and more digits ("12", "012",
// "0.5", "1.950"), nothing before or after; absent for anything else ("", " 1", "1.", ".5", "-1", "+1",
// "1e3", "1,000", "1%") and for a text of more than 38 significant digits.
std::optional<kit::Decimal> decimal(std::string_view text);

// The plain text of a decimal: ASCII digits, "." as the separator, no grouping, no exponent and no
// trailing fraction zeros (1.950 is written "1.95", 2.00 "2", 1E2 "100"). NaN is written "NaN".
std::string plain(const kit::Decimal& value);

}  // namespace orv::scheduler
