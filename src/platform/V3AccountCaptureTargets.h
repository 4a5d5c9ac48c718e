#pragma once

// The capture target catalogue: the request kinds of the betting site an account's configuration must
// have been seen to make (account-wide reads, both products' odds on both boards, and the four bet
// submissions), the names the capture window speaks of them by, and what one page observation
// credits to an account.

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "browser/HumanVerifiedCaptureBrowser.h"
#include "capture/AccountCapturedInformation.h"

namespace orv::platform {

struct V3CaptureTarget {
  std::string key;
  std::string name;
  std::string hint;
  bool needsRealBet = false;
  friend bool operator==(const V3CaptureTarget&, const V3CaptureTarget&) = default;
};

namespace V3CaptureTargets {

// The 25 required keys in ascending code-point order, built once.
const std::vector<V3CaptureTarget>& allTargets();
// A catalogue key's own name; any other key gets five replacements ("orvane20" → "奥凡2.0",
// "orvane_disk" → "奥凡网盘", "shared" → "公共", ":" → "·", "_" → " ").
std::string targetName(std::string_view key);

// All 21 read-only keys are among `targets` (extra keys do not matter).
bool hasAllReadOnlyTargets(const std::set<std::string>& targets);
// The real-bet targets among `targets`: 0 to 4.
int observedRealBetCount(const std::set<std::string>& targets);
// The real-bet targets still missing, in the fixed order main/single of "orvane20", then of
// "orvane_disk".
std::vector<V3CaptureTarget> orderedMissingRealBetTargets(const std::set<std::string>& targets);

// The catalogue targets whose key is not among `targets`, in catalogue order; of these the read-only
// and the real-bet ones.
std::vector<V3CaptureTarget> missingTargets(const std::set<std::string>& targets);
std::vector<V3CaptureTarget> missingReadOnlyTargets(const std::set<std::string>& targets);
std::vector<V3CaptureTarget> missingRealBetTargets(const std::set<std::string>& targets);

// What an entry keeps of its observations besides its target keys.
struct Evidence {
  const std::set<std::string>& targets;
  std::optional<capture::AccountCapturedInformation>& capturedAccountInformation;
  std::set<std::string>& verifiedSubmissionTargetKeys;
  bool& verifiedUnsettledContract;
};

// The keys one observation contributes; folds its member information and complete contracts into
// the evidence on the way.
std::set<std::string> effectiveTargetKeys(const browser::SanitizedObservation& observation, Evidence evidence);

// One line "• " + name per target, joined with line feeds.
std::string bulletLines(const std::vector<V3CaptureTarget>& targets);

}  // namespace V3CaptureTargets

}  // namespace orv::platform
