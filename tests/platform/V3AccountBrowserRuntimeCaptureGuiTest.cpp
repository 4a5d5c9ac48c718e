#include <gtest/gtest.h>

#include <sstream>

#include "ConfigurationFilesFixture.h"
#include "RuntimeEntryFixture.h"
#include "capture/AccountAPITemplate.h"
#include "platform/V3AccountBrowserRuntime.h"
#include "platform/V3AccountBrowserRuntimeEntry.h"
#include "support/FileTestHelpers.h"
#include "config/V3LocalConfigurationError.h"
#include "platform/V3AccountOddsReader.h"

#include <variant>

namespace orv::platform::test {
namespace {

using Runtime = V3AccountBrowserRuntime;
using Entry = Runtime::Entry;

std::set<std::string> readOnlyKeys() {
  std::set<std::string> out;
  for (const auto& target : Runtime::allTargets()) {
    if (!target.needsRealBet) out.insert(target.key);
  }
  return out;
}

std::vector<std::string> lines(const std::string& text, std::string_view prefix) {
  std::vector<std::string> out;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) {
    if (line.starts_with("[v3-capture] " + std::string(prefix))) out.push_back(line.substr(13));
  }
  return out;
}

// The runtime on the test's io_context and virtual clock, windows off, with one current entry whose
// files are the real actor over the temporary user folder.
class CaptureRuntimeTest : public ConfigurationFilesTest {
 protected:
  CaptureRuntimeTest() {
    Runtime::Options options;
    options.executor = io_.get_executor();
    runtime_ = std::make_unique<Runtime>(clock_, options);
    runtime_->suppressWindowPresentation();
    V3AccountConfigurationFiles::Options fileOptions;
    fileOptions.clock = &clock_;
    fileOptions.fs = &fs_;
    shared_ = std::make_shared<V3AccountConfigurationFiles>(io_.get_executor(), root(), [this] { return current_; },
                                                            fileOptions);
    runtime_->authorize(userID(), shared_, [this] { return current_; });
    entry_ = fixture::makeEntry(userID(), account_, nullptr, shared_, [this] { return current_; });
    entry_->command.settings.loginAccount = kLogin;
    entry_->command.settings.loginURL = kLoginURL;
    runtime_->registerEntry(entry_);
    runtime_->capturePage.state = [](const Entry&) { return browser::HumanVerifiedCaptureState::capturing; };
    runtime_->capturePage.startCapture = [this](Entry&) -> asio::awaitable<void> {
      ++captureStarts_;
      co_return;
    };
    runtime_->capturePage.pauseCapture = [this](Entry&) { ++pauses_; };
  }
  ~CaptureRuntimeTest() override {
    runtime_.reset();
    clock_.runUntilIdle();
  }

  foundation::UserID userID() const { return foundation::UserID(user_); }

  // Records observations as the page hands them over: each after the one before it.
  void record(browser::SanitizedObservation observation) {
    auto previous = std::move(entry_->writes);
    entry_->writes = kit::Task::start(io_.get_executor(),
                                      runtime_->recordObservation(std::move(previous), entry_, std::move(observation),
                                                                  entry_->recoveryRevision),
                                      "record");
  }

  static browser::SanitizedObservation observation(std::string endpoint, std::map<std::string, std::string> values,
                                                   std::vector<std::string> keys = {}) {
    browser::SanitizedObservation out;
    out.endpoint = std::move(endpoint);
    out.path = "/PlaceBet/QueryResult";
    out.statusCode = 200;
    out.publicValues = std::move(values);
    out.targetKeys = std::move(keys);
    return out;
  }

  std::unique_ptr<Runtime> runtime_;
  std::shared_ptr<V3AccountConfigurationFiles> shared_;
  std::shared_ptr<Entry> entry_;
  int captureStarts_ = 0;
  int pauses_ = 0;
};

TEST_F(CaptureRuntimeTest, RecordsObservationsOfOneTurnInOrderAndCreditsTheirTargets) {
  ::testing::internal::CaptureStderr();
  record(observation("queryResult", {}, {"shared:queryresult"}));
  record(observation("queryResult", {}, {"shared:credit", "shared:unsettled"}));
  record(observation("queryResult", {}, {"orvane20:main_loaddata"}));
  clock_.runUntilIdle();
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(log, "observation"),
            (std::vector<std::string>{"observation keys=1 targets=1", "observation keys=2 targets=3",
                                      "observation keys=1 targets=5"}));
  EXPECT_TRUE(entry_->targets.contains("shared:main_loaddata"));
  const auto stored = run(shared_->snapshot(account_, false));
  ASSERT_TRUE(stored);
  // Bound to the login URL's origin.
  EXPECT_EQ(stored->approvedOrigin, kOrigin);
}

TEST_F(CaptureRuntimeTest, KeepsTheBookmarksOriginWithItsNamedPort) {
  entry_->bookmarkURL = "https://h:443/l";
  record(observation("queryResult", {}, {"shared:queryresult"}));
  clock_.runUntilIdle();
  const auto stored = run(shared_->snapshot(account_, false));
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->approvedOrigin, "https://h:443");
}

TEST_F(CaptureRuntimeTest, TurnsMarketDigitsIntoLettersAndKeepsQueryResultValues) {
  const std::pair<const char*, const char*> pageValues[] = {{"1", "B"}, {"4", "4"}, {"b", "b"}, {" 1", " 1"}, {"A", "A"}};
  for (const auto& [value, shown] : pageValues) {
    record(observation("accountFields", {{"pan_type", value}}));
    clock_.runUntilIdle();
    EXPECT_EQ(entry_->publicValues["pan_type"], shown) << value;
  }

  record(observation("queryResult", {{"pan_type", "2"}, {"credit", "1,234.50"}, {"member_account", "PLAYER01"}}));
  clock_.runUntilIdle();
  EXPECT_EQ(entry_->refreshedFinancialValues["pan_type"], "C");
  EXPECT_EQ(entry_->publicValues["pan_type"], "C");
  EXPECT_EQ(entry_->refreshedFinancialValues["credit"], "1,234.50");
  EXPECT_EQ(entry_->publicValues["credit"], "1,234.50");
  // The member in another letter case with a comma-grouped credit verifies the configuration.
  EXPECT_TRUE(run(shared_->draftState(account_, false)).verified);

  // Another endpoint's credit gives way to the refreshed one.
  record(observation("accountFields", {{"credit", "9"}, {"pan_type", "0"}}));
  clock_.runUntilIdle();
  EXPECT_EQ(entry_->publicValues["credit"], "1,234.50");
  EXPECT_EQ(entry_->publicValues["pan_type"], "C");
}

TEST_F(CaptureRuntimeTest, AFailedWriteIsLoggedAndFiledWithoutAlertWhenNoCaptureWindowShows) {
  runtime_->captureID = account_;
  fs_.fail(kit::FileOp::rename, EIO);
  ::testing::internal::CaptureStderr();
  record(observation("queryResult", {{"credit", "5"}}, {"shared:queryresult"}));
  clock_.runUntilIdle();
  const auto log = ::testing::internal::GetCapturedStderr();
  const auto failures = lines(log, "record failed");
  ASSERT_EQ(failures.size(), 1u);
  EXPECT_TRUE(failures[0].starts_with("record failed endpoint=queryResult error=")) << failures[0];
  EXPECT_TRUE(lines(log, "observation").empty());
  EXPECT_TRUE(entry_->targets.empty());
  EXPECT_FALSE(entry_->publicValues.contains("credit") && entry_->publicValues["credit"] == "5");
  const auto failureLog = orv::test::slurp(live(account_) / "capture-failures.log");
  EXPECT_EQ(std::count(failureLog.begin(), failureLog.end(), '\n'), 1) << failureLog;
  EXPECT_NE(failureLog.find("queryResult"), std::string::npos);
  EXPECT_EQ(pauses_, 0);
}

TEST_F(CaptureRuntimeTest, ARecordingForAnEntryNoLongerCurrentWritesNothing) {
  runtime_->registerEntry(fixture::makeEntry(userID(), account_, nullptr, shared_, [] { return true; }));
  record(observation("queryResult", {}, {"shared:queryresult"}));
  clock_.runUntilIdle();
  EXPECT_FALSE(run(shared_->snapshot(account_, false)));
}

// The acquisition over a fake page function: `answers` gives the answer of each odds call.
class AcquisitionTest : public CaptureRuntimeTest {
 protected:
  AcquisitionTest() {
    runtime_->capturePage.acquire = [this](Entry& entry, std::string script,
                                           kit::json::Value arguments) -> asio::awaitable<std::optional<kit::json::Value>> {
      EXPECT_EQ(script, V3CaptureTexts::acquireScript);
      const auto phase = arguments.at("phase").asString();
      phases_.push_back(phase);
      auto answer = kit::json::Value::object();
      if (phase == "base") {
        answer.set("ok", baseOK_);
        answer.set("reason", "base_complete");
      } else {
        const auto reason = oddsAnswers_.empty() ? std::string("odds_complete") : oddsAnswers_.front();
        if (!oddsAnswers_.empty()) oddsAnswers_.erase(oddsAnswers_.begin());
        answer.set("ok", reason == "odds_complete");
        answer.set("reason", reason);
        if (reason == "odds_complete") entry.targets.insert(pageTargets_.begin(), pageTargets_.end());
      }
      co_return answer;
    };
  }
  int oddsCalls() const { return static_cast<int>(std::count(phases_.begin(), phases_.end(), "odds")); }

  bool baseOK_ = true;
  std::vector<std::string> oddsAnswers_;
  std::set<std::string> pageTargets_ = readOnlyKeys();
  std::vector<std::string> phases_;
};

TEST_F(AcquisitionTest, WaitsForTheMarketToOpenThenAsksForTheFirstRealBet) {
  oddsAnswers_ = {"waiting_open", "waiting_open", "waiting_open", "waiting_open", "waiting_open"};
  ::testing::internal::CaptureStderr();
  runtime_->acquire(entry_);
  clock_.runUntilIdle();
  EXPECT_TRUE(entry_->acquisitionInProgress);
  EXPECT_EQ(oddsCalls(), 1);
  for (int i = 1; i <= 5; ++i) {
    clock_.advance(std::chrono::milliseconds(2999));
    EXPECT_EQ(oddsCalls(), i);
    clock_.advance(std::chrono::milliseconds(1));
    EXPECT_EQ(oddsCalls(), i + 1);
  }
  clock_.advance(std::chrono::milliseconds(350));
  const auto log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(captureStarts_, 1);
  EXPECT_EQ(lines(log, "alert 正在等待开盘").size(), 1u);
  EXPECT_EQ(lines(log, "alert 自动获取已完成 20/24"), (std::vector<std::string>{"alert 自动获取已完成 20/24 presents=false hasWindow=false"}));
  EXPECT_EQ(lines(log, "base ok="), (std::vector<std::string>{"base ok=true reason=base_complete"}));
  EXPECT_EQ(lines(log, "finish succeeded="), (std::vector<std::string>{"finish succeeded=true targets=21"}));
  EXPECT_FALSE(entry_->acquisitionInProgress);
  EXPECT_TRUE(entry_->didPresentRealBetReminder);
  EXPECT_EQ(entry_->lastObservedRealBetCount, 0);

  // The first bet on the main board of 奥凡2.0 brings the prompt for the next one.
  ::testing::internal::CaptureStderr();
  entry_->targets.insert("orvane20:main_confirmbet");
  runtime_->refreshCaptureState(entry_);
  runtime_->refreshCaptureState(entry_);
  EXPECT_EQ(lines(::testing::internal::GetCapturedStderr(), "alert "),
            (std::vector<std::string>{"alert 真实下注合同已获取 1/4 presents=false hasWindow=false"}));
}

TEST_F(AcquisitionTest, APressDuringARunIsRefusedAndAMissingTargetFailsTheSummary) {
  pageTargets_.erase("shared:credit");
  ::testing::internal::CaptureStderr();
  runtime_->acquire(entry_);
  runtime_->acquire(entry_);
  clock_.runUntilIdle();
  clock_.advance(std::chrono::milliseconds(350));
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(lines(log, "alert 正在获取配置").size(), 1u);
  EXPECT_EQ(lines(log, "acquire clicked inProgress=true").size(), 1u);
  EXPECT_EQ(lines(log, "finish succeeded=false").size(), 1u);
  EXPECT_EQ(lines(log, "alert 只读配置尚未获取完整").size(), 1u);
  EXPECT_EQ(captureStarts_, 1);
  EXPECT_FALSE(entry_->didPresentRealBetReminder);
}

TEST_F(AcquisitionTest, AFailedBaseAndAClosedMarketAtTheDeadlineEndWithTheWarning) {
  baseOK_ = false;
  ::testing::internal::CaptureStderr();
  runtime_->acquire(entry_);
  clock_.runUntilIdle();
  EXPECT_EQ(oddsCalls(), 0);
  EXPECT_EQ(lines(::testing::internal::GetCapturedStderr(), "alert 只读配置尚未获取完整").size(), 1u);

  baseOK_ = true;
  oddsAnswers_.assign(200, "waiting_open");
  ::testing::internal::CaptureStderr();
  runtime_->acquire(entry_);
  clock_.runUntilIdle();
  clock_.advance(std::chrono::seconds(361));
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(oddsCalls(), 120);  // at 0, 3, ... 357 s
  EXPECT_EQ(lines(log, "finish succeeded=false").size(), 1u);
  EXPECT_FALSE(entry_->acquisitionInProgress);
}

TEST_F(AcquisitionTest, ACancelledRunGoesIdleWithoutASummary) {
  oddsAnswers_.assign(5, "waiting_open");
  ::testing::internal::CaptureStderr();
  runtime_->acquire(entry_);
  clock_.runUntilIdle();
  ASSERT_TRUE(entry_->acquisitionInProgress);
  // What a change of the platform address does to the run.
  entry_->acquisition.cancel();
  clock_.runUntilIdle();
  const auto log = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(entry_->acquisitionInProgress);
  EXPECT_TRUE(lines(log, "finish").empty());
  EXPECT_TRUE(lines(log, "alert 只读").empty());
  EXPECT_TRUE(lines(log, "alert 自动").empty());
  clock_.advance(std::chrono::seconds(3));
  EXPECT_EQ(oddsCalls(), 1);
}

// Template generation with the sheets answered by the test.
class TemplateTest : public CaptureRuntimeTest {
 protected:
  TemplateTest() {
    seedCaptured(account_, false);
    for (const auto& key : capture::AccountTemplateRefreshOddsContract::requiredTargetKeys()) {
      run(shared_->record(refreshOddsObservation({key}), account_, false, kLogin, kOrigin));
    }
    runtime_->sheetResponder = [this](const Runtime::SheetRequest& request,
                                      Entry&) -> asio::awaitable<Runtime::SheetAnswer> {
      asked_.push_back(request.message);
      if (answers_.empty()) co_return Runtime::SheetAnswer{};
      auto answer = answers_.front();
      answers_.erase(answers_.begin());
      co_return answer;
    };
  }
  std::string generate() {
    ::testing::internal::CaptureStderr();
    runtime_->generateReusableTemplate(entry_);
    clock_.runUntilIdle();
    const auto alerts = lines(::testing::internal::GetCapturedStderr(), "alert ");
    EXPECT_LE(alerts.size(), 1u);
    return alerts.empty() ? "" : alerts.front().substr(6, alerts.front().find(" presents=") - 6);
  }

  std::vector<Runtime::SheetAnswer> answers_;
  std::vector<std::string> asked_;
};

TEST_F(TemplateTest, SavesUnderTheTrimmedNameAndOffersTheClashChoice) {
  answers_ = {{1000, "  T \n"}};
  EXPECT_EQ(generate(), "模板“T”已保存");
  EXPECT_EQ(asked_, (std::vector<std::string>{"给这份模板起个名字"}));
  ASSERT_EQ(run(shared_->listTemplates()).size(), 1u);

  // Save as another name that clashes again, then overwrite.
  asked_.clear();
  answers_ = {{1000, "T"}, {1001, ""}, {1000, "T"}, {1000, ""}};
  EXPECT_EQ(generate(), "模板“T”已覆盖");
  EXPECT_EQ(asked_, (std::vector<std::string>{"给这份模板起个名字", "已存在同名模板“T”", "给这份模板起个名字",
                                              "已存在同名模板“T”"}));

  answers_ = {{1000, "T"}, {1002, ""}};
  EXPECT_EQ(generate(), "未保存模板");
  answers_ = {{1000, "t"}};
  EXPECT_EQ(generate(), "模板“t”已保存");  // letter case counts
  answers_ = {{1001, "X"}};
  EXPECT_EQ(generate(), "");  // cancelled prompt: no alert
  answers_ = {{1000, "   "}};
  EXPECT_EQ(generate(), "");
}

TEST_F(TemplateTest, ANameWhoseFirstSixtyCharactersAreTakenIsAClash) {
  const std::string sixty(60, 'n');
  answers_ = {{1000, sixty}};
  EXPECT_EQ(generate(), "模板“" + sixty + "”已保存");
  const auto before = orv::test::slurp(root() / "API-Templates" / (sixty + ".json"));

  clock_.advance(std::chrono::hours(1));
  asked_.clear();
  answers_ = {{1000, sixty + "x"}, {1000, ""}};
  EXPECT_EQ(generate(), "模板“" + sixty + "x”已覆盖");
  EXPECT_EQ(asked_.back(), "已存在同名模板“" + sixty + "x”");
  EXPECT_NE(orv::test::slurp(root() / "API-Templates" / (sixty + ".json")), before);
}

TEST_F(TemplateTest, WithoutWindowsOrAConfirmedDraftNothingIsSaved) {
  runtime_->sheetResponder = nullptr;
  EXPECT_EQ(generate(), "");  // the prompt answers 0 without a window
  EXPECT_TRUE(run(shared_->listTemplates()).empty());

  entry_->draft = true;
  EXPECT_EQ(generate(), "还没有可以生成模板的内容");
}

}  // namespace
}  // namespace orv::platform::test

namespace orv::platform::test {
namespace {

// The verification after login over fake page reads and the real files of a saved configuration.
class VerificationTest : public CaptureRuntimeTest {
 protected:
  VerificationTest() {
    seedCaptured(account_, false);
    runtime_->verificationReads.realtime = [this](Entry&, std::filesystem::path) -> asio::awaitable<V3AccountRealtimeInformationReading> {
      co_return realtime_;
    };
    runtime_->verificationReads.timing = [](Entry&, std::filesystem::path) -> asio::awaitable<V3AccountCurrentPeriodReader::Timing> {
      co_return V3AccountCurrentPeriodReader::Timing{"3281234", 60, 0};
    };
    runtime_->verificationReads.information = [this](Entry&, std::filesystem::path) -> asio::awaitable<capture::AccountCapturedInformation> {
      co_return information_;
    };
    runtime_->verificationReads.odds = [this](Entry&, V3AccountOddsProduct, V3AccountOddsBoard board, std::string period,
                                              std::string market, std::filesystem::path) -> asio::awaitable<int> {
      boards_.push_back(period + "/" + market);
      if (static_cast<int>(boards_.size()) == failingBoard_) throw V3AccountVisibleOddsException(V3AccountVisibleOddsReadError::invalidResponse);
      co_return board == V3AccountOddsBoard::main ? 42 : 30;
    };
    realtime_.todayProfit = "12";
    realtime_.balance = "1,234.5";
    realtime_.marketCode = "2";
    information_ = capture::test::information(" abc\n");
  }
  // The summary, or the code of the error that ended the run.
  std::variant<Runtime::ConfigurationVerificationSummary, std::string> verify() {
    try {
      return run(runtime_->verifyConfigurationAfterLogin(entry_));
    } catch (const config::V3LocalConfigurationException& e) {
      return std::string(foundation::toString(e.error()));
    } catch (const kit::Error& e) {
      return std::string(e.code());
    }
  }

  V3AccountRealtimeInformationReading realtime_;
  capture::AccountCapturedInformation information_;
  std::vector<std::string> boards_;
  int failingBoard_ = 0;
};

TEST_F(VerificationTest, ReadsEverythingStoresTheInformationAndSummarises) {
  entry_->publicValues["unsettled"] = "7";
  const auto result = verify();
  ASSERT_TRUE(std::holds_alternative<Runtime::ConfigurationVerificationSummary>(result)) << std::get<std::string>(result);
  const auto& summary = std::get<Runtime::ConfigurationVerificationSummary>(result);
  EXPECT_EQ(verificationDetail(summary), "账号：abc\n盘口：B盘\n期号：3281234\n四盘赔率：42，30，42，30\n额度：1,234.5");
  EXPECT_EQ(boards_, std::vector<std::string>(4, "3281234/B"));
  EXPECT_EQ(entry_->publicValues["member_account"], "abc");
  EXPECT_EQ(entry_->publicValues["credit"], "1,234.5");
  EXPECT_EQ(entry_->publicValues["unsettled"], "7");  // not read: kept
  EXPECT_EQ(entry_->publicValues["today_profit"], "12");
  EXPECT_EQ(entry_->publicValues["pan_type"], "B");
  EXPECT_TRUE(run(shared_->draftState(account_, false)).verified);
  EXPECT_EQ(run(shared_->snapshot(account_, false))->accountInformation, information_);
}

TEST_F(VerificationTest, MarketCreditAndBoardFailuresEndTheRun) {
  struct Case {
    std::optional<std::string> code;
    std::string memberMarket;
    std::optional<std::string> credit;
    int failingBoard;
    std::string outcome;  // the market letter, or the error code
    std::size_t boardsRead;
  };
  const Case cases[] = {
      {"1", "A盘", "0", 0, "A", 4},
      {"1", "E盘", "0", 0, "invalid_value", 0},
      {std::nullopt, "", "0", 0, "invalid_value", 0},
      {"3", "A盘", "-3", 0, "invalid_value", 4},
      {"3", "A盘", std::nullopt, 0, "invalid_value", 4},
      {"3", "A盘", "abc", 0, "invalid_value", 4},
      {"4", "A盘", "5", 2, "visible odds: invalidResponse", 2},
  };
  for (const auto& c : cases) {
    boards_.clear();
    realtime_.marketCode = c.code;
    realtime_.balance = c.credit;
    information_.basic.market = c.memberMarket;
    failingBoard_ = c.failingBoard;
    const auto result = verify();
    const auto outcome = std::holds_alternative<std::string>(result)
                             ? std::get<std::string>(result)
                             : std::get<Runtime::ConfigurationVerificationSummary>(result).market;
    EXPECT_EQ(outcome, c.outcome) << c.memberMarket << " " << c.credit.value_or("none");
    EXPECT_EQ(boards_.size(), c.boardsRead) << c.memberMarket;
  }
}

TEST_F(VerificationTest, AnEntryThatStopsBeingCurrentEndsWithCancellation) {
  runtime_->verificationReads.timing = [this](Entry&, std::filesystem::path) -> asio::awaitable<V3AccountCurrentPeriodReader::Timing> {
    current_ = false;
    co_return V3AccountCurrentPeriodReader::Timing{"3281234", 60, 0};
  };
  EXPECT_TRUE(cancelled([&] { (void)run(runtime_->verifyConfigurationAfterLogin(entry_)); }));
  EXPECT_TRUE(boards_.empty());
}

TEST_F(CaptureRuntimeTest, CaptureNoticesReachOnlyTheShownCaptureWindowsCurrentEntry) {
  const auto notice = [&](foundation::UserID user, kit::Uuid id) {
    ::testing::internal::CaptureStderr();
    run(runtime_->presentCaptureNotice(user, id, "标题", "说明"));
    run(runtime_->focusCapture(user, id));
    return lines(::testing::internal::GetCapturedStderr(), "alert ");
  };
  EXPECT_TRUE(notice(userID(), account_).empty());  // no capture window shown
  runtime_->captureID = account_;
  EXPECT_TRUE(notice(foundation::UserID(kit::Uuid::random()), account_).empty());
  EXPECT_TRUE(notice(userID(), kit::Uuid::random()).empty());
  // Windows off: no sheet, the notice only logs.
  EXPECT_EQ(notice(userID(), account_), (std::vector<std::string>{"alert 标题 presents=false hasWindow=false"}));
  current_ = false;
  EXPECT_TRUE(notice(userID(), account_).empty());
}

TEST_F(CaptureRuntimeTest, PromotingADraftKeepsTheEntryAndRestartsCaptureOnce) {
  entry_->draft = true;
  run(runtime_->promoteDraft(userID(), account_));
  EXPECT_FALSE(entry_->draft);
  EXPECT_EQ(captureStarts_, 1);  // no stored record: the command stays, capture starts again
  run(runtime_->promoteDraft(userID(), account_));
  EXPECT_EQ(captureStarts_, 1);
}

}  // namespace
}  // namespace orv::platform::test
