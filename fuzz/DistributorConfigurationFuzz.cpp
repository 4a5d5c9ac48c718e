// Feeds arbitrary text to the distributor's "configuration.json" reader: a document either fails to
// decode with the JSON error or gives a configuration that writes back to the same configuration,
// validates or refuses with the wire error, and yields its allocation options and proxy endpoints;
// written over its own text, the members it does not know are kept.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "distributor/DistributorConfiguration.h"
#include "distributor/DistributorConfigurationFile.h"
#include "distributor/DistributorWireError.h"

using orv::distributor::DistributorConfiguration;
using orv::distributor::DistributorConfigurationFile;
using orv::distributor::DistributorWireError;

namespace {
void check(bool condition) {
  if (!condition) std::abort();
}
}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  DistributorConfiguration configuration;
  try {
    configuration = orv::kit::json::decodeText<DistributorConfiguration>(input);
  } catch (const orv::kit::json::Error&) {
    return 0;
  }
  const auto back =
      orv::kit::json::decodeText<DistributorConfiguration>(orv::kit::json::encodeText(configuration));
  check(back == configuration);
  try {
    configuration.validate();
  } catch (const DistributorWireError& error) {
    check(error.kind() == DistributorWireError::Kind::invalid);
  }
  (void)configuration.allocationOptions();
  for (const auto& proxy : configuration.proxies) (void)proxy.endpoint();
  const auto blanked = orv::kit::json::decodeText<DistributorConfiguration>(
      DistributorConfigurationFile::documentText(configuration));
  check(blanked.token.empty());
  // Written over the document it came from: every member we do not know is kept as it was, and the
  // document still reads as the same configuration (secrets blanked).
  const auto stored = orv::kit::json::parse(input);
  const auto over = DistributorConfigurationFile::documentOver(configuration, &stored);
  const auto known = orv::kit::json::parse(DistributorConfigurationFile::documentText(configuration));
  for (const auto& [key, value] : stored.asObject()) {
    if (key == "oddsCheck") continue;  // ours, absent when unset
    if (known.find(key) == nullptr) check(over.find(key) != nullptr && *over.find(key) == value);
  }
  check(orv::kit::json::decode<DistributorConfiguration>(over) == blanked);
  return 0;
}
