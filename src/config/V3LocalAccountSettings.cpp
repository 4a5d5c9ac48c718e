#include "config/V3LocalAccountSettings.h"

#include "config/RecordRules.h"
#include "config/V3LocalConfigurationError.h"
#include "kit/Decimal.h"
#include "kit/Text.h"
#include "kit/Url.h"

namespace orv::config {

namespace {

[[noreturn]] void refuseSettings() { throw V3LocalConfigurationException(V3LocalConfigurationError::invalidValue); }

// One or more ASCII digits, optionally a point and one or more ASCII digits: nothing else.
bool isPlainDecimalText(std::string_view text) {
  const auto digitsAt = [&text](std::size_t from) {
    std::size_t end = from;
    while (end < text.size() && text[end] >= '0' && text[end] <= '9') ++end;
    return end;
  };
  const std::size_t integerEnd = digitsAt(0);
  if (integerEnd == 0) return false;
  if (integerEnd == text.size()) return true;
  if (text[integerEnd] != '.') return false;
  const std::size_t fractionEnd = digitsAt(integerEnd + 1);
  return fractionEnd > integerEnd + 1 && fractionEnd == text.size();
}

bool isShareInRange(std::string_view share) {
  if (!isPlainDecimalText(share)) return false;
  const auto value = kit::Decimal::parse(share);
  if (!value) return false;
  static const kit::Decimal lowest = kit::Decimal::fromText("0.5");
  static const kit::Decimal highest = kit::Decimal::fromText("10");
  return *value >= lowest && *value <= highest;
}

bool isAcceptableLoginURL(std::string_view text) {
  const auto url = kit::Url::parse(text);
  if (!url) return false;
  if (!url->host || url->host->empty()) return false;
  if (url->userInfo) return false;  // a user name, a password, or an empty user part before "@"
  return url->normalizedScheme() == "https";
}

}  // namespace

void V3LocalAccountSettings::validate() const {
  for (const std::string* text : {&loginURL, &loginAccount, &share, &oddsSource, &oddsCheck, &preparation,
                                  &closeBeforeSeconds, &minimumActualQuota, &rounding}) {
    detail::requireUtf8(*text);
  }
  if (!isShareInRange(share)) refuseSettings();
  if (kit::text::graphemeCount(loginAccount) > 256) refuseSettings();
  if (kit::text::graphemeCount(loginURL) > 4096) refuseSettings();
  if (loginURL.empty()) return;
  if (!isAcceptableLoginURL(loginURL)) refuseSettings();
}

kit::json::Value toJson(const V3LocalAccountSettings& settings) {
  return kit::json::ObjectWriter()
      .field("loginURL", settings.loginURL)
      .field("loginAccount", settings.loginAccount)
      .field("share", settings.share)
      .field("showInSidebar", settings.showInSidebar)
      .field("oddsSource", settings.oddsSource)
      .field("oddsCheck", settings.oddsCheck)
      .field("preparation", settings.preparation)
      .field("closeBeforeSeconds", settings.closeBeforeSeconds)
      .field("minimumActualQuota", settings.minimumActualQuota)
      .field("rounding", settings.rounding)
      .take();
}

void fromJson(const kit::json::Value& value, V3LocalAccountSettings& settings) {
  const kit::json::ObjectReader reader(value);
  settings.loginURL = reader.required<std::string>("loginURL");
  settings.loginAccount = reader.required<std::string>("loginAccount");
  settings.share = reader.required<std::string>("share");
  settings.showInSidebar = reader.required<bool>("showInSidebar");
  settings.oddsSource = reader.required<std::string>("oddsSource");
  settings.oddsCheck = reader.required<std::string>("oddsCheck");
  settings.preparation = reader.required<std::string>("preparation");
  settings.closeBeforeSeconds = reader.required<std::string>("closeBeforeSeconds");
  settings.minimumActualQuota = reader.required<std::string>("minimumActualQuota");
  settings.rounding = reader.required<std::string>("rounding");
}

}  // namespace orv::config
