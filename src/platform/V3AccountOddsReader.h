#pragma once

// The odds of an account's plays as its logged-in page delivers them: the page fetches the odds
// endpoint from its own origin with its own cookies, and the answer is walked here into canonical
// odds codes. Odds stay texts (at most 32 characters); callers parse them.

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "capture/AccountCapturedOddsContract.h"
#include "foundation/TextIdentifier.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Error.h"
#include "kit/Json.h"
#include "kit/Uuid.h"

namespace orv::browser {
class HumanVerifiedCaptureBrowser;
}

namespace orv::platform {

enum class V3AccountOddsReadErrorCase { rejected, invalidResponse, missingMarket, invalidContract };

class V3AccountOddsReadError : public kit::Error {
 public:
  explicit V3AccountOddsReadError(V3AccountOddsReadErrorCase errorCase, std::string reason = {});
  V3AccountOddsReadErrorCase errorCase() const noexcept { return case_; }
  // For rejected: the script's reason code, "no_result", "rejected" or "refresh_odds_rejected".
  const std::string& reason() const noexcept { return reason_; }

 private:
  V3AccountOddsReadErrorCase case_;
  std::string reason_;
};

// What the page's answer to one odds request gives: the odds by canonical code, or a reason code.
struct V3AccountOddsAnswer {
  std::optional<std::string> reason;
  std::map<std::string, std::string> entries;
};

namespace V3AccountOddsReader {

enum class Board { main, single };

inline constexpr std::size_t kMaximumOddsLength = 32;
inline constexpr int kMaximumWalkDepth = 12;
inline constexpr std::size_t kMaximumWalkEntries = 500;

// The canonical odds code of an item key on a board ("sum_13" and "13" → "HZ14", "ball1_5" → "Q15").
std::optional<std::string> code(std::string_view itemKey, Board board);
// A platform odds code in canonical form: trimmed, upper case, padding zeros gone (HZ001 → HZ1),
// aliases folded (DS3 → DS1, B1QH5 → Q15, B2LM_DA → Q2大, LHH_HE → LH03).
std::string canonicalCode(std::string_view platformCode);
// The odds of a parsed answer body, walked depth-first (at most 12 levels deep and 500 entries).
std::map<std::string, std::string> collectOdds(const kit::json::Value& body);
// The answer body of an odds request: "not_json", "market_closed", "odds_empty" (unless allowEmpty),
// or the odds by code.
V3AccountOddsAnswer judgeAnswerBody(std::string_view body, bool allowEmpty);
// The entries of a script answer worth keeping: texts of at most 32 characters, numbers as their text.
std::map<std::string, std::string> keptEntries(const kit::json::Value& entries);

// The odds page script (fetches one odds request from the page's origin and answers with its body).
std::string_view script();

// The odds of every distinct item key, or an error; never a partial result.
asio::awaitable<std::map<std::string, std::string>> readForExecution(
    const kit::Uuid& accountID, browser::HumanVerifiedCaptureBrowser& browser, std::filesystem::path directory,
    foundation::ProductID product, Board board, std::string market, std::string period,
    std::vector<std::string> itemKeys, const kit::Clock& clock);

// One odds request through the page: the load (allowEmpty false) or the refresh form.
asio::awaitable<V3AccountOddsAnswer> requestOdds(browser::HumanVerifiedCaptureBrowser& browser,
                                                 const capture::AccountCapturedRequestContract& request,
                                                 std::string lotteryType, std::string period, std::string market,
                                                 bool allowEmpty);

}  // namespace V3AccountOddsReader

// ---- Visible odds verification ----

enum class V3AccountOddsProduct { orvane20, orvaneDisk };
enum class V3AccountOddsBoard { main, single };
enum class V3AccountVisibleOddsReadError { invalidContract, rejected, invalidResponse };
std::string_view toString(V3AccountVisibleOddsReadError error);

class V3AccountVisibleOddsException : public kit::Error {
 public:
  explicit V3AccountVisibleOddsException(V3AccountVisibleOddsReadError error);
  V3AccountVisibleOddsReadError error() const noexcept { return error_; }

 private:
  V3AccountVisibleOddsReadError error_;
};

struct V3AccountVisibleOddsRoute {
  std::string lotteryType;
  std::string endpoint;
  static V3AccountVisibleOddsRoute resolve(V3AccountOddsProduct product, V3AccountOddsBoard board);
  friend bool operator==(const V3AccountVisibleOddsRoute&, const V3AccountVisibleOddsRoute&) = default;
};

namespace V3AccountOddsCompletenessPolicy {
// Main: HZ1…HZ28 and the 14 named plays (42); single: LH01-LH03 and Q10…Q39, Q1大…Q3双 (45).
const std::set<std::string>& requiredCodes(V3AccountOddsBoard board);
// Not empty, every value a POSIX decimal above 0, every required code present.
bool isComplete(const std::map<std::string, std::string>& odds, V3AccountOddsBoard board);
}  // namespace V3AccountOddsCompletenessPolicy

namespace V3AccountVisibleOddsVerifier {
// The number of odds entries the page delivered for the board, when they are complete.
asio::awaitable<int> verify(const kit::Uuid& accountID, V3AccountOddsProduct product, V3AccountOddsBoard board,
                            std::string period, std::string market, std::filesystem::path directory,
                            browser::HumanVerifiedCaptureBrowser& browser, const kit::Clock& clock);
}  // namespace V3AccountVisibleOddsVerifier

}  // namespace orv::platform
