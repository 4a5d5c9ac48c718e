#pragma once

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>

#include "kit/Clock.h"

namespace orv::foundation {

// The bet number text that accompanies each submission.
struct AccountPlatformBetNumber {
  // "10" followed by the decimal digits of max(0, number): 0 and negatives give "100".
  static std::string make(std::int64_t epochMilliseconds);
};

// Where the last issued bet number is kept across restarts. Its owner persists it (a settings file, a
// ledger row); `store` returns only once the number is durable, and throws when it cannot be kept.
class BetNumberLedger {
 public:
  virtual ~BetNumberLedger() = default;
  // The last number stored, or none before the first.
  virtual std::optional<std::int64_t> loadLastNumber() = 0;
  virtual void storeLastNumber(std::int64_t number) = 0;
};

// Issues the bet numbers of one process: each is the larger of the clock's time in milliseconds and one
// more than the previous number, so numbers strictly increase even when the clock is set back. With a
// ledger the previous number survives a restart: it is read once before the first number and every
// number is stored before it is handed out, so a clock set back across a restart cannot repeat one.
// Without a ledger the previous number lives in memory only. Thread-safe; the ledger is called under
// the issuer's lock on the calling thread.
class AccountPlatformBetNumberIssuer {
 public:
  explicit AccountPlatformBetNumberIssuer(const kit::Clock& clock, BetNumberLedger* ledger = nullptr);

  // The next number's text. Throws what the ledger throws (the number is then not issued and not
  // counted), or kit::Error "betNumberExhausted" once the previous number is the largest 64-bit one.
  std::string next();
  // The next number itself, as `next()` issues it.
  std::int64_t nextNumber();

 private:
  const kit::Clock& clock_;
  BetNumberLedger* ledger_;
  std::mutex lock_;
  bool loaded_ = false;
  std::optional<std::int64_t> last_;
};

}  // namespace orv::foundation
