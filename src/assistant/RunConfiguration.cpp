#include "assistant/RunConfiguration.h"

#include "kit/Base64.h"
#include "kit/Crypto.h"

namespace orv::assistant {

namespace {

bool isJsonObjectOrArray(const std::string& bytes) {
  try {
    const kit::json::Value document = kit::json::parse(bytes);
    return document.isObject() || document.isArray();
  } catch (const kit::json::Error&) {
    return false;
  }
}

}  // namespace

ResolvedRunConfiguration::ResolvedRunConfiguration(StrategyInstanceScope scope, std::uint64_t revision,
                                                   std::string payload)
    : scope_(std::move(scope)), revision_(revision), payload_(std::move(payload)) {
  if (revision_ == 0 || !isJsonObjectOrArray(payload_))
    throw RunConfigurationError(run_configuration_error::InvalidConfiguration{});
  digest_ = kit::crypto::sha256Hex(payload_);
}

kit::json::Value toJson(const ResolvedRunConfiguration& value) {
  return kit::json::ObjectWriter()
      .field("scope", value.scope())
      .field("revision", value.revision())
      .field("digest", value.digest())
      .field("payload", kit::base64::encode(std::string_view(value.payload())))
      .take();
}

ResolvedRunConfiguration fromJson(const kit::json::Value& value, kit::json::Tag<ResolvedRunConfiguration>) {
  const kit::json::ObjectReader r(value);
  auto scope = r.required<StrategyInstanceScope>("scope");
  const auto revision = r.required<std::uint64_t>("revision");
  const auto encoded = r.required<std::string>("payload");
  const auto bytes = kit::base64::decode(encoded);
  if (!bytes) throw kit::json::Error(kit::json::ErrorCode::dataCorrupted, "payload", "not standard Base64");
  ResolvedRunConfiguration configuration(std::move(scope), revision, std::string(bytes->begin(), bytes->end()));
  if (r.required<std::string>("digest") != configuration.digest())
    throw RunConfigurationError(run_configuration_error::InvalidConfiguration{});
  return configuration;
}

asio::awaitable<ResolvedRunConfiguration> UnavailableGlobalModeConfigurationProvider::globalConfiguration() {
  throw RunConfigurationError(run_configuration_error::Unavailable{});
  co_return ResolvedRunConfiguration(StrategyInstanceScope::global(), 1, "{}");  // never reached
}

asio::awaitable<ResolvedRunConfiguration> RunConfigurationResolver::resolve(StrategyInstanceScope scope) const {
  // The sources are held by shared pointers copied into the frame: the resolver itself may go away.
  if (const auto* account = scope.accountInstanceID()) {
    const auto accounts = accounts_;
    ResolvedRunConfiguration answer = co_await accounts->configuration(*account);
    if (answer.scope() != scope) throw RunConfigurationError(run_configuration_error::ScopeMismatch{});
    co_return answer;
  }
  const auto global = global_;
  ResolvedRunConfiguration answer = co_await global->globalConfiguration();
  if (answer.scope() != scope) throw RunConfigurationError(run_configuration_error::ScopeMismatch{});
  co_return answer;
}

}  // namespace orv::assistant
