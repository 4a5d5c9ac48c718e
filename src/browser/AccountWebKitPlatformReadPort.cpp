#include "browser/AccountWebKitPlatformReadPort.h"

#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/system/system_error.hpp>

#include <map>
#include <utility>

#include "foundation/AccountPlatformReadFailure.h"
#include "kit/CallOn.h"
#include "kit/Decimal.h"
#include "kit/MainThread.h"
#include "kit/Text.h"

namespace orv::browser {

namespace {

using foundation::AccountPlatformReadError;
using foundation::AccountPlatformReadFailure;

struct PortCore {
  asio::strand<asio::any_io_executor> strand;
  foundation::AccountSessionIdentity identity;
  std::shared_ptr<AccountWebKitProfile> profile;
  std::shared_ptr<AccountWebSessionAuthority> authority;
  std::shared_ptr<AccountWebSessionEventRecording> events;
};

bool cancelledNow(const asio::cancellation_state& state) {
  return state.cancelled() != asio::cancellation_type::none;
}

asio::awaitable<bool> permitsOnMain(std::shared_ptr<AccountWebSessionAuthority> authority,
                                    foundation::AccountSessionIdentity identity) {
  co_return authority->permits(identity);
}

asio::awaitable<void> cancelOnMain(std::shared_ptr<AccountWebKitProfile> profile, foundation::RequestID requestID,
                                   foundation::AccountSessionIdentity identity) {
  profile->cancel(requestID, identity);
  co_return;
}

asio::awaitable<AccountPlatformReadMessage> readOnMain(std::shared_ptr<AccountWebKitProfile> profile,
                                                       foundation::AccountFactsRequest request,
                                                       std::optional<foundation::PeriodID> expected) {
  co_return co_await profile->performRead(std::move(request), std::move(expected));
}

AccountWebSessionEvent readEvent(const PortCore& core, AccountWebSessionEventCode code,
                                 const foundation::RequestID& requestID, std::optional<std::string> reason) {
  return AccountWebSessionEvent{code, core.identity.userID, core.identity.accountID, core.identity.generation,
                                requestID, std::move(reason)};
}

asio::awaitable<foundation::AccountFactsEnvelope> readOnStrand(std::shared_ptr<PortCore> core,
                                                               foundation::AccountFactsRequest request) {
  if (cancelledNow(co_await asio::this_coro::cancellation_state)) {
    throw AccountPlatformReadError(AccountPlatformReadFailure::cancelled);
  }
  if (!request.isStructurallyValid()) throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
  if (request.identity != core->identity) throw AccountPlatformReadError(AccountPlatformReadFailure::identityMismatch);
  if (!co_await kit::callOn(kit::mainthread::executor(), permitsOnMain(core->authority, core->identity))) {
    throw AccountPlatformReadError(AccountPlatformReadFailure::sessionChanged);
  }
  const std::optional<foundation::PeriodID> expected = AccountWebKitPlatformReadPort::expectedPeriod(request.kind);
  co_await core->events->record(
      readEvent(*core, AccountWebSessionEventCode::platformReadStarted, request.requestID, std::nullopt));

  std::optional<AccountPlatformReadFailure> failure;
  bool ownCancellation = false;
  std::optional<foundation::AccountFactsEnvelope> envelope;
  try {
    AccountPlatformReadMessage message =
        co_await kit::callOn(kit::mainthread::executor(), readOnMain(core->profile, request, expected));
    if (cancelledNow(co_await asio::this_coro::cancellation_state)) {
      ownCancellation = true;
    } else if (!co_await kit::callOn(kit::mainthread::executor(), permitsOnMain(core->authority, core->identity))) {
      failure = AccountPlatformReadFailure::sessionChanged;
    } else {
      envelope = AccountWebKitPlatformReadPort::adapt(core->identity, message, request, expected);
    }
  } catch (const AccountPlatformReadError& error) {
    failure = error.failure();
  } catch (const boost::system::system_error& error) {
    if (error.code() == asio::error::operation_aborted) {
      ownCancellation = true;
    } else {
      failure = AccountPlatformReadFailure::unavailable;
    }
  } catch (...) {
    failure = AccountPlatformReadFailure::unavailable;
  }
  if (ownCancellation) {
    co_await kit::callOn(kit::mainthread::executor(), cancelOnMain(core->profile, request.requestID, core->identity));
    failure = AccountPlatformReadFailure::cancelled;
  }
  if (failure.has_value()) {
    co_await core->events->record(readEvent(*core, AccountWebSessionEventCode::platformReadFailed, request.requestID,
                                            std::string(foundation::reasonCode(*failure))));
    throw AccountPlatformReadError(*failure);
  }
  co_await core->events->record(
      readEvent(*core, AccountWebSessionEventCode::platformReadSucceeded, request.requestID, std::nullopt));
  co_return std::move(*envelope);
}

asio::awaitable<void> cancelOnStrand(std::shared_ptr<PortCore> core, foundation::RequestID requestID) {
  co_await kit::callOn(kit::mainthread::executor(), cancelOnMain(core->profile, requestID, core->identity));
}

template <class Identifier>
Identifier identifierOf(const std::string& text) {
  std::optional<Identifier> id = Identifier::make(text);
  if (!id.has_value()) throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
  return std::move(*id);
}

}  // namespace

std::optional<foundation::PeriodID> AccountWebKitPlatformReadPort::expectedPeriod(
    const foundation::AccountFactsRequestKind& kind) {
  using Kind = foundation::AccountFactsRequestKind;
  if (const auto* execution = std::get_if<Kind::Execution>(&kind.value)) return execution->period;
  if (const auto* verification = std::get_if<Kind::UserInitiatedVerification>(&kind.value)) return verification->period;
  return std::nullopt;
}

foundation::DecimalAmount AccountWebKitPlatformReadPort::decimalAmount(std::string_view text) {
  if (text.empty() || kit::text::trim(text) != text) throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
  const std::optional<kit::Decimal> value = kit::Decimal::parse(text);
  if (!value.has_value()) throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
  try {
    return foundation::DecimalAmount(*value);
  } catch (const foundation::DecimalAmountError&) {
    throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
  }
}

foundation::AccountFactsEnvelope AccountWebKitPlatformReadPort::adapt(
    const foundation::AccountSessionIdentity& identity, const AccountPlatformReadMessage& message,
    const foundation::AccountFactsRequest& request, const std::optional<foundation::PeriodID>& expectedPeriod) {
  if (message.userID != identity.userID.rawValue() || message.accountID != identity.accountID.rawValue() ||
      message.generation != identity.generation ||
      message.sessionInstanceID != identity.sessionInstanceID.rawValue() ||
      message.requestID != request.requestID.rawValue()) {
    throw AccountPlatformReadError(AccountPlatformReadFailure::identityMismatch);
  }
  const std::optional<std::string> expected =
      expectedPeriod ? std::optional<std::string>(expectedPeriod->rawValue()) : std::nullopt;
  if (message.period != expected) throw AccountPlatformReadError(AccountPlatformReadFailure::identityMismatch);

  std::map<foundation::ProductID, foundation::AccountProductFacts> products;
  for (const AccountPlatformReadMessage::Product& product : message.products) {
    foundation::ProductID productID = identifierOf<foundation::ProductID>(product.id);
    std::vector<foundation::AccountPlayFacts> plays;
    for (const AccountPlatformReadMessage::Product::Play& play : product.plays) {
      foundation::PlayID playID = identifierOf<foundation::PlayID>(play.id);
      foundation::DecimalAmount single = decimalAmount(play.singleLimit);
      foundation::DecimalAmount period = decimalAmount(play.periodLimit);
      std::optional<foundation::DecimalAmount> odds;
      if (play.odds) odds = decimalAmount(*play.odds);
      std::optional<foundation::DecimalAmount> rebate;
      if (play.rebate) rebate = decimalAmount(*play.rebate);
      plays.push_back(foundation::AccountPlayFacts{std::move(playID), single, period, odds, rebate});
    }
    foundation::DecimalAmount total = decimalAmount(product.totalPeriodLimit);
    foundation::AccountProductFacts facts{productID, total, std::move(plays)};
    if (!products.emplace(productID, std::move(facts)).second) {
      throw AccountPlatformReadError(AccountPlatformReadFailure::unavailable);
    }
  }
  foundation::DecimalAmount quota = decimalAmount(message.platformQuota);
  foundation::DecimalAmount unsettled = decimalAmount(message.unsettledAmount);
  foundation::AccountPlatformFacts facts{message.memberAccount, message.creditType, quota, unsettled,
                                         std::move(products),  kit::Instant(message.observedAt),
                                         std::nullopt,         std::nullopt};
  return foundation::AccountFactsEnvelope{request.requestID, identity, request.kind, std::move(facts)};
}

std::shared_ptr<foundation::AccountPlatformReadPort> AccountWebKitPlatformReadPort::make(
    asio::any_io_executor executor, foundation::AccountSessionIdentity identity,
    std::shared_ptr<AccountWebKitProfile> profile, std::shared_ptr<AccountWebSessionAuthority> authority,
    std::shared_ptr<AccountWebSessionEventRecording> events) {
  auto core = std::make_shared<PortCore>(PortCore{asio::make_strand(std::move(executor)), identity,
                                                  std::move(profile), std::move(authority), std::move(events)});
  return std::make_shared<foundation::AccountPlatformReadPort>(foundation::AccountPlatformReadPort{
      identity,
      [core](foundation::AccountFactsRequest request) {
        return kit::callOn(core->strand, readOnStrand(core, std::move(request)));
      },
      [core](foundation::RequestID requestID) { return kit::callOn(core->strand, cancelOnStrand(core, requestID)); }});
}

}  // namespace orv::browser
