// Feeds arbitrary bytes to the reading of the assistant's account records: bookmark addresses (the
// bytes as an address text), browser scopes, bookmarks, account and capture-source runtime snapshots,
// proxy profile identifiers, quick amount presets and the phase words. Reading either gives a value or
// fails with a JSON error; a value that was read writes out to a document that reads back to an equal
// value, and a bookmark address is canonical (it reads back to itself, never with user information).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "assistant/BrowserScope.h"
#include "assistant/HistoryCollectorStartProof.h"
#include "assistant/ProxyProfile.h"
#include "assistant/QuickAmountPresets.h"
#include "assistant/RuntimeDomains.h"
#include "kit/Json.h"
#include "kit/Url.h"

namespace {

namespace json = orv::kit::json;
namespace assistant = orv::assistant;

void check(bool condition) {
  if (!condition) std::abort();
}

template <class T>
void roundTrip(const json::Value& document) {
  try {
    const T value = json::decode<T>(document);
    const std::string written = json::encodeText(value);
    const T reread = json::decode<T>(json::parse(written));
    check(reread == value);
    check(json::encodeText(reread) == written);
  } catch (const json::Error&) {
  }
}

void checkBookmarkAddress(std::string_view text) {
  const auto url = assistant::BrowserBookmarkURL::make(text);
  if (!url) return;
  check(url->rawValue().size() <= assistant::BrowserBookmarkURL::kMaximumBytes);
  const auto again = assistant::BrowserBookmarkURL::make(url->rawValue());
  check(again && *again == *url);
  const auto parsed = orv::kit::Url::parse(url->rawValue());
  check(parsed && !parsed->userInfo && parsed->host && !parsed->host->empty());
  check(parsed->scheme == "http" || parsed->scheme == "https");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  checkBookmarkAddress(text);
  json::Value document;
  try {
    document = json::parse(text);
  } catch (const json::Error&) {
    return 0;
  }
  roundTrip<assistant::BrowserBookmarkURL>(document);
  roundTrip<assistant::BrowserScope>(document);
  roundTrip<assistant::BrowserBookmark>(document);
  roundTrip<assistant::AccountRuntimeDomainSnapshot>(document);
  roundTrip<assistant::CaptureSourceRuntimeSnapshot>(document);
  roundTrip<assistant::ProxyProfileID>(document);
  roundTrip<assistant::QuickAmountPresetSettings>(document);
  roundTrip<assistant::HistoryCollectorReadiness>(document);
  roundTrip<assistant::HistoryDependentPlanStage>(document);
  return 0;
}
