#include "foundation/AccountSubmissionValidator.h"

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "kit/Text.h"

namespace orv::foundation {

namespace {

// Item identifiers and order numbers compare trimmed, canonically equivalent texts alike. Ill-formed
// UTF-8 is compared by its bytes: normalising it would turn every ill-formed sequence into U+FFFD, so
// that a receipt line could answer an item whose identifier differs from its own.
std::string comparable(std::string_view text) {
  std::string trimmed = kit::text::trim(text);
  return kit::text::isValidUtf8(trimmed) ? kit::text::toNfc(trimmed) : trimmed;
}

template <class Item, class Field>
std::vector<std::string> comparableTexts(const std::vector<Item>& items, Field field) {
  std::vector<std::string> texts;
  texts.reserve(items.size());
  for (const auto& item : items) texts.push_back(comparable(item.*field));
  return texts;
}

bool anyEmpty(const std::vector<std::string>& texts) {
  return std::any_of(texts.begin(), texts.end(), [](const std::string& text) { return text.empty(); });
}

std::set<std::string> distinct(const std::vector<std::string>& texts) { return {texts.begin(), texts.end()}; }

}  // namespace

AccountSubmissionOutcome AccountSubmissionValidator::classify(
    const AccountPlatformSubmissionResponse& response, const AccountSubmissionCommand& command) {
  const AccountActionIdentity& identity = command.identity;
  const auto manual = [&](std::string_view reason) -> AccountSubmissionOutcome {
    return AccountSubmissionOutcome::NeedsManualConfirmation{identity, std::string(reason)};
  };

  if (response.identity != identity) return manual(kIdentityMismatch);

  if (!response.platformReportedSuccess) return manual(kMissingStatus);
  if (!*response.platformReportedSuccess) {
    return AccountSubmissionOutcome::DefinitelyFailed{identity, std::string(kPlatformFailure)};
  }

  if (!response.returnedPeriod || *response.returnedPeriod != identity.targetPeriod)
    return manual(kPeriodMismatch);

  const auto commandItems = comparableTexts(command.items, &AccountSubmissionItem::itemID);
  const auto commandSet = distinct(commandItems);
  if (commandItems.empty() || anyEmpty(commandItems) || commandSet.size() != commandItems.size()) {
    return manual(kInvalidCommandItems);
  }

  const auto receiptItems = comparableTexts(response.items, &AccountSubmissionReceiptItem::itemID);
  const auto receiptSet = distinct(receiptItems);
  if (receiptItems.size() != commandItems.size() || receiptSet.size() != receiptItems.size() ||
      receiptSet != commandSet) {
    return manual(kReceiptItemsMismatch);
  }

  const auto oddNos = comparableTexts(response.items, &AccountSubmissionReceiptItem::oddNo);
  if (anyEmpty(oddNos)) return manual(kEmptyOddNo);
  if (distinct(oddNos).size() != oddNos.size()) return manual(kDuplicateOddNo);

  const bool oddsPositive = std::all_of(response.items.begin(), response.items.end(), [](const auto& line) {
    return line.actualOdds.value() > kit::Decimal::zero();
  });
  if (!oddsPositive) return manual(kInvalidOdds);

  return AccountValidatedSubmissionReceipt{identity, response.items};
}

}  // namespace orv::foundation
