#include "platform/SchedulerSessionRestore.h"

#include "capture/AccountCapturedAPIConfigurationStore.h"
#include "foundation/AccountInstanceID.h"
#include "kit/CallOn.h"
#include "kit/MainThread.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "platform/V3AccountSessionProbe.h"

namespace orv::platform::SchedulerSessionRestore {

asio::awaitable<Outcome> probeOutcome(config::V3LocalAccountRecord account, std::optional<config::V3LocalProxyRecord> proxy,
                                      std::optional<config::V3ProxySecret> secret, V3AccountConfigurationFiles& files,
                                      Environment environment) {
  const Outcome skipped{Outcome::Kind::skipped, {}};
  if (!account.settings || account.settings->loginAccount.empty()) co_return skipped;
  if (account.proxyBindingCleared.value_or(false)) co_return skipped;
  if (account.proxyID && !proxy) co_return skipped;
  const auto id = foundation::AccountInstanceID::make(account.accountID.rawValue().upperString());
  if (!id) co_return skipped;
  std::optional<capture::AccountCapturedRealtimeContract> contract;
  try {
    auto folder = co_await files.directory(account.accountID.rawValue(), false);
    const kit::Clock& clock = environment.clock != nullptr ? *environment.clock : kit::SystemClock::instance();
    capture::AccountCapturedAPIConfigurationStore store(co_await asio::this_coro::executor, std::move(folder), clock);
    const auto contracts = co_await store.realtimeRequestContracts(*id);
    for (const auto& candidate : contracts) {
      if (candidate.endpoint == capture::AccountRealtimeReadEndpoint::queryResult) {
        contract = candidate;
        break;
      }
    }
  } catch (const std::exception&) {
    co_return skipped;
  }
  if (!contract || !contract->isComplete()) co_return skipped;

  std::vector<HttpCookie> cookies;
  try {
    cookies = co_await kit::callOn(
        kit::mainthread::executor(),
        V3AccountSessionProbe::cookies(environment.dataStoreRoot, account.userID, account.accountID));
  } catch (const std::exception&) {
    co_return skipped;
  }
  if (cookies.empty()) co_return skipped;

  V3AccountSessionProbe::ProbeRequest request;
  request.loginURL = account.settings->loginURL;
  request.cookies = std::move(cookies);
  request.requestPath = contract->request.path;
  for (const auto& field : contract->request.queryParameters) request.queryParameters.push_back(field);
  request.proxy = std::move(proxy);
  request.proxySecret = std::move(secret);
  request.caPem = environment.caPem;
  auto facts = co_await V3AccountSessionProbe::probe(std::move(request));
  if (!facts) co_return Outcome{Outcome::Kind::failed, {}};
  co_return Outcome{Outcome::Kind::restored, std::move(*facts)};
}

}  // namespace orv::platform::SchedulerSessionRestore
