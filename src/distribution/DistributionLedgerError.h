#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>

#include "kit/Error.h"

namespace orv::kit::sqlite {
class Error;
}

namespace orv::distribution {

// The one error of every ledger operation. No case carries a text for the user; callers show or log
// the case and its word. code() is the case's name; detail() its field, code word or SQLite message.
class DistributionLedgerError : public kit::Error {
 public:
  enum class Case {
    invalidDecimal,      // detail: the field
    invalidValue,        // detail: the field
    invariantViolation,  // detail: the code word
    integrityFailure,    // detail: the code word
    unsupportedSchema,   // number: the version found (0: the SQLite library is too old)
    sqlite,              // number: SQLite's extended result code; detail: its message, at most 256 characters
    storeAlreadyOpen,
    closed,
  };

  static DistributionLedgerError invalidDecimal(std::string field) { return {Case::invalidDecimal, std::move(field)}; }
  static DistributionLedgerError invalidValue(std::string field) { return {Case::invalidValue, std::move(field)}; }
  static DistributionLedgerError invariantViolation(std::string code) {
    return {Case::invariantViolation, std::move(code)};
  }
  static DistributionLedgerError integrityFailure(std::string code) { return {Case::integrityFailure, std::move(code)}; }
  static DistributionLedgerError unsupportedSchema(std::int32_t version) {
    return {Case::unsupportedSchema, {}, version};
  }
  // The message is cut to its first 256 characters.
  static DistributionLedgerError sqlite(std::int32_t code, std::string_view message);
  // SQLite's refusal as the ledger reports it: the extended code and SQLite's own message.
  static DistributionLedgerError sqlite(const kit::sqlite::Error& error);
  static DistributionLedgerError storeAlreadyOpen() { return {Case::storeAlreadyOpen, {}}; }
  static DistributionLedgerError closed() { return {Case::closed, {}}; }

  Case errorCase() const noexcept { return case_; }
  const std::string& detail() const noexcept { return detail_; }
  std::int32_t number() const noexcept { return number_; }

  const char* what() const noexcept override { return what_.c_str(); }

  friend bool operator==(const DistributionLedgerError& a, const DistributionLedgerError& b) noexcept {
    return a.case_ == b.case_ && a.detail_ == b.detail_ && a.number_ == b.number_;
  }
  friend std::ostream& operator<<(std::ostream& out, const DistributionLedgerError& error);

 private:
  DistributionLedgerError(Case errorCase, std::string detail, std::int32_t number = 0);

  Case case_;
  std::string detail_;
  std::int32_t number_ = 0;
  std::string what_;
};

}  // namespace orv::distribution
