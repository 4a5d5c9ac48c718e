// The settings backend over a real executor root on a temporary data root: the real configuration
// store, secret vault, account configuration files, lifecycle coordinator and scheduler model, with the
// account pages, their session port and the draw collection scripted (no WebKit).

#include <gtest/gtest.h>

#include <boost/asio/co_spawn.hpp>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "config/V3LocalFileSecretVault.h"
#include "executor/ExecutorRoot.h"
#include "executor/ExecutorRootTestOptions.h"
#include "executor/ExecutorSettingsBackend.h"
#include "executor/HomepageSchedulerConnection.h"
#include "hub/HubServerDirectory.h"
#include "hub/HubSettings.h"
#include "kit/SettingsStore.h"
#include "scheduler/SchedulerModelAccountEditsFixture.h"

namespace orv::executor {
namespace {

using config::V3LocalAccountRecord;
using config::V3LocalConfigurationError;
using config::V3LocalConfigurationException;
using foundation::AccountID;
using foundation::UserID;
using platform::V3AccountFormCommand;
using scheduler::SchedulerError;
using scheduler::smodeltest::kSaccountsLogin;
using scheduler::smodeltest::kSaccountsLoginURL;
using scheduler::smodeltest::kSaccountsOrigin;
using scheduler::smodeltest::kSmodelA;
using scheduler::smodeltest::kSmodelB;
using scheduler::smodeltest::kSmodelUser;
using Kind = SchedulerError::Kind;

const UserID kSbkBob(*kit::Uuid::parse("22222222-3333-4444-8555-666666666666"));
const AccountID kSbkC(*kit::Uuid::parse("CCCCCCCC-0000-4000-8000-0000000000C3"));
const kit::Uuid kSbkDraft = *kit::Uuid::parse("DDDDDDDD-0000-4000-8000-0000000000D4");
constexpr const char* kSbkUnavailable = "账号尚未登录或配置不可用。";

std::string sbkUpper(const kit::Uuid& id) { return id.upperString(); }
std::string sbkUpper(const AccountID& id) { return id.rawValue().upperString(); }
std::string sbkRead(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), {});
}

config::V3LocalAccountSettings sbkSettings(std::string login = kSaccountsLogin) {
  config::V3LocalAccountSettings settings;
  settings.loginURL = kSaccountsLoginURL;
  settings.loginAccount = std::move(login);
  return settings;
}

V3AccountFormCommand sbkCommand(kit::Uuid id, std::optional<std::string> password = std::nullopt) {
  V3AccountFormCommand command;
  command.id = id;
  command.name = "新号";
  command.settings = sbkSettings();
  command.passwordUpdate = std::move(password);
  return command;
}

class ExecutorSettingsBackendTest : public scheduler::smodeltest::SaccountsFixture {
 protected:
  void adjustOptions(scheduler::SchedulerModel::Options& options) override {
    SaccountsFixture::adjustOptions(options);
    auto base = options.makeBrowsers;
    options.makeBrowsers = [this, base](std::shared_ptr<config::V3LocalConfigurationStore> store,
                                        std::shared_ptr<config::V3LocalSecretVault> secrets) {
      auto port = base(std::move(store), std::move(secrets));
      port.presentExistingWeb = [this](UserID, kit::Uuid id) -> asio::awaitable<bool> {
        pages.calls.push_back("presentExisting " + sbkUpper(id));
        co_return browsers.existingWeb.count(id) != 0;
      };
      port.presentCaptureNotice = [this](UserID, kit::Uuid id, std::string title,
                                         std::string detail) -> asio::awaitable<void> {
        pages.calls.push_back("notice " + sbkUpper(id) + " " + title + " " + detail);
        co_return;
      };
      port.deleteAccount = [this](UserID, AccountID id) -> asio::awaitable<void> {
        pages.calls.push_back("deletePage " + sbkUpper(id));
        co_return;
      };
      return port;
    };
  }

  void SetUp() override {
    hub::useHubSettings(std::make_shared<kit::SettingsStore>());
    hub::HubServerDirectory::setShared(std::nullopt);
    root = ExecutorRoot::create(roottest::rootTestOptions(
        temp.path() / "support", io.get_executor(), clock,
        [this](const std::filesystem::path& dataRoot) { return makeModel(dataRoot); }, nodeSecrets));
    for (const auto& [user, name] : {std::pair{kSmodelUser, "alice"}, std::pair{kSbkBob, "bob"}}) {
      run(sched()->store()->addUser(config::V3LocalUserRecord::make({user, name})));
    }
    probes.clock = &clock;
    probes.tcpConnector = [this](std::string, std::uint16_t, std::shared_ptr<V3ProxyTCPAbandon>) -> asio::awaitable<void> {
      ++connects;
      co_return;
    };
  }
  void TearDown() override {
    backendHeld.reset();
    if (root && root->distributor) run(root->distributor->shutdown());
    root.reset();
    settle();
    hub::HubServerDirectory::setShared(std::nullopt);
    hub::useHubSettings(nullptr);
  }

  const std::shared_ptr<scheduler::SchedulerModel>& sched() const { return root->scheduler(); }
  void login(const UserID& user = kSmodelUser) { run(root->login(user.rawValue(), "", true, std::string("hub-token"))); }
  std::shared_ptr<ExecutorSettingsBackend> backend() { return ExecutorSettingsBackend::create(root, probes); }

  // Stores an account of alice's (before the sign-in it is assigned to her group at the sign-in).
  V3LocalAccountRecord account(const AccountID& id, std::string name, bool disabled,
                               std::optional<config::V3LocalAccountSettings> settings = std::nullopt,
                               std::optional<kit::Uuid> proxyID = std::nullopt,
                               std::optional<std::string> password = std::nullopt) {
    std::optional<config::V3SecretReference> reference;
    if (password) {
      auto vault = sched()->secrets();
      reference = run(vault->stagePlatformPassword(*password, kSmodelUser, id));
    }
    auto record = V3LocalAccountRecord::make(V3LocalAccountRecord{kSmodelUser, id, std::move(name), "orvane28", disabled,
                                                                  config::V3ConfiguredAccountLifecycle::active, proxyID,
                                                                  reference, 1, std::nullopt, std::move(settings)});
    run(sched()->store()->addAccount(record));
    probe.scripted[id.rawValue()] = {scheduler::smodeltest::Outcome{scheduler::smodeltest::Outcome::Kind::skipped, {}}};
    if (sched()->userID.get()) run(sched()->refreshAccounts());
    return record;
  }
  std::optional<V3LocalAccountRecord> storedAccount(const AccountID& id) {
    return run(sched()->store()->account(kSmodelUser, id));
  }
  std::vector<config::V3LocalProxyRecord> storedProxies() { return run(sched()->store()->proxies(kSmodelUser)); }
  kit::Uuid proxyNamed(const std::string& name) {
    for (const auto& proxy : storedProxies()) {
      if (proxy.displayName == name) return proxy.proxyID;
    }
    throw std::logic_error("no such proxy");
  }
  // A fully captured configuration of `id` for the login, in its draft folder.
  void captured(const kit::Uuid& id) {
    auto snapshot = capture::test::fullyCaptured(id.upperString());
    snapshot.platformAccountFingerprint =
        capture::AccountCapturedAPIConfigurationFolder::platformAccountFingerprint(kSaccountsLogin);
    run(sched()->files()->importConfiguration(kit::json::encodeText(snapshot), id, true, kSaccountsLogin,
                                              kSaccountsOrigin));
  }
  std::filesystem::path draftFile(const kit::Uuid& id) const {
    return platform::V3AccountConfigurationFiles::accountDirectory(sched()->files()->root(), id, true).parent_path() /
           std::string(platform::V3AccountConfigurationFiles::recoveryFileName);
  }
  std::string vaultText() {
    auto vault = std::dynamic_pointer_cast<config::V3LocalFileSecretVault>(sched()->secrets());
    return sbkRead(vault->fileURL());
  }

  // Runs the operation until it ends; also for results without a default value.
  template <class T>
  static asio::awaitable<std::optional<T>> sbkOptional(asio::awaitable<T> op) {
    co_return co_await std::move(op);
  }
  template <class T>
  T run(asio::awaitable<T> op) {
    if constexpr (std::is_void_v<T>) {
      SaccountsFixture::run(std::move(op));
    } else {
      return std::move(*SaccountsFixture::run(sbkOptional(std::move(op))));
    }
  }

  template <class T>
  std::optional<Kind> kindOf(asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const SchedulerError& e) {
      return e.kind();
    }
    return std::nullopt;
  }
  template <class T>
  std::string messageOf(asio::awaitable<T> op) {
    try {
      run(std::move(op));
    } catch (const kit::Error& e) {
      return e.message();
    }
    return "";
  }
  // Starts an operation without running the loop.
  std::shared_ptr<SaccountsRunning> spawn(asio::awaitable<void> op) {
    auto state = std::make_shared<SaccountsRunning>();
    asio::co_spawn(io, std::move(op), [state](std::exception_ptr e) {
      state->done = true;
      state->error = e;
    });
    return state;
  }
  // Installs a facts hub whose reads are recorded.
  void installFactsHub(std::map<kit::Uuid, foundation::AccountPlatformFacts> facts, std::set<kit::Uuid> failed) {
    ExecutorRoot::FactsHub hub;
    hub.displayFacts = [this, facts](AccountID id) -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
      hubReads.push_back("facts " + sbkUpper(id));
      auto found = facts.find(id.rawValue());
      co_return found == facts.end() ? std::nullopt : std::optional(found->second);
    };
    hub.syncFailed = [this, failed](AccountID id) -> asio::awaitable<bool> {
      hubReads.push_back("sync " + sbkUpper(id));
      co_return failed.count(id.rawValue()) != 0;
    };
    root->v3Hub = std::move(hub);
  }

  std::shared_ptr<kit::SecretItemStore> nodeSecrets = std::make_shared<test::MemorySecretItemStore>();
  std::shared_ptr<ExecutorRoot> root;
  std::shared_ptr<ExecutorSettingsBackend> backendHeld;
  V3ProxySettingsProbes probes;
  int connects = 0;
  std::vector<std::string> hubReads;
};

// ---- Frame and listing ----

TEST_F(ExecutorSettingsBackendTest, RowsCarryTheRecordsTheDefaultsTheProxyNameAndTheHubsFacts) {
  account(kSmodelA, "甲号", true);  // no settings of its own
  login();
  auto settings = backend();
  run(settings->createProxy("节点一", "SOCKS5", "127.0.0.1", "1080", "", "", false));
  const auto node = proxyNamed("节点一");
  auto own = sbkSettings();
  own.share = "5";
  own.oddsSource = "盘口赔率";
  account(kSmodelB, "乙号", false, own, node);

  auto rows = run(settings->listAccounts());
  ASSERT_EQ(rows.size(), 2u);
  const auto& a = rows[0];
  EXPECT_EQ(a.id, kSmodelA.rawValue());
  EXPECT_EQ(a.name, "甲号");
  EXPECT_FALSE(a.enabled);
  EXPECT_EQ(std::tuple(a.share, a.oddsSource, a.oddsCheck, a.preparation, a.minimumActualQuota, a.rounding),
            std::tuple(std::string("10"), std::string("预设赔率"), std::string("不进行核对"), std::string("封盘准备"),
                       std::string("1000"), std::string("向上去整")));
  EXPECT_EQ(a.loginURL + a.loginAccount + a.closeBeforeSeconds, "");
  EXPECT_TRUE(a.showInSidebar);
  EXPECT_EQ(a.proxy, kV3DirectProxyText);
  EXPECT_FALSE(a.proxyID);
  EXPECT_FALSE(a.facts);
  EXPECT_FALSE(a.syncFailed);
  const auto& b = rows[1];
  EXPECT_TRUE(b.enabled);
  EXPECT_EQ(b.share, "5");
  EXPECT_EQ(b.oddsSource, "盘口赔率");
  EXPECT_EQ(b.loginAccount, kSaccountsLogin);
  EXPECT_EQ(b.proxy, "节点一");
  EXPECT_EQ(b.proxyID, node);
  EXPECT_EQ(b.revision, storedAccount(kSmodelB)->revision);
  EXPECT_TRUE(hubReads.empty());

  // With a facts hub: its facts and failure marks, read account after account.
  const auto facts = scheduler::smodeltest::smodelFacts(800);
  installFactsHub({{kSmodelA.rawValue(), facts}}, {kSmodelB.rawValue()});
  rows = run(settings->listAccounts());
  EXPECT_EQ(rows[0].facts, facts);
  EXPECT_FALSE(rows[0].syncFailed);
  EXPECT_FALSE(rows[1].facts);
  EXPECT_TRUE(rows[1].syncFailed);
  EXPECT_EQ(hubReads, (std::vector<std::string>{"facts " + sbkUpper(kSmodelA), "sync " + sbkUpper(kSmodelA),
                                                "facts " + sbkUpper(kSmodelB), "sync " + sbkUpper(kSmodelB)}));

  // A record written behind the model's back is listed after the refresh the listing does.
  account(kSbkC, "丙号", true);
  run(sched()->store()->setAccountUserDisabled(kSmodelUser, kSmodelA, false, storedAccount(kSmodelA)->revision));
  rows = run(settings->listAccounts());
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_TRUE(rows[0].enabled);
}

TEST_F(ExecutorSettingsBackendTest, AnOldBackendRefusesEveryOperationAfterItsSessionEnds) {
  account(kSmodelA, "甲号", true, sbkSettings(), std::nullopt, "secret-A");
  login();
  auto old = backend();
  ASSERT_EQ(run(old->listAccounts()).size(), 1u);
  run(old->createProxy("节点一", "SOCKS5", "127.0.0.1", "1080", "", "", false));
  const auto node = proxyNamed("节点一");
  const auto a = kSmodelA.rawValue();

  // The sign-in's lifetime ends while alice is still the model's user.
  root->v3Lifetime->invalidate();
  EXPECT_EQ(kindOf(old->listAccounts()), Kind::accountUnavailable);
  EXPECT_EQ(messageOf(old->readPlatformPassword(a)), kSbkUnavailable);

  run(root->stop());
  bool called = false;
  auto mark = [&called] { called = true; };
  const std::vector<std::pair<std::string, std::function<asio::awaitable<void>()>>> operations = {
      {"listAccounts", [&]() -> asio::awaitable<void> { co_await old->listAccounts(); }},
      {"listAccountProxies", [&]() -> asio::awaitable<void> { co_await old->listAccountProxies(); }},
      {"saveAccount", [&] { return old->saveAccount(sbkCommand(a)); }},
      {"deleteAccount", [&] { return old->deleteAccount(a); }},
      {"setEnabled", [&] { return old->setEnabled(a, false); }},
      {"openCapture", [&] { return old->openCapture(sbkCommand(kSbkDraft), mark, mark); }},
      {"verifyTemplate", [&] { return old->verifyTemplate(sbkCommand(kSbkDraft), mark); }},
      {"readPlatformPassword", [&]() -> asio::awaitable<void> { co_await old->readPlatformPassword(a); }},
      {"openWeb", [&] { return old->openWeb(a); }},
      {"loginAccount", [&] { return old->loginAccount(a); }},
      {"existingWebAccounts", [&]() -> asio::awaitable<void> { co_await old->existingWebAccounts(); }},
      {"restoreWeb", [&] { return old->restoreWeb(a); }},
      {"logoutPlatform", [&] { return old->logoutPlatform(a); }},
      {"stopBrowser", [&] { return old->stopBrowser(a); }},
      {"saveDraft", [&] { return old->saveDraft(sbkCommand(kSbkDraft, "p")); }},
      {"recoverableDrafts", [&]() -> asio::awaitable<void> { co_await old->recoverableDrafts(); }},
      {"restoreDraft", [&]() -> asio::awaitable<void> { co_await old->restoreDraft(kSbkDraft); }},
      {"discardDraft", [&] { return old->discardDraft(kSbkDraft); }},
      {"createProxy", [&] { return old->createProxy("节点二", "SOCKS5", "127.0.0.1", "1081", "", "", false); }},
      {"updateProxy", [&] { return old->updateProxy(node, "改名", "SOCKS5", "127.0.0.1", "1080", "", "", false); }},
      {"updateProxy flagged",
       [&] { return old->updateProxy(node, "改名", "SOCKS5", "127.0.0.1", "1080", "", "", false, true); }},
      {"deleteProxy", [&] { return old->deleteProxy(node); }},
  };
  auto check = [&](const std::string& when) {
    for (const auto& [name, operation] : operations) {
      EXPECT_EQ(messageOf(operation()), kSbkUnavailable) << name << " " << when;
    }
    EXPECT_TRUE(run(old->listProxies()).empty()) << when;
    EXPECT_TRUE(run(old->testConnectivity(node)).isFailed()) << when;
    run(old->notifyCapture(a, "标题", "内容"));  // silent
  };
  pages.calls.clear();
  sessions.calls.clear();
  const auto proxiesBefore = storedProxies();
  check("after the logout");

  // Bob signs in under a new lifetime; alice's backend still refuses, a new one serves bob.
  root->v3Lifetime = std::make_shared<HomepageSchedulerConnectionLifetime>();
  login(kSbkBob);
  check("under another user");
  EXPECT_TRUE(run(backend()->listAccounts()).empty());

  EXPECT_FALSE(called);
  EXPECT_TRUE(pages.calls.empty());
  EXPECT_TRUE(sessions.calls.empty());
  EXPECT_EQ(connects, 0);
  EXPECT_EQ(run(sched()->store()->proxies(kSmodelUser)), proxiesBefore);
  EXPECT_TRUE(storedAccount(kSmodelA)->userDisabled);
  EXPECT_FALSE(std::filesystem::exists(draftFile(kSbkDraft)));
}

TEST_F(ExecutorSettingsBackendTest, TheRowStreamRepublishesEverySecondAndEndsWhenItsLoopStops) {
  account(kSmodelA, "甲号", true);
  login();
  installFactsHub({}, {});
  auto settings = backend();
  auto stream = run(settings->accountSnapshots());
  auto rows = run(stream.next());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 1u);

  account(kSmodelB, "乙号", true);
  advance(1);
  rows = run(stream.next());
  ASSERT_TRUE(rows);
  EXPECT_EQ(rows->size(), 2u);

  // A second stream whose reader stops: its loop makes no further pass.
  {
    auto other = run(settings->accountSnapshots());
    ASSERT_TRUE(run(other.next()));
  }
  hubReads.clear();
  advance(1);
  EXPECT_EQ(hubReads.size(), 4u);  // the first stream's pass alone: two reads for each of two accounts
  ASSERT_TRUE(run(stream.next()));

  // The session ends: the loop stops by itself and the stream ends instead of waiting for ever.
  root->v3Lifetime->invalidate();
  advance(1);
  EXPECT_FALSE(run(stream.next()));
  EXPECT_FALSE(run(stream.next()));

  // A backend that goes away ends its streams the same way.
  root->v3Lifetime = std::make_shared<HomepageSchedulerConnectionLifetime>();
  auto later = backend();
  auto third = run(later->accountSnapshots());
  ASSERT_TRUE(run(third.next()));
  later.reset();
  advance(1);
  EXPECT_FALSE(run(third.next()));
}

TEST_F(ExecutorSettingsBackendTest, ABackendMadeBeforeTheSignInServesNobodyAndItsStreamEndsAtTheSignIn) {
  account(kSmodelA, "甲号", true);
  auto early = backend();
  EXPECT_FALSE(early->userID());
  EXPECT_FALSE(early->configurationFiles());
  EXPECT_EQ(kindOf(early->listAccounts()), Kind::accountUnavailable);
  EXPECT_TRUE(run(early->listProxies()).empty());
  auto stream = run(early->accountSnapshots());
  advance(1);
  EXPECT_FALSE(stream.isFinished());  // nobody, as before: no rows, still waiting

  login();
  advance(1);
  EXPECT_FALSE(run(stream.next()));  // the model's user differs now: ended without a row
  EXPECT_EQ(kindOf(early->listAccounts()), Kind::accountUnavailable);
  EXPECT_EQ(run(backend()->listAccounts()).size(), 1u);
}

TEST_F(ExecutorSettingsBackendTest, ReleasingTheBackendWhileItsOperationsWaitIsSafe) {
  account(kSmodelA, "甲号", true);
  login();
  captured(kSbkC.rawValue());
  ExecutorRoot::FactsHub hub;
  hub.displayFacts = [this](AccountID) -> asio::awaitable<std::optional<foundation::AccountPlatformFacts>> {
    co_await clock.sleepFor(std::chrono::seconds(1));
    co_return std::nullopt;
  };
  root->v3Hub = std::move(hub);
  pages.promoteDelay = std::chrono::seconds(1);
  auto settings = backend();
  auto saving = spawn(settings->saveAccount(sbkCommand(kSbkC.rawValue(), "platform-pass")));
  // (The listing's awaitable alone: a coroutine holding `settings` would keep the backend.)
  auto listing = spawn([](asio::awaitable<std::vector<V3AccountInfoSnapshot>> rows) -> asio::awaitable<void> {
    co_await std::move(rows);
  }(settings->listAccounts()));
  auto drafting = spawn(settings->saveDraft(sbkCommand(kSbkDraft, "draft-pass")));
  settle();
  ASSERT_FALSE(saving->done);
  ASSERT_FALSE(listing->done);
  settings.reset();
  advance(1);
  // The model's save finishes its own work; the listing finds its backend gone.
  ASSERT_TRUE(saving->done && listing->done && drafting->done);
  EXPECT_FALSE(saving->error);
  EXPECT_TRUE(storedAccount(kSbkC));
  ASSERT_TRUE(listing->error);
  EXPECT_THROW(std::rethrow_exception(listing->error), SchedulerError);
}

// ---- Account save, delete, enable and capture ----

TEST_F(ExecutorSettingsBackendTest, ANewAccountIsSavedIntoTheUsersGroupAndAnEditNeedsTheCurrentRevision) {
  login();
  auto settings = backend();
  captured(kSbkC.rawValue());
  run(settings->saveAccount(sbkCommand(kSbkC.rawValue(), "platform-pass")));
  auto record = storedAccount(kSbkC);
  ASSERT_TRUE(record);
  EXPECT_EQ(record->displayName, "新号");
  EXPECT_EQ(sched()->preferences->assignments.at(sbkUpper(kSbkC)), scheduler::SchedulerAssignment::to("alice"));
  EXPECT_EQ(run(settings->readPlatformPassword(kSbkC.rawValue())), "platform-pass");

  // An edit on the current revision goes to the model, an absent password keeping the stored one.
  run(settings->setEnabled(kSbkC.rawValue(), false));
  record = storedAccount(kSbkC);
  const auto revision = record->revision;
  auto edit = sbkCommand(kSbkC.rawValue());
  edit.expectedRevision = revision;
  edit.name = "新号二";
  run(settings->saveAccount(edit));
  record = storedAccount(kSbkC);
  EXPECT_EQ(record->displayName, "新号二");
  EXPECT_GT(record->revision, revision);
  EXPECT_EQ(run(settings->readPlatformPassword(kSbkC.rawValue())), "platform-pass");

  // A form opened on an older revision, or without one, is refused and writes nothing.
  auto stale = edit;
  stale.name = "过期";
  stale.passwordUpdate = "other";
  auto unversioned = stale;
  unversioned.expectedRevision.reset();
  for (const auto& command : {stale, unversioned}) {
    EXPECT_EQ(messageOf(settings->saveAccount(command)), "该账号正在提交，请等待结果。");
    EXPECT_EQ(storedAccount(kSbkC), record);
  }
  EXPECT_EQ(run(settings->readPlatformPassword(kSbkC.rawValue())), "platform-pass");
}

TEST_F(ExecutorSettingsBackendTest, EnableDeletePasswordAndCaptureGoThroughTheModelAndThePages) {
  account(kSmodelA, "甲号", true, sbkSettings(), std::nullopt, "secret-A");
  account(kSmodelB, "乙号", true, sbkSettings("Player02"));
  login();
  account(kSbkC, "丙号", true, sbkSettings("Player03"));  // after the sign-in: in no group
  int syncs = 0;
  root->syncV3Accounts = [&syncs]() -> asio::awaitable<void> {
    ++syncs;
    co_return;
  };
  auto settings = backend();

  run(settings->setEnabled(kSmodelA.rawValue(), true));
  EXPECT_FALSE(storedAccount(kSmodelA)->userDisabled);
  EXPECT_EQ(syncs, 1);
  EXPECT_EQ(messageOf(settings->setEnabled(kSbkC.rawValue(), true)), "账号本期不属于这个主体，未发送。");
  EXPECT_EQ(syncs, 1);  // a refused change synchronises nothing
  EXPECT_EQ(kindOf(settings->setEnabled(kSbkDraft, true)), Kind::accountUnavailable);

  EXPECT_EQ(run(settings->readPlatformPassword(kSmodelA.rawValue())), "secret-A");
  EXPECT_EQ(run(settings->readPlatformPassword(kSmodelB.rawValue())), std::nullopt);

  EXPECT_EQ(kindOf(settings->deleteAccount(kSmodelA.rawValue())), Kind::accountMustBeDisabled);
  EXPECT_EQ(kindOf(settings->deleteAccount(kSbkDraft)), Kind::accountUnavailable);
  run(settings->deleteAccount(kSmodelB.rawValue()));
  EXPECT_FALSE(storedAccount(kSmodelB));
  EXPECT_TRUE(storedAccount(kSmodelA));

  // The capture and verification windows get the form and the page's own callbacks.
  int saves = 0, templates = 0, verified = 0;
  run(settings->openCapture(
      sbkCommand(kSbkDraft), [&] { ++saves; }, [&] { ++templates; }));
  ASSERT_EQ(pages.presented.size(), 1u);
  EXPECT_EQ(pages.presented[0], sbkCommand(kSbkDraft));
  EXPECT_EQ(saves + templates, 0);
  pages.onSave();
  pages.onTemplate();
  EXPECT_EQ(std::pair(saves, templates), std::pair(1, 1));
  run(settings->verifyTemplate(sbkCommand(kSbkDraft), [&] { ++verified; }));
  EXPECT_EQ(pages.calls.back(), "templateVerification " + sbkUpper(kSbkDraft));
  EXPECT_EQ(verified, 0);
}

// ---- Account pages ----

TEST_F(ExecutorSettingsBackendTest, PagesAreOpenedShownAgainLoggedOutAndClosed) {
  account(kSmodelA, "甲号", false, sbkSettings());
  account(kSmodelB, "乙号", false, sbkSettings("Player02"));
  login();
  auto settings = backend();
  const auto a = kSmodelA.rawValue(), b = kSmodelB.rawValue();
  browsers.existingWeb = {a};
  pages.calls.clear();
  sessions.calls.clear();

  run(settings->openWeb(a));
  EXPECT_EQ(pages.calls, std::vector<std::string>{"restoreWeb " + sbkUpper(a)});
  run(settings->loginAccount(b));
  EXPECT_EQ(sessions.calls, std::vector<std::string>{"login " + sbkUpper(b)});

  const auto live = run(settings->existingWebAccounts());
  ASSERT_EQ(live.size(), 1u);
  EXPECT_EQ(live[0].id, a);

  // A live page is only shown again; without one the page is opened as new.
  pages.calls.clear();
  sessions.calls.clear();
  run(settings->restoreWeb(a));
  EXPECT_EQ(pages.calls, std::vector<std::string>{"presentExisting " + sbkUpper(a)});
  EXPECT_TRUE(sessions.calls.empty());
  run(settings->restoreWeb(b));
  EXPECT_EQ(pages.calls.back(), "presentExisting " + sbkUpper(b));
  EXPECT_EQ(sessions.calls.back(), "login " + sbkUpper(b));

  run(settings->notifyCapture(kSbkDraft, "已保存", "可以关闭"));
  EXPECT_EQ(pages.calls.back(), "notice " + sbkUpper(kSbkDraft) + " 已保存 可以关闭");

  pages.calls.clear();
  EXPECT_EQ(messageOf(settings->logoutPlatform(kSbkDraft)), kSbkUnavailable);
  EXPECT_TRUE(pages.calls.empty());
  run(settings->logoutPlatform(a));
  EXPECT_EQ(pages.calls, std::vector<std::string>{"platformLogout " + sbkUpper(a)});

  // Closing the browser: refused while the account submits; otherwise only this machine's page closes.
  int checks = 0;
  sched()->accountMutationCheck = [&checks](AccountID) -> asio::awaitable<void> {
    ++checks;
    throw SchedulerError(Kind::busy);
    co_return;
  };
  pages.calls.clear();
  EXPECT_EQ(messageOf(settings->stopBrowser(b)), "该账号正在提交，请等待结果。");
  EXPECT_TRUE(pages.calls.empty());
  sched()->accountMutationCheck = [&checks](AccountID) -> asio::awaitable<void> {
    ++checks;
    co_return;
  };
  run(settings->stopBrowser(kSbkDraft));  // no stored record needed
  EXPECT_EQ(pages.calls, std::vector<std::string>{"close " + sbkUpper(kSbkDraft)});
  EXPECT_EQ(checks, 2);
}

// ---- Drafts of new accounts ----

TEST_F(ExecutorSettingsBackendTest, ADraftKeepsOnlyAVaultReferenceAndRestoresItsPassword) {
  const std::string canary = "CANARY-5f0e7c-口令";
  login();
  auto settings = backend();
  run(settings->saveDraft(sbkCommand(kSbkDraft, canary)));
  const auto file = draftFile(kSbkDraft);
  ASSERT_TRUE(std::filesystem::exists(file));
  const auto text = sbkRead(file);
  EXPECT_EQ(text.find("CANARY"), std::string::npos) << text;
  EXPECT_EQ(vaultText().find("CANARY"), std::string::npos);
  auto draft = run(sched()->files()->recovery(kSbkDraft));
  ASSERT_TRUE(draft && draft->passwordReference);
  const auto first = *draft->passwordReference;
  EXPECT_FALSE(draft->command.passwordUpdate);
  EXPECT_EQ(run(settings->restoreDraft(kSbkDraft)), sbkCommand(kSbkDraft, canary));

  // The same password keeps its secret; an empty field keeps the earlier one.
  run(settings->saveDraft(sbkCommand(kSbkDraft, canary)));
  run(settings->saveDraft(sbkCommand(kSbkDraft, "")));
  EXPECT_EQ(run(sched()->files()->recovery(kSbkDraft))->passwordReference, first);
  EXPECT_EQ(run(settings->restoreDraft(kSbkDraft)).passwordUpdate, canary);

  // A changed password gets a new secret; the old one is removed.
  run(settings->saveDraft(sbkCommand(kSbkDraft, "second")));
  const auto second = *run(sched()->files()->recovery(kSbkDraft))->passwordReference;
  EXPECT_NE(second, first);
  auto vault = sched()->secrets();
  EXPECT_THROW(run(vault->readPlatformPassword(first, kSmodelUser, AccountID(kSbkDraft))), V3LocalConfigurationException);
  EXPECT_EQ(run(settings->restoreDraft(kSbkDraft)).passwordUpdate, "second");

  // A form of a saved account keeps no draft; a draft without a password restores without one.
  auto savedForm = sbkCommand(kSmodelA.rawValue(), "x");
  savedForm.expectedRevision = 1;
  run(settings->saveDraft(savedForm));
  EXPECT_FALSE(std::filesystem::exists(draftFile(kSmodelA.rawValue())));
  run(settings->saveDraft(sbkCommand(kSbkC.rawValue())));
  EXPECT_EQ(run(settings->restoreDraft(kSbkC.rawValue())), sbkCommand(kSbkC.rawValue()));
  EXPECT_EQ(kindOf(settings->restoreDraft(kSmodelB.rawValue())), Kind::accountUnavailable);
}

TEST_F(ExecutorSettingsBackendTest, TwoQuickSavesOfOneDraftLetOnlyTheFirstWrite) {
  login();
  auto settings = backend();
  auto first = spawn(settings->saveDraft(sbkCommand(kSbkDraft, "one")));
  auto second = spawn(settings->saveDraft(sbkCommand(kSbkDraft, "two")));
  settle();
  ASSERT_TRUE(first->done && second->done);
  EXPECT_FALSE(first->error);
  ASSERT_TRUE(second->error);
  try {
    std::rethrow_exception(second->error);
  } catch (const V3LocalConfigurationException& e) {
    EXPECT_EQ(e.error(), V3LocalConfigurationError::revisionConflict);
    EXPECT_EQ(e.message(), "账号刚被别处修改过，请关闭后重新打开编辑");
  }
  EXPECT_TRUE(settings->savingDrafts().empty());
  EXPECT_EQ(run(settings->restoreDraft(kSbkDraft)).passwordUpdate, "one");
  // Once the first has ended, the next save goes through.
  run(settings->saveDraft(sbkCommand(kSbkDraft, "three")));
  EXPECT_EQ(run(settings->restoreDraft(kSbkDraft)).passwordUpdate, "three");
}

TEST_F(ExecutorSettingsBackendTest, DraftsOfSavedAccountsAreNeitherOfferedNorDiscardedAndADiscardLeavesNothing) {
  login();
  auto settings = backend();
  run(settings->saveDraft(sbkCommand(kSbkDraft, "draft-pass")));
  advance(1);
  run(settings->saveDraft(sbkCommand(kSbkC.rawValue(), "c-pass")));
  auto offered = run(settings->recoverableDrafts());
  ASSERT_EQ(offered.size(), 2u);
  EXPECT_EQ(offered[0].command.id, kSbkC.rawValue());  // newest first
  EXPECT_EQ(offered[1].command.id, kSbkDraft);

  // An account of C's id is stored: its draft is no longer offered and cannot be discarded.
  account(kSbkC, "丙号", true, sbkSettings());
  offered = run(settings->recoverableDrafts());
  ASSERT_EQ(offered.size(), 1u);
  EXPECT_EQ(offered[0].command.id, kSbkDraft);
  pages.calls.clear();
  EXPECT_EQ(messageOf(settings->discardDraft(kSbkC.rawValue())), "该账号正在提交，请等待结果。");
  EXPECT_TRUE(pages.calls.empty());
  EXPECT_TRUE(storedAccount(kSbkC));

  // The draft goes with its page, its folders and its password.
  const auto reference = *run(sched()->files()->recovery(kSbkDraft))->passwordReference;
  captured(kSbkDraft);
  const auto folder = platform::V3AccountConfigurationFiles::accountDirectory(sched()->files()->root(), kSbkDraft, true);
  ASSERT_TRUE(std::filesystem::exists(folder));
  run(settings->discardDraft(kSbkDraft));
  EXPECT_EQ(pages.calls, std::vector<std::string>{"deletePage " + sbkUpper(kSbkDraft)});
  EXPECT_FALSE(std::filesystem::exists(folder));
  EXPECT_FALSE(std::filesystem::exists(draftFile(kSbkDraft)));
  auto vault = sched()->secrets();
  EXPECT_THROW(run(vault->readPlatformPassword(reference, kSmodelUser, AccountID(kSbkDraft))),
               V3LocalConfigurationException);
  EXPECT_TRUE(run(settings->recoverableDrafts()).empty());
  EXPECT_EQ(kindOf(settings->restoreDraft(kSbkDraft)), Kind::accountUnavailable);
}

// ---- Proxy nodes ----

TEST_F(ExecutorSettingsBackendTest, ProxiesOfEnabledOrSubmittingAccountsStayAsTheyAre) {
  login();
  auto settings = backend();
  run(settings->createProxy("节点一", "SOCKS5", "127.0.0.1", "1080", "", "", false));
  run(settings->createProxy("采集", "HTTP", "127.0.0.1", "8080", "", "", true));
  EXPECT_NE(std::find(historyCalls.calls.begin(), historyCalls.calls.end(), "end catalog"), historyCalls.calls.end());
  const auto node = proxyNamed("节点一");
  const auto history = proxyNamed("采集");
  EXPECT_EQ(run(settings->listProxies()).size(), 2u);
  const auto bindable = run(settings->listAccountProxies());
  ASSERT_EQ(bindable.size(), 1u);
  EXPECT_EQ(bindable[0].id, node);
  try {
    run(settings->createProxy("坏的", "SOCKS5", "127.0.0.1", "0", "", "", false));
    ADD_FAILURE() << "a bad port was stored";
  } catch (const V3ProxySettingsBackendException& e) {
    EXPECT_EQ(e.error(), V3ProxySettingsBackendError::invalidInput);
  }

  account(kSmodelA, "甲号", false, sbkSettings(), node);
  account(kSmodelB, "乙号", true, sbkSettings("Player02"), node);
  std::vector<AccountID> checked;
  bool refuse = false;
  sched()->accountMutationCheck = [&](AccountID id) -> asio::awaitable<void> {
    checked.push_back(id);
    if (refuse) throw SchedulerError(Kind::busy);
    co_return;
  };
  const auto before = storedProxies();
  auto update = [&](std::string name) {
    return settings->updateProxy(node, std::move(name), "SOCKS5", "127.0.0.1", "1080", "", "", false);
  };

  // One bound account still enabled: refused before any check.
  EXPECT_EQ(messageOf(update("改名")), "请先停用账号，再修改登录配置、代理或所属策略。");
  EXPECT_EQ(kindOf(settings->deleteProxy(node)), Kind::accountMustBeDisabled);
  EXPECT_TRUE(checked.empty());

  // All disabled, one of them submitting: the check refuses and the node stays.
  run(settings->setEnabled(kSmodelA.rawValue(), false));
  refuse = true;
  EXPECT_EQ(kindOf(update("改名")), Kind::busy);
  EXPECT_EQ(kindOf(settings->deleteProxy(node)), Kind::busy);
  EXPECT_EQ(checked, (std::vector<AccountID>{kSmodelA, kSmodelA}));
  EXPECT_EQ(storedProxies(), before);

  // Idle: every bound account is checked, then the service changes the node and tells the collection.
  refuse = false;
  checked.clear();
  historyCalls.calls.clear();
  run(update("改名"));
  EXPECT_EQ(checked, (std::vector<AccountID>{kSmodelA, kSmodelB}));
  EXPECT_EQ(proxyNamed("改名"), node);
  EXPECT_NE(std::find(historyCalls.calls.begin(), historyCalls.calls.end(), "changed " + sbkUpper(node)),
            historyCalls.calls.end());

  // A node no account uses is changed without any check.
  checked.clear();
  run(settings->updateProxy(history, "采集二", "HTTP", "127.0.0.1", "8081", "", "", true, false));
  EXPECT_TRUE(checked.empty());
  EXPECT_EQ(proxyNamed("采集二"), history);

  run(settings->deleteProxy(node));
  EXPECT_EQ(checked.size(), 2u);
  EXPECT_EQ(storedProxies().size(), 1u);
  EXPECT_NE(std::find(historyCalls.calls.begin(), historyCalls.calls.end(), "removed " + sbkUpper(node)),
            historyCalls.calls.end());
}

TEST_F(ExecutorSettingsBackendTest, AConnectivityTestStoresItsTextAndRefreshesTheModelsProxies) {
  login();
  auto settings = backend();
  run(settings->createProxy("节点一", "SOCKS5", "127.0.0.1", "1080", "", "", false));
  const auto node = proxyNamed("节点一");
  const auto outcome = run(settings->testConnectivity(node));
  EXPECT_EQ(outcome, V3ProxyConnectivityDisplayOutcome::connected(0));
  EXPECT_EQ(connects, 1);
  ASSERT_EQ(sched()->proxies->size(), 1u);
  EXPECT_EQ(sched()->proxies->front().checkedText, "0ms");
  EXPECT_EQ(run(settings->listProxies()).front().checkedText, "0ms");

  // Two operations, two services: the second sees the first's stored text.
  run(settings->updateProxy(node, "节点一", "SOCKS5", "127.0.0.1", "1090", "", "", false));
  EXPECT_EQ(run(settings->listProxies()).front().port, "1090");
}

}  // namespace
}  // namespace orv::executor
