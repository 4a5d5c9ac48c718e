#pragma once

// The configuration a strategy instance runs with, resolved for its scope: an opaque JSON document kept
// byte for byte with its SHA-256, and the resolver that asks the account's or the global mode's source.

#include <cstdint>
#include <memory>
#include <string>

#include "assistant/StrategyInstanceValues.h"
#include "foundation/CaseError.h"
#include "kit/Asio.h"
#include "kit/Json.h"

namespace orv::assistant {

namespace run_configuration_case {
using foundation::error_case::Plain;
}

using RunConfigurationError =
    foundation::CaseError<run_configuration_case::Plain<"unavailable">,
                          run_configuration_case::Plain<"invalidConfiguration">,
                          run_configuration_case::Plain<"scopeMismatch">>;
namespace run_configuration_error {
using Unavailable = run_configuration_case::Plain<"unavailable">;
using InvalidConfiguration = run_configuration_case::Plain<"invalidConfiguration">;
using ScopeMismatch = run_configuration_case::Plain<"scopeMismatch">;
}  // namespace run_configuration_error

class ResolvedRunConfiguration {
 public:
  // invalidConfiguration for revision 0 or a payload that is not a JSON object or array. The digest is
  // the SHA-256 of the payload bytes exactly as given, in lowercase hexadecimal.
  ResolvedRunConfiguration(StrategyInstanceScope scope, std::uint64_t revision, std::string payload);

  const StrategyInstanceScope& scope() const noexcept { return scope_; }
  std::uint64_t revision() const noexcept { return revision_; }
  const std::string& digest() const noexcept { return digest_; }
  const std::string& payload() const noexcept { return payload_; }

  friend bool operator==(const ResolvedRunConfiguration&, const ResolvedRunConfiguration&) = default;

 private:
  StrategyInstanceScope scope_;
  std::uint64_t revision_;
  std::string digest_;
  std::string payload_;
};

// {"scope", "revision", "digest", "payload"}: the payload's exact bytes in standard Base64. Reading
// rebuilds the value and refuses a stored digest that is not the payload's (invalidConfiguration).
kit::json::Value toJson(const ResolvedRunConfiguration& value);
ResolvedRunConfiguration fromJson(const kit::json::Value& value, kit::json::Tag<ResolvedRunConfiguration>);

class AccountRunConfigurationProvider {
 public:
  virtual ~AccountRunConfigurationProvider() = default;
  virtual asio::awaitable<ResolvedRunConfiguration> configuration(foundation::AccountInstanceID account) = 0;
};

class GlobalModeConfigurationProvider {
 public:
  virtual ~GlobalModeConfigurationProvider() = default;
  virtual asio::awaitable<ResolvedRunConfiguration> globalConfiguration() = 0;
};

// The global mode's source while there is none: always unavailable.
class UnavailableGlobalModeConfigurationProvider final : public GlobalModeConfigurationProvider {
 public:
  asio::awaitable<ResolvedRunConfiguration> globalConfiguration() override;
};

// Asks the source of the scope (never the other one, nothing cached) and accepts only an answer of
// that scope (else scopeMismatch); the source's failures pass unchanged.
class RunConfigurationResolver {
 public:
  RunConfigurationResolver(std::shared_ptr<AccountRunConfigurationProvider> accounts,
                           std::shared_ptr<GlobalModeConfigurationProvider> global)
      : accounts_(std::move(accounts)), global_(std::move(global)) {}

  asio::awaitable<ResolvedRunConfiguration> resolve(StrategyInstanceScope scope) const;

 private:
  std::shared_ptr<AccountRunConfigurationProvider> accounts_;
  std::shared_ptr<GlobalModeConfigurationProvider> global_;
};

}  // namespace orv::assistant
