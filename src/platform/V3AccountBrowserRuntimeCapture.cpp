// The capture workflow's side of the runtime: target queries, notices, the capture state and save
// gate, the recording of page observations and the configuration acquisition.

#include <gtkmm.h>

#include <cxxabi.h>

#include <boost/asio/post.hpp>
#include <boost/asio/this_coro.hpp>
#include <cstdlib>
#include <typeinfo>

#include "browser/V3AccountBrowserWindows.h"
#include "capture/CaptureFileError.h"
#include "kit/FileError.h"
#include "kit/Text.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "platform/V3AccountConfigurationFiles.h"
#include "platform/V3AccountPlatformFacts.h"
#include "platform/V3CaptureNotices.h"

namespace orv::platform {
namespace {

using Runtime = V3AccountBrowserRuntime;

Gtk::Window* windowOfContent(browser::V3BrowserWindowContentView* content) {
  if (content == nullptr) return nullptr;
  return dynamic_cast<Gtk::Window*>(content->get_root());
}

browser::V3AccountCaptureContentView* captureViewOf(const Runtime::Entry& entry) {
  return dynamic_cast<browser::V3AccountCaptureContentView*>(entry.content);
}

// The error's domain and code for the failure log, and its text for the diagnostic line.
struct ErrorFacts {
  std::string domain;
  long long code = 0;
  std::string description;
};

ErrorFacts errorFactsOf(const std::exception_ptr& error) {
  try {
    std::rethrow_exception(error);
  } catch (const capture::CaptureFileError& e) {
    return {"NSCocoaErrorDomain", e.number(), e.what()};
  } catch (const kit::FileError& e) {
    return {"NSPOSIXErrorDomain", e.systemError(), e.what()};
  } catch (const boost::system::system_error& e) {
    return {"NSPOSIXErrorDomain", e.code().value(), e.what()};
  } catch (const kit::Error& e) {
    return {std::string(e.code()), 1, e.what()};
  } catch (const std::exception& e) {
    return {"orvane28.error", 1, e.what()};
  } catch (...) {
    return {"orvane28.error", 1, "unknown error"};
  }
}

std::string errorTypeName(const std::exception& error) {
  const char* mangled = typeid(error).name();
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> demangled(abi::__cxa_demangle(mangled, nullptr, nullptr, &status), std::free);
  std::string name = status == 0 && demangled ? demangled.get() : mangled;
  // The outermost name without its namespaces; template arguments stay whole.
  const auto arguments = name.find('<');
  if (const auto at = name.rfind("::", arguments); at != std::string::npos) name.erase(0, at + 2);
  return name;
}

bool wholeMemberMatches(const std::map<std::string, std::string>& values, const std::string& loginAccount) {
  const auto it = values.find("member_account");
  return it != values.end() && kit::text::equalsIgnoringCase(it->second, loginAccount);
}

bool verifiesLive(const std::map<std::string, std::string>& values, const std::string& loginAccount) {
  const auto credit = values.find("credit");
  return wholeMemberMatches(values, loginAccount) && credit != values.end() && isReadableCredit(credit->second);
}

}  // namespace

V3AccountBrowserRuntime::CaptureCalls V3AccountBrowserRuntime::accountCapturePageCalls() {
  CaptureCalls calls;
  calls.startCapture = [](Entry& entry) -> asio::awaitable<void> {
    if (entry.browser) entry.browser->startCapture(false);
    co_return;
  };
  calls.pauseCapture = [](Entry& entry) {
    if (entry.browser) entry.browser->pauseCapture();
  };
  calls.state = [](const Entry& entry) {
    return entry.browser ? entry.browser->state() : browser::HumanVerifiedCaptureState::failedClosed;
  };
  calls.acquire = [](Entry& entry, std::string script,
                     kit::json::Value arguments) -> asio::awaitable<std::optional<kit::json::Value>> {
    if (!entry.browser) co_return std::nullopt;
    // The acquisition function lives in the page's own world, beside the capture script.
    co_return co_await entry.browser->callPageWorldJavaScript(std::move(script), std::move(arguments));
  };
  calls.autofill = [](Entry& entry) -> asio::awaitable<void> {
    if (entry.browser) co_await entry.browser->autofillCredentialsAfterExplicitStart();
  };
  return calls;
}

// ---- Targets ----

const std::vector<V3CaptureTarget>& V3AccountBrowserRuntime::allTargets() { return V3CaptureTargets::allTargets(); }

std::string V3AccountBrowserRuntime::targetName(std::string_view key) { return V3CaptureTargets::targetName(key); }

std::set<std::string> V3AccountBrowserRuntime::effectiveTargetKeys(const browser::SanitizedObservation& observation,
                                                                   Entry& entry) {
  return V3CaptureTargets::effectiveTargetKeys(
      observation, {entry.targets, entry.capturedAccountInformation, entry.verifiedSubmissionTargetKeys,
                    entry.verifiedUnsettledContract});
}

bool V3AccountBrowserRuntime::hasAllReadOnlyTargets(const Entry& entry) {
  return V3CaptureTargets::hasAllReadOnlyTargets(entry.targets);
}

int V3AccountBrowserRuntime::observedRealBetCount(const Entry& entry) {
  return V3CaptureTargets::observedRealBetCount(entry.targets);
}

std::vector<V3CaptureTarget> V3AccountBrowserRuntime::orderedMissingRealBetTargets(const Entry& entry) {
  return V3CaptureTargets::orderedMissingRealBetTargets(entry.targets);
}

std::optional<std::string> V3AccountBrowserRuntime::marketLetter(const std::optional<std::string>& value) {
  if (!value) return std::nullopt;
  return platform::marketLetter(std::optional<std::string_view>(*value));
}

// ---- Notices ----

void V3AccountBrowserRuntime::presentAlert(const std::string& title, const std::string& detail, bool warning,
                                           const std::shared_ptr<Entry>& entry, std::function<void()> completion) {
  auto* content = entry ? entry->content : nullptr;
  auto* window = windowOfContent(content);
  diag("alert " + title + " presents=" + std::string(captureFlag(presentsWindows)) +
       " hasWindow=" + std::string(captureFlag(window != nullptr)));
  if (!presentsWindows || window == nullptr) {
    if (completion) completion();
    return;
  }
  // The completion runs once the sheet has ended, outside its button's handler: it may close the
  // very window the sheet belongs to.
  std::function<void()> ended;
  if (completion) {
    // Not once the runtime has gone: the completions reach into it.
    ended = [executor = executor_, alive = tasks_.token(), completion = std::move(completion)] {
      asio::post(executor, [alive, completion] {
        if (alive) completion();
      });
    };
  }
  auto& card = content->presentSheet(title, detail, nullptr, {{"好", std::move(ended)}});
  card.add_css_class(warning ? "warning" : "informational");
}

asio::awaitable<void> V3AccountBrowserRuntime::focusCapture(foundation::UserID userID, kit::Uuid id) {
  if (!presentsWindows || captureID != id) co_return;
  const auto it = entries_.find(id);
  if (it == entries_.end() || !(it->second->userID == userID) || !(co_await current(it->second))) co_return;
  if (auto* window = windowOfContent(it->second->content)) window->present();
}

asio::awaitable<void> V3AccountBrowserRuntime::presentCaptureNotice(foundation::UserID userID, kit::Uuid id,
                                                                    std::string title, std::string detail) {
  if (captureID != id) co_return;
  const auto it = entries_.find(id);
  if (it == entries_.end() || !(it->second->userID == userID)) co_return;
  auto entry = it->second;
  if (!(co_await current(entry))) co_return;
  if (auto* window = windowOfContent(entry->content)) window->present();
  presentAlert(title, detail, false, entry);
}

// ---- Capture state and save gate ----

void V3AccountBrowserRuntime::refreshCaptureState(const std::shared_ptr<Entry>& entry) {
  if (!isCurrentNow(entry)) return;
  const auto missing = V3CaptureTargets::missingTargets(entry->targets);
  if (auto* view = captureViewOf(*entry)) {
    const auto progress = acquireProgress(entry->targets, entry->acquisitionInProgress);
    view->applyAcquireProgress(progress.completed, progress.total, progress.finished);
    // Held weakly: the entry by pointer, the runtime through its task set.
    tasks_.spawn(this, "capture.saveGate", saveGate, std::weak_ptr<Entry>(entry), missing.size());
  }
  presentRealBetProgressIfNeeded(entry);
}

asio::awaitable<void> V3AccountBrowserRuntime::saveGate(Self self, std::weak_ptr<Entry> weak,
                                                        std::size_t missingCount) {
  auto entry = weak.lock();
  if (!entry) co_return;
  std::optional<capture::AccountCapturedAPIConfigurationSnapshot> snapshot;
  try {
    // A read on the blocking pool: it ends whether or not the runtime is still there.
    if (auto store = entry->files.store())
      snapshot = co_await store->snapshot(entry->command.id, entry->draft);
  } catch (...) {
    snapshot.reset();
  }
  if (!self || !self->isCurrentNow(entry)) co_return;
  const bool fullyCaptured =
      snapshot && capture::AccountCapturedExecutionContractGate::isFullyCaptured(*snapshot);
  diag("save gate fullyCaptured=" + std::string(captureFlag(fullyCaptured)) + " missingInMemory=" +
       std::to_string(missingCount) + " hasSnapshot=" + std::string(captureFlag(snapshot.has_value())));
  if (auto* view = captureViewOf(*entry)) view->setSaveEnabled(fullyCaptured);
}

void V3AccountBrowserRuntime::presentRealBetProgressIfNeeded(const std::shared_ptr<Entry>& entry) {
  if (!entry->didPresentRealBetReminder || entry->acquisitionInProgress) return;
  const int count = observedRealBetCount(*entry);
  if (count == entry->lastObservedRealBetCount) return;
  entry->lastObservedRealBetCount = count;
  const auto notice = realBetProgressNotice(count, entry->targets);
  presentAlert(notice.title, notice.detail, notice.warning, entry);
}

// ---- Recording ----

asio::awaitable<void> V3AccountBrowserRuntime::recordObservation(kit::Task previous, std::weak_ptr<Entry> weak,
                                                                 browser::SanitizedObservation observation,
                                                                 std::uint64_t revision) {
  co_await recordObservationOf(ownerRef(), std::move(previous), std::move(weak), std::move(observation),
                               revision);
}

asio::awaitable<void> V3AccountBrowserRuntime::recordObservationOf(Self self, kit::Task previous,
                                                                   std::weak_ptr<Entry> weak,
                                                                   browser::SanitizedObservation observation,
                                                                   std::uint64_t revision) {
  if (previous.valid()) {
    try {
      co_await previous.join();
    } catch (...) {
    }
  }
  auto entry = weak.lock();
  if (!entry || !self || !(co_await self->current(entry))) co_return;

  const std::string url = entry->bookmarkURL ? *entry->bookmarkURL : entry->command.settings.loginURL;
  const auto origin = recordingOrigin(url);
  if (!origin) co_return;
  const auto id = entry->command.id;
  const bool draft = entry->draft;
  const auto store = entry->files.store();

  std::exception_ptr failure;
  try {
    if (!store) throw capture::CaptureFileError(capture::CaptureFileErrorCode::fileWriteUnknown);
    co_await store->record(observation, id, draft, entry->command.settings.loginAccount, *origin);
  } catch (...) {
    failure = std::current_exception();
  }

  if (!failure) {
    if (!(co_await self->current(entry)) || entry->recoveryRevision != revision || entry->recovery ||
        entry->recoveryScheduled || entry->recoveryNeedsManual || entry->manualLogoutInProgress) {
      co_return;
    }
    // Public values: the page's, its query-result financial values kept, the market as a letter.
    for (const auto& [key, value] : observation.publicValues) entry->publicValues.insert_or_assign(key, value);
    if (self->isOnline(*entry) && !entry->challengePending) entry->publicValues.erase("login_status");
    if (const auto it = entry->publicValues.find("pan_type"); it != entry->publicValues.end()) {
      it->second = V3PlatformTextRules::marketLetter(it->second);
    }
    if (observation.endpoint == "queryResult") {
      for (const char* key : {"credit", "unsettled", "today_profit", "pan_type"}) {
        const auto it = observation.publicValues.find(key);
        if (it == observation.publicValues.end()) continue;
        entry->refreshedFinancialValues.insert_or_assign(
            key, std::string_view(key) == "pan_type" ? V3PlatformTextRules::marketLetter(it->second) : it->second);
      }
    }
    for (const auto& [key, value] : entry->refreshedFinancialValues) entry->publicValues.insert_or_assign(key, value);

    if (verifiesLive(entry->publicValues, entry->command.settings.loginAccount)) {
      try {
        co_await store->markLiveVerification(id, draft);
      } catch (...) {
        failure = std::current_exception();
      }
    }
  }

  if (failure) {
    if (kit::isOperationAborted(failure)) co_return;
    if (!(co_await self->current(entry))) co_return;
    const auto facts = errorFactsOf(failure);
    diag("record failed endpoint=" + observation.endpoint + " error=" + facts.description);
    if (store) {
      try {
        co_await store->recordCaptureFailure(id, draft, observation.endpoint, facts.domain, facts.code);
      } catch (...) {
      }
    }
    auto* captureView = self->windows().captureContent();
    auto* window = windowOfContent(captureView);
    if (self->captureID == id && captureView != nullptr && entry->content == captureView &&
        window != nullptr && window->get_visible()) {
      entry->acquisition.cancel();
      if (self->capturePage.pauseCapture) self->capturePage.pauseCapture(*entry);
      self->showFailure(entry, std::string(V3CaptureTexts::recordFailedAlert));
    }
    co_return;
  }

  if (!(co_await self->current(entry))) co_return;
  if (entry->restoredAwaitingPage && wholeMemberMatches(observation.publicValues, entry->command.settings.loginAccount)) {
    entry->restoredAwaitingPage = false;
  }
  if (!entry->restoredAwaitingPage) self->startLoginHealth(entry);
  if (self->landingPage) self->landingPage(entry);
  const bool online = self->isOnline(*entry);
  if (online && !entry->challengePending) self->notifyOnline(entry);
  const auto& webContents = self->windows().webContents();
  if (const auto it = webContents.find(id); it != webContents.end()) {
    it->second->applyLoginStatus(std::string(entry->challengePending ? V3CaptureTexts::loginStatusChallenge
                                             : online                ? V3CaptureTexts::loginStatusOnline
                                                                     : V3CaptureTexts::loginStatusWaiting));
  }
  self->publishFacts(entry->userID);

  auto keys = self->effectiveTargetKeys(observation, *entry);
  entry->targets.merge(keys);
  diag("observation keys=" + std::to_string(observation.targetKeys.size()) +
       " targets=" + std::to_string(entry->targets.size()));
  self->refreshCaptureState(entry);
}

// ---- Acquisition ----

void V3AccountBrowserRuntime::acquire(const std::shared_ptr<Entry>& entry, std::function<void()> completion) {
  auto* window = windowOfContent(entry->content);
  diag("acquire clicked inProgress=" + std::string(captureFlag(entry->acquisitionInProgress)) +
       " targets=" + std::to_string(entry->targets.size()) +
       " hasContent=" + std::string(captureFlag(entry->content != nullptr)) +
       " hasWindow=" + std::string(captureFlag(window != nullptr)) + " browserState=" +
       std::string(browser::toString(capturePage.state(*entry))));
  if (entry->acquisitionInProgress) {
    presentAlert(std::string(V3CaptureTexts::acquireBusyTitle), std::string(V3CaptureTexts::acquireBusyDetail), false,
                 entry);
    return;
  }
  entry->acquisitionInProgress = true;
  entry->didPresentRealBetReminder = false;
  entry->lastObservedRealBetCount = observedRealBetCount(*entry);
  if (auto* view = captureViewOf(*entry)) view->setAcquireEnabled(false);
  refreshCaptureState(entry);
  entry->acquisition.cancel();

  std::weak_ptr<Entry> weak = entry;
  presentAlert(std::string(V3CaptureTexts::acquireStartedTitle), std::string(V3CaptureTexts::acquireStartedDetail),
               false, entry, [this, weak, completion = std::move(completion)] {
                 auto entry = weak.lock();
                 if (!entry || !isCurrentNow(entry) || !entry->acquisitionInProgress) return;
                 entry->acquisition = kit::Task::start(
                     executor_, runAcquisition(ownerRef(), weak, completion), "capture.acquire");
               });
}

asio::awaitable<void> V3AccountBrowserRuntime::runAcquisition(Self self, std::weak_ptr<Entry> weak,
                                                              std::function<void()> completion) {
  auto entry = weak.lock();
  if (!entry) co_return;

  // The end without a summary: only an entry still registered under a current user goes idle again.
  auto earlyEnd = [self, entry] {
    if (!self) return;
    const auto it = self->entries_.find(entry->command.id);
    if (it == self->entries_.end() || it->second != entry || !entry->isCurrent || !entry->isCurrent()) return;
    entry->acquisitionInProgress = false;
    if (auto* view = captureViewOf(*entry)) {
      view->setAcquireEnabled(true);
      view->showWaitingForOpen(false);
    }
    self->refreshCaptureState(entry);
  };
  auto finish = [&](bool succeeded) -> asio::awaitable<void> {
    if (co_await self->current(entry)) {
      diag("finish succeeded=" + std::string(captureFlag(succeeded)) +
           " targets=" + std::to_string(entry->targets.size()));
      entry->acquisitionInProgress = false;
      if (auto* view = captureViewOf(*entry)) {
        view->setAcquireEnabled(true);
        view->showWaitingForOpen(false);
      }
      self->refreshCaptureState(entry);
      self->presentAcquisitionSummary(entry, succeeded);
      const auto& all = allTargets();
      const bool everything = std::all_of(all.begin(), all.end(),
                                          [&](const Target& target) { return entry->targets.contains(target.key); });
      if (succeeded && everything && completion) completion();
      co_return;
    }
    const auto it = self->entries_.find(entry->command.id);
    const bool same = it != self->entries_.end() && it->second == entry;
    const auto state = co_await asio::this_coro::cancellation_state;
    diag("finish skipped: isCurrent=" + std::string(captureFlag(entry->isCurrent && entry->isCurrent())) +
         " same=" + std::string(captureFlag(same)) +
         " cancelled=" + std::string(captureFlag(state.cancelled() != asio::cancellation_type::none)));
    earlyEnd();
  };

  enum class Outcome { early, finished, failed };
  Outcome outcome = Outcome::early;
  bool succeeded = false;
  std::exception_ptr thrown;
  try {
    for (;;) {
      if (!(co_await self->current(entry))) break;
      co_await self->capturePage.startCapture(*entry);
      const auto state = self->capturePage.state(*entry);
      diag("after startCapture state=" + std::string(browser::toString(state)));
      if (!(co_await self->current(entry))) break;
      if (state != browser::HumanVerifiedCaptureState::capturing) {
        outcome = Outcome::finished;
        break;
      }
      const auto [baseOK, baseReason] = co_await acquirePhaseOf(self, "base", entry);
      diag("base ok=" + std::string(captureFlag(baseOK)) + " reason=" + baseReason);
      if (!(co_await self->current(entry))) break;
      if (!baseOK) {
        outcome = Outcome::finished;
        break;
      }
      const auto deadline = self->clock_.monotonicNow() + std::chrono::seconds(360);
      bool waitingShown = false;
      for (;;) {
        if (!(co_await self->current(entry))) break;
        if (self->clock_.monotonicNow() >= deadline) {
          outcome = Outcome::finished;
          break;
        }
        const auto [ok, reason] = co_await acquirePhaseOf(self, "odds", entry);
        diag("odds ok=" + std::string(captureFlag(ok)) + " reason=" + reason +
             " targets=" + std::to_string(entry->targets.size()));
        if (ok) {
          co_await self->clock_.sleepFor(std::chrono::milliseconds(350));
          if (entry->writes.valid()) co_await entry->writes.join();
          if (!(co_await self->current(entry))) break;
          outcome = Outcome::finished;
          succeeded = hasAllReadOnlyTargets(*entry);
          break;
        }
        if (reason != "waiting_open") {
          outcome = Outcome::finished;
          break;
        }
        if (!waitingShown) {
          if (auto* view = captureViewOf(*entry)) view->showWaitingForOpen(true);
          self->presentAlert(std::string(V3CaptureTexts::waitingOpenTitle),
                             std::string(V3CaptureTexts::waitingOpenDetail), false, entry);
          waitingShown = true;
        }
        co_await self->clock_.sleepFor(std::chrono::seconds(3));
      }
      break;
    }
  } catch (...) {
    thrown = std::current_exception();
  }
  if (thrown) {
    if (kit::isOperationAborted(thrown)) {
      earlyEnd();
      co_return;
    }
    std::string name = "Error";
    try {
      std::rethrow_exception(thrown);
    } catch (const std::exception& e) {
      name = errorTypeName(e);
    } catch (...) {
    }
    diag("acquire threw " + name);
    if (self->isCurrentNow(entry)) {
      co_await finish(false);
    } else {
      earlyEnd();
    }
    co_return;
  }
  if (outcome == Outcome::finished) {
    co_await finish(succeeded);
  } else {
    earlyEnd();
  }
}

asio::awaitable<std::pair<bool, std::string>> V3AccountBrowserRuntime::acquirePhase(std::string phase,
                                                                                    std::shared_ptr<Entry> entry) {
  co_return co_await acquirePhaseOf(ownerRef(), std::move(phase), std::move(entry));
}

asio::awaitable<std::pair<bool, std::string>> V3AccountBrowserRuntime::acquirePhaseOf(
    Self self, std::string phase, std::shared_ptr<Entry> entry) {
  if (!(co_await self->current(entry))) throw boost::system::system_error(asio::error::operation_aborted);
  auto arguments = kit::json::Value::object();
  arguments.set("phase", kit::json::Value(phase));
  const auto value = co_await self->capturePage.acquire(*entry, std::string(V3CaptureTexts::acquireScript),
                                                        std::move(arguments));
  if (!value || !value->isObject()) co_return std::pair<bool, std::string>{false, "unavailable"};
  const auto* ok = value->find("ok");
  const auto* reason = value->find("reason");
  co_return std::pair<bool, std::string>{ok != nullptr && ok->isBool() && ok->asBool(),
                                         reason != nullptr && reason->isString() ? reason->asString() : "unavailable"};
}

void V3AccountBrowserRuntime::presentAcquisitionSummary(const std::shared_ptr<Entry>& entry,
                                                        bool automaticTraversalSucceeded) {
  const auto summary = acquisitionSummary(entry->targets, automaticTraversalSucceeded);
  if (summary.asksForRealBet) {
    entry->didPresentRealBetReminder = true;
    entry->lastObservedRealBetCount = observedRealBetCount(*entry);
  }
  presentAlert(summary.notice.title, summary.notice.detail, summary.notice.warning, entry);
}

}  // namespace orv::platform
