// Feeds arbitrary bytes to the readers of the account configuration files: the form command, the
// draft recovery, the review state, the landing page and the refresh-odds document. Each either reads
// or fails with a JSON error (the landing reader never fails); what reads writes out and reads back
// equal.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "capture/AccountAPITemplate.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "platform/V3AccountFormCommand.h"

namespace {

void check(bool condition) {
  if (!condition) std::abort();
}

template <class F>
void tolerant(F&& read) {
  try {
    read();
  } catch (const orv::kit::json::Error&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  namespace json = orv::kit::json;
  using orv::platform::V3AccountConfigurationFiles;
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  tolerant([&] {
    const auto command = json::decodeText<orv::platform::V3AccountFormCommand>(bytes);
    check(json::decodeText<orv::platform::V3AccountFormCommand>(json::encodeText(command)) == command);
  });
  tolerant([&] {
    const auto recovery = json::decodeText<orv::platform::V3AccountDraftRecovery>(bytes);
    const auto back = json::decodeText<orv::platform::V3AccountDraftRecovery>(json::encodeText(recovery));
    check(back.command == recovery.command && back.passwordReference == recovery.passwordReference &&
          back.updatedAt == recovery.updatedAt);
  });
  tolerant([&] {
    const auto state = V3AccountConfigurationFiles::decodeState(bytes);
    check(V3AccountConfigurationFiles::decodeState(V3AccountConfigurationFiles::encodeState(state)) == state);
  });
  if (const auto url = V3AccountConfigurationFiles::decodeLanding(bytes)) {
    try {
      check(V3AccountConfigurationFiles::decodeLanding(V3AccountConfigurationFiles::encodeLanding(*url)) ==
            url);
    } catch (const json::Error&) {
      // Text that is not UTF-8 cannot be written.
    }
  }
  tolerant([&] {
    const auto document = json::decodeText<orv::capture::AccountTemplateRefreshOddsContractDocument>(bytes);
    check(json::decodeText<orv::capture::AccountTemplateRefreshOddsContractDocument>(
              json::encodeText(document)) == document);
  });
  return 0;
}
