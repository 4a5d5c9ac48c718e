#include "distribution/DistributionLedgerError.h"

#include <ostream>

#include "kit/Sqlite.h"

namespace orv::distribution {

namespace {

std::string caseName(DistributionLedgerError::Case c) {
  using C = DistributionLedgerError::Case;
  switch (c) {
    case C::invalidDecimal:
      return "invalidDecimal";
    case C::invalidValue:
      return "invalidValue";
    case C::invariantViolation:
      return "invariantViolation";
    case C::integrityFailure:
      return "integrityFailure";
    case C::unsupportedSchema:
      return "unsupportedSchema";
    case C::sqlite:
      return "sqlite";
    case C::storeAlreadyOpen:
      return "storeAlreadyOpen";
    case C::closed:
      return "closed";
  }
  return "unknown";
}

// The first `limit` characters (Unicode scalars) of a UTF-8 text; a cut never splits a character.
std::string firstCharacters(std::string_view text, std::size_t limit) {
  std::size_t count = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const auto byte = static_cast<unsigned char>(text[i]);
    if ((byte & 0xC0) != 0x80) {
      if (count == limit) return std::string(text.substr(0, i));
      ++count;
    }
  }
  return std::string(text);
}

}  // namespace

DistributionLedgerError::DistributionLedgerError(Case errorCase, std::string detail, std::int32_t number)
    : kit::Error(caseName(errorCase)), case_(errorCase), detail_(std::move(detail)), number_(number) {
  what_ = caseName(case_);
  if (case_ == Case::unsupportedSchema) {
    what_ += "(" + std::to_string(number_) + ")";
  } else if (case_ == Case::sqlite) {
    what_ += "(" + std::to_string(number_) + ": " + detail_ + ")";
  } else if (!detail_.empty()) {
    what_ += "(" + detail_ + ")";
  }
}

DistributionLedgerError DistributionLedgerError::sqlite(std::int32_t code, std::string_view message) {
  return {Case::sqlite, firstCharacters(message, 256), code};
}

DistributionLedgerError DistributionLedgerError::sqlite(const kit::sqlite::Error& error) {
  return sqlite(error.extendedCode(), error.sqliteMessage());
}

std::ostream& operator<<(std::ostream& out, const DistributionLedgerError& error) { return out << error.what(); }

}  // namespace orv::distribution
