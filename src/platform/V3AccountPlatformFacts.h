#pragma once

// The betting site's money, limit and rebate texts, the realtime reading of an account's page, and
// the account facts made of a reading and the member information.

#include <optional>
#include <string>
#include <string_view>

#include "capture/AccountCapturedInformation.h"
#include "foundation/AccountPlatformFacts.h"
#include "foundation/DecimalAmount.h"
#include "kit/Decimal.h"
#include "kit/Instant.h"
#include "kit/Json.h"

namespace orv::platform {

namespace V3PlatformTextRules {

// Every "," removed, blanks (spaces, tabs, other Unicode spaces; not line breaks) trimmed at both
// ends, the rest read exactly as a POSIX decimal of ASCII digits; none otherwise ("", "abc", "12abc").
std::optional<kit::Decimal> money(std::string_view text);
// As money(), throwing the local configuration error invalidValue ("invalid_value") for a text that
// does not read.
foundation::DecimalAmount moneyAmount(std::string_view text);
// Every "%" removed, blanks trimmed (commas stay), read as a decimal; divided by 100 when the text
// held a "%". None when it does not read.
std::optional<foundation::DecimalAmount> rebate(std::string_view text);
// The market letter of a platform market code: "0" to "3" give "A" to "D", any other text stays.
std::string marketLetter(std::string_view code);

// A page answer's scalar field as text: a string trimmed, or a number's own digits; none when absent,
// of another type, empty, or longer than `limit` (counted in code points, or in UTF-8 bytes).
enum class TextLimitUnit { codePoints, bytes };
std::optional<std::string> scalarText(const kit::json::Value* value, std::size_t limit = 64,
                                      TextLimitUnit unit = TextLimitUnit::codePoints);

}  // namespace V3PlatformTextRules

// One realtime reading: each text present is trimmed, not empty and at most 64 bytes of UTF-8.
struct V3AccountRealtimeInformationReading {
  std::optional<std::string> todayProfit;
  std::optional<std::string> unsettledAmount;
  std::optional<std::string> balance;
  std::optional<std::string> marketCode;
  friend bool operator==(const V3AccountRealtimeInformationReading&,
                         const V3AccountRealtimeInformationReading&) = default;
};

enum class V3AccountRealtimeInformationReadErrorCase { rejected, missingAccount, invalidContract, invalidResponse };

class V3AccountRealtimeInformationReadError : public kit::Error {
 public:
  V3AccountRealtimeInformationReadError(V3AccountRealtimeInformationReadErrorCase errorCase, std::string reason = {});
  V3AccountRealtimeInformationReadErrorCase errorCase() const noexcept { return case_; }
  // The page's reason code of a rejection ("human_verification", "session_expired", ...).
  const std::string& reason() const noexcept { return reason_; }
  // The reason itself for a rejection; "missing_account", "invalid_contract", "invalid_response".
  std::string logCode() const;

 private:
  V3AccountRealtimeInformationReadErrorCase case_;
  std::string reason_;
};

namespace V3AccountRealtimeReadingParser {
// The reading of the page script's "reading" object; invalidResponse without a usable todayProfit.
V3AccountRealtimeInformationReading parse(const kit::json::Value& reading);
}  // namespace V3AccountRealtimeReadingParser

// The account's facts: the configured login name as member account, the quota of `balanceText`, the
// unsettled amount (0 when the reading has none), and per product of the member information one
// entry with every catalog play in catalog order (limits of the play's rebate row, zero without
// one). Throws invalidValue for a limit, balance or unsettled amount that does not read.
foundation::AccountPlatformFacts platformFacts(std::string_view loginAccount,
                                               const V3AccountRealtimeInformationReading& realtime,
                                               std::string_view balanceText,
                                               const capture::AccountCapturedInformation& information,
                                               kit::Instant observedAt);

}  // namespace orv::platform
