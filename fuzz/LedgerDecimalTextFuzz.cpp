// Feeds arbitrary text to the ledger's decimal text rule and to the same rule as the schema's CHECK:
// both must give the same verdict for money (zero refused) and rebates (zero allowed). Text that
// parses as a decimal gives a canonical text that reads back as the same value and is stable.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "distribution/DistributionDecimalMath.h"
#include "distribution/DistributionLedgerError.h"
#include "distribution/DistributionLedgerSchemaText.h"
#include "distribution/LedgerDecimalText.h"
#include "kit/Sqlite.h"

using namespace orv;

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

kit::sqlite::Database& database() {
  static kit::sqlite::Database db = [] {
    auto d = kit::sqlite::Database::openInMemory();
    d.exec("CREATE TABLE money (v ANY NOT NULL CHECK (" ORV_LEDGER_MONEY("v") ")) STRICT;"
           "CREATE TABLE rebate (v ANY NOT NULL CHECK (" ORV_LEDGER_DECIMAL_NONNEGATIVE("v", "100", "3", "4", "5") ")) STRICT;");
    return d;
  }();
  return db;
}

bool textRule(std::string_view text, std::string_view maximum, bool allowsZero) {
  const auto value = distribution::LedgerDecimalText::make(text);
  if (!value) return false;
  try {
    distribution::LedgerDecimalText::validated(*value, "f", maximum, allowsZero);
    return true;
  } catch (const distribution::DistributionLedgerError&) {
    return false;
  }
}

bool checkRule(kit::sqlite::Sql insert, std::string_view text) {
  auto& db = database();
  kit::sqlite::Transaction tx(db);
  try {
    db.prepare(insert).bindText(1, text).run();
    return true;
  } catch (const kit::sqlite::Error& error) {
    check(error.isConstraint());
    return false;
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  // The ledger binds no text with a NUL (SQL would see a shorter text); the connection refuses it.
  if (input.find('\0') == std::string_view::npos) {
    check(textRule(input, "1000000000000", false) == checkRule("INSERT INTO money (v) VALUES (?1)", input));
    check(textRule(input, "100", true) == checkRule("INSERT INTO rebate (v) VALUES (?1)", input));
  }
  if (const auto value = kit::Decimal::parse(input)) {
    const std::string canonical = distribution::DistributionDecimalMath::canonicalText(*value);
    const auto back = kit::Decimal::parse(canonical);
    check(back && *back == *value);
    check(distribution::DistributionDecimalMath::canonicalText(*back) == canonical);
    check(canonical.find_first_of("eE") == std::string::npos);
    if (const auto ledger = distribution::DistributionDecimalMath::ledgerText(*value)) {
      check(ledger->rawValue() == canonical && !value->isNegative());
    } else {
      check(value->isNegative() || canonical.find('.') != std::string::npos);  // more than 24 fraction digits
    }
  }
  return 0;
}
