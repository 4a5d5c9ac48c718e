#pragma once

// One betting account's web side for the web-session runtime: its web view on the account's own
// data store, running page reads one at a time. A read evaluates the read script in the page and
// waits until the page posts the answer to a message handler that exists only for that read; the
// answer is checked for where it comes from, decoded strictly and matched to the read in flight.
//
// The handler and the script live in a script world of their own, apart from the page's scripts:
// the site's own code can neither see the handler (to post a forged answer) nor touch what the read
// script uses. WebKitGTK tells the receiver neither the frame nor the origin of a posted message, so
// the read script's post is wrapped with a token known only to the main frame's instance of that
// world (a post from a subframe lacks it), and the web view's address at the time of the post must
// be the fixed page on the fixed page's origin.
//
// Main thread only. The profile never navigates its web view and never places it in a window.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <variant>

#include <boost/asio/any_completion_handler.hpp>

#include "browser/AccountWebSessionContracts.h"
#include "browser/StrictAccountPlatformReadDecoder.h"
#include "foundation/AccountFactsRequest.h"
#include "foundation/AccountPlatformReadFailure.h"
#include "kit/Asio.h"
#include "kit/Clock.h"
#include "kit/Task.h"
#include "kit/Uuid.h"

typedef struct _WebKitNetworkSession WebKitNetworkSession;
typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _JSCValue JSCValue;

namespace orv::browser {

class AccountWebKitProfile : public std::enable_shared_from_this<AccountWebKitProfile> {
 public:
  // The script world of the read handler and the read script.
  static constexpr const char* kScriptWorld = "orvAccountPlatformRead";

  // Makes the web view on `dataStore` (which the profile keeps a reference to). No page is loaded.
  static std::shared_ptr<AccountWebKitProfile> create(foundation::UserID userID, foundation::AccountID accountID,
                                                      kit::Uuid dataStoreIdentifier, WebKitNetworkSession* dataStore,
                                                      AccountPlatformReadPageContract pageContract,
                                                      std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider,
                                                      std::shared_ptr<AccountWebSessionEventRecording> events,
                                                      kit::Clock& clock);
  ~AccountWebKitProfile();
  AccountWebKitProfile(const AccountWebKitProfile&) = delete;
  AccountWebKitProfile& operator=(const AccountWebKitProfile&) = delete;

  const foundation::UserID& userID() const noexcept { return userID_; }
  const foundation::AccountID& accountID() const noexcept { return accountID_; }
  const kit::Uuid& dataStoreIdentifier() const noexcept { return dataStoreIdentifier_; }
  WebKitNetworkSession* dataStore() const noexcept { return dataStore_; }
  // Null once the profile is destroyed.
  WebKitWebView* webView() const noexcept { return webView_; }
  bool isDestroyed() const noexcept { return destroyed_; }
  bool isReading() const noexcept { return pending_ != nullptr; }

  // Runs one page read: the message that answers `request`, naming `expectedPeriod` (or no period).
  // Throws foundation::AccountPlatformReadError; cancelling the caller ends the read as cancelled.
  // A request id is admitted once per profile. On the main thread.
  asio::awaitable<AccountPlatformReadMessage> performRead(foundation::AccountFactsRequest request,
                                                          std::optional<foundation::PeriodID> expectedPeriod);
  // Ends the pending read as cancelled when it is the read of that request and identity.
  void cancel(const foundation::RequestID& requestID, const foundation::AccountSessionIdentity& identity);
  // Fails the pending read (sessionChanged), drops the web view and clears the store's website data.
  // Idempotent; never fails.
  asio::awaitable<void> destroy();

  // "v3AccountPlatformRead_" and the request's UUID in upper case without hyphens.
  static std::string messageHandlerName(const foundation::RequestID& requestID);
  // Whether the page address is on the fixed page's origin: same scheme and host (ignoring case) and
  // port (443 for https and 80 otherwise when none is written).
  static bool originMatches(std::string_view fixedPageURL, std::string_view pageURL);

 private:
  struct PendingRead;
  struct MessageLink;
  using Outcome = std::variant<AccountPlatformReadMessage, foundation::AccountPlatformReadFailure>;

  AccountWebKitProfile(foundation::UserID userID, foundation::AccountID accountID, kit::Uuid dataStoreIdentifier,
                       WebKitNetworkSession* dataStore, AccountPlatformReadPageContract pageContract,
                       std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider,
                       std::shared_ptr<AccountWebSessionEventRecording> events, kit::Clock& clock);

  static asio::awaitable<AccountPlatformReadMessage> read(std::weak_ptr<AccountWebKitProfile> weak,
                                                          foundation::AccountFactsRequest request,
                                                          std::optional<foundation::PeriodID> expectedPeriod);
  static asio::awaitable<void> clearData(WebKitNetworkSession* dataStore);
  static void onScriptMessage(WebKitUserContentManager* manager, JSCValue* value, void* link);
  static asio::awaitable<void> expireRead(std::weak_ptr<AccountWebKitProfile> weak, std::weak_ptr<PendingRead> read,
                                          kit::Clock* clock, std::uint64_t milliseconds);

  bool showsFixedPage() const;
  void begin(const std::shared_ptr<PendingRead>& read, const std::string& script);
  void receive(const std::shared_ptr<PendingRead>& read, JSCValue* value);
  void finishPending(Outcome outcome);
  void recordRejected(std::string reasonCode, std::optional<foundation::RequestID> requestID);
  void releaseWebView();

  const foundation::UserID userID_;
  const foundation::AccountID accountID_;
  const kit::Uuid dataStoreIdentifier_;
  WebKitNetworkSession* const dataStore_;
  const AccountPlatformReadPageContract pageContract_;
  const std::shared_ptr<AccountPlatformReadScriptProviding> scriptProvider_;
  const std::shared_ptr<AccountWebSessionEventRecording> events_;
  kit::Clock* const clock_;
  WebKitUserContentManager* contentManager_ = nullptr;
  WebKitWebView* webView_ = nullptr;
  std::shared_ptr<PendingRead> pending_;
  std::set<foundation::RequestID> requestTombstones_;
  bool destroyed_ = false;
};

}  // namespace orv::browser
