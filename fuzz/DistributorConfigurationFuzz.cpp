// Feeds arbitrary text to the distributor's "configuration.json" reader: a document either fails to
// decode with the JSON error or gives a configuration that writes back to the same configuration,
// validates or refuses with the wire error, and yields its allocation options and proxy endpoints.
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
  return 0;
}
