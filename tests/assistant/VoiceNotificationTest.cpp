#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/use_future.hpp>

#include <atomic>
#include <mutex>
#include <thread>

#include "assistant/VoiceNotification.h"
#include "kit/AsyncNotifier.h"
#include "kit/AsyncTestSupport.h"
#include "kit/VirtualClock.h"

namespace orv::assistant {
namespace {

using foundation::AccountInstanceID;

AccountInstanceID voiceAccount(std::string_view text) { return AccountInstanceID::validating(text); }

VoiceNotificationEvent disconnected(std::string label, std::string_view id = "voice-account-1") {
  return {VoiceNotificationKind::accountDisconnected, voiceAccount(id), std::move(label)};
}
VoiceNotificationEvent takeover(std::string label, std::string_view id = "voice-account-1") {
  return {VoiceNotificationKind::manualTakeover, voiceAccount(id), std::move(label)};
}

// Records what it is asked to speak; with `hold`, each sentence waits until the test releases it.
class RecordingSynthesizer final : public VoiceSpeechSynthesizing {
 public:
  std::mutex lock;
  std::vector<std::string> spoken;
  std::atomic<int> speaking{0};
  std::atomic<int> mostAtOnce{0};
  bool hold = false;
  bool released = false;
  kit::AsyncNotifier release;

  asio::awaitable<void> speak(std::string text) override {
    const int now = ++speaking;
    int seen = mostAtOnce.load();
    while (now > seen && !mostAtOnce.compare_exchange_weak(seen, now)) {
    }
    {
      std::lock_guard guard(lock);
      spoken.push_back(text);
    }
    // Hand the thread over once, so that other events arrive while a sentence is being spoken.
    co_await asio::post(co_await asio::this_coro::executor, asio::use_awaitable);
    while (hold && !released) {
      const auto generation = release.generation();
      if (released) break;
      co_await release.waitChange(generation);
    }
    --speaking;
  }

  void releaseAll() {
    released = true;
    release.notifyAll();
  }
};

class VoiceNotificationTest : public ::testing::Test {
 protected:
  template <class T>
  T run(asio::awaitable<T> op) {
    return test::runUntilIdle(io, clock, std::move(op));
  }

  asio::io_context io;
  kit::VirtualClock clock{io};
  std::shared_ptr<RecordingSynthesizer> synthesizer = std::make_shared<RecordingSynthesizer>();
  std::shared_ptr<VoiceNotificationSpeechPort> port = VoiceNotificationSpeechPort::create(io.get_executor(), synthesizer);
};

TEST(VoiceNotificationTextTest, SpellsLabels) {
  const std::pair<std::string, std::string> cases[] = {
      {"ab 12", "a b 一 二"},
      {"张三9", "张 三 九"},
      {"\t\n7", "七"},
      {"", "未知账号"},
      {" \u3000\u00A0", "未知账号"},
      {"１x", "１ x"},               // full-width digits are kept
      {"e\u0301!", "e\u0301 !"},     // one user-perceived character
      {"0123456789", "零 一 二 三 四 五 六 七 八 九"},
  };
  for (const auto& [label, spelled] : cases) EXPECT_EQ(VoiceNotificationTextFormatter::spell(label), spelled) << label;
  EXPECT_EQ(VoiceNotificationTextFormatter::text(VoiceNotificationKind::accountDisconnected, "ab12"), "账号 a b 一 二 已掉线");
  EXPECT_EQ(VoiceNotificationTextFormatter::text(VoiceNotificationKind::manualTakeover, ""), "账号 未知账号 黄灯，请人工协助");
}

TEST(VoiceNotificationTextTest, TrackerTransitions) {
  using T = AccountVoiceOnlineTransition;
  AccountVoiceOnlineTransitionTracker tracker;
  const auto a = voiceAccount("voice-account-1");
  EXPECT_EQ(tracker.transition(a, false), T::unchanged);
  EXPECT_EQ(tracker.transition(a, true), T::cameOnline);
  EXPECT_EQ(tracker.transition(a, true), T::unchanged);
  EXPECT_EQ(tracker.transition(a, false), T::wentOffline);
  EXPECT_EQ(tracker.transition(a, false), T::unchanged);
  EXPECT_EQ(tracker.transition(a, true), T::cameOnline);
  tracker.forget(a);
  EXPECT_EQ(tracker, AccountVoiceOnlineTransitionTracker{});
  EXPECT_EQ(tracker.transition(a, true), T::cameOnline);
}

TEST_F(VoiceNotificationTest, OfflinePortRecordsTakeoversOnce) {
  auto offline = OfflineVoiceNotificationEventPort::create(io.get_executor());
  run(offline->enqueue(takeover("A")));
  run(offline->enqueue(takeover("A again")));
  run(offline->enqueue(takeover("B", "voice-account-2")));
  run(offline->enqueue(disconnected("A")));
  run(offline->enqueue(disconnected("A")));
  run(offline->clearManualTakeover(voiceAccount("voice-account-1")));
  run(offline->enqueue(takeover("A third")));
  const auto events = run(offline->snapshot());
  EXPECT_EQ(events, (std::vector<VoiceNotificationEvent>{takeover("A"), takeover("B", "voice-account-2"),
                                                         disconnected("A"), disconnected("A"), takeover("A third")}));
}

TEST_F(VoiceNotificationTest, SpeaksEventsInArrivalOrder) {
  run(port->waitUntilIdle());  // a new port is idle
  run(port->enqueue(disconnected("a1")));
  run(port->enqueue(disconnected("b2", "voice-account-2")));
  run(port->waitUntilIdle());
  const std::vector<std::string> expected{"账号 a 一 已掉线", "账号 b 二 已掉线"};
  EXPECT_EQ(run(port->spokenSnapshot()), expected);
  EXPECT_EQ(synthesizer->spoken, expected);
  EXPECT_EQ(synthesizer->mostAtOnce.load(), 1);
}

TEST_F(VoiceNotificationTest, RepeatedTakeoversAreSuppressedUntilForgotten) {
  for (int i = 0; i < 3; ++i) run(port->enqueue(takeover("c3")));
  run(port->waitUntilIdle());
  EXPECT_EQ(run(port->spokenSnapshot()), std::vector<std::string>{"账号 c 三 黄灯，请人工协助"});
  EXPECT_EQ(run(port->suppressedSnapshot()), 2);
  run(port->forget(voiceAccount("voice-account-1")));
  run(port->enqueue(takeover("c3")));
  run(port->clearManualTakeover(voiceAccount("voice-account-1")));
  run(port->enqueue(takeover("c3")));
  run(port->enqueue(disconnected("c3")));
  run(port->enqueue(disconnected("c3")));
  run(port->waitUntilIdle());
  EXPECT_EQ(run(port->spokenSnapshot()).size(), 5u);
  EXPECT_EQ(run(port->suppressedSnapshot()), 2);
}

TEST_F(VoiceNotificationTest, WaitUntilIdleWaitsForTheSynthesizer) {
  synthesizer->hold = true;
  run(port->enqueue(disconnected("a1")));
  run(port->enqueue(disconnected("b2")));
  auto idle = test::spawn(io.get_executor(), port->waitUntilIdle());
  io.restart();
  clock.runUntilIdle();  // returns: the waiter is parked, not spinning
  EXPECT_FALSE(idle->done);
  EXPECT_EQ(synthesizer->spoken, std::vector<std::string>{"账号 a 一 已掉线"});  // the second waits its turn
  synthesizer->releaseAll();
  io.restart();
  clock.runUntilIdle();
  ASSERT_TRUE(idle->done);
  EXPECT_FALSE(idle->error);
  EXPECT_EQ(synthesizer->spoken.size(), 2u);
}

TEST_F(VoiceNotificationTest, ReleasingThePortEndsItsDrainAndItsWaiters) {
  synthesizer->hold = true;
  run(port->enqueue(disconnected("a1")));
  run(port->enqueue(disconnected("b2")));
  auto idle = test::spawn(io.get_executor(), port->waitUntilIdle());
  io.restart();
  clock.runUntilIdle();
  port.reset();
  synthesizer->releaseAll();
  io.restart();
  clock.runUntilIdle();
  EXPECT_TRUE(idle->done);
  EXPECT_EQ(synthesizer->spoken, std::vector<std::string>{"账号 a 一 已掉线"});  // nothing after the release
}

TEST(VoiceNotificationSpeechPortLoadTest, EventsFromFourThreadsAreSpokenOnceInArrivalOrder) {
  asio::io_context io;
  auto synthesizer = std::make_shared<RecordingSynthesizer>();
  auto port = VoiceNotificationSpeechPort::create(io.get_executor(), synthesizer);
  auto guard = asio::make_work_guard(io);
  std::vector<std::thread> runners;
  for (int i = 0; i < 4; ++i) runners.emplace_back([&io] { io.run(); });

  std::vector<std::thread> producers;
  std::atomic<int> accepted{0};
  for (int t = 0; t < 4; ++t) {
    producers.emplace_back([&, t] {
      for (int i = 0; i < 25; ++i) {
        const std::string label = std::string(1, static_cast<char>('a' + t)) + "x" + std::string(1, static_cast<char>('a' + i));
        asio::co_spawn(io, port->enqueue(disconnected(label)), asio::use_future).get();
        ++accepted;
      }
    });
  }
  for (auto& p : producers) p.join();
  asio::co_spawn(io, port->waitUntilIdle(), asio::use_future).get();
  const auto texts = asio::co_spawn(io, port->spokenSnapshot(), asio::use_future).get();
  guard.reset();
  for (auto& r : runners) r.join();

  ASSERT_EQ(accepted, 100);
  ASSERT_EQ(texts.size(), 100u);
  EXPECT_EQ(synthesizer->spoken, texts);  // handed over in the order taken, each once
  EXPECT_EQ(synthesizer->mostAtOnce.load(), 1);
  for (int t = 0; t < 4; ++t) {
    std::vector<std::string> mine;
    const std::string prefix = "账号 " + std::string(1, static_cast<char>('a' + t)) + " x ";
    for (const auto& text : texts) {
      if (text.starts_with(prefix)) mine.push_back(text);
    }
    ASSERT_EQ(mine.size(), 25u);
    for (int i = 0; i < 25; ++i) EXPECT_EQ(mine[i], prefix + std::string(1, static_cast<char>('a' + i)) + " 已掉线");
  }
}

// ---- System engine --------------------------------------------------------------------------------

class FakeSpeechBackend final : public SystemSpeechBackend {
 public:
  std::vector<SystemSpeechVoice> voices;
  struct Spoken {
    std::string text;
    std::optional<SystemSpeechVoice> voice;
    double rate;
  };
  std::vector<Spoken> spoken;
  int voiceQueries = 0;
  double rates[3] = {175, 80, 450};

  std::vector<SystemSpeechVoice> installedVoices() override {
    ++voiceQueries;
    return voices;
  }
  void speak(std::string text, std::optional<SystemSpeechVoice> voice, double wordsPerMinute) override {
    spoken.push_back({std::move(text), std::move(voice), wordsPerMinute});
  }
  double defaultRate() const override { return rates[0]; }
  double minimumRate() const override { return rates[1]; }
  double maximumRate() const override { return rates[2]; }
};

TEST(SystemSpeechEngineTest, ChoosesAChineseVoiceByPriority) {
  using V = SystemSpeechVoice;
  const struct {
    std::vector<V> installed;
    std::optional<V> chosen;
  } cases[] = {
      {{{"Mei-Jia", "zh-TW"}, {"Sin-ji", "zh-HK"}}, V{"Mei-Jia", "zh-TW"}},
      {{{"Sin-ji", "zh-HK"}, {"Mei-Jia", "zh-TW"}}, V{"Mei-Jia", "zh-TW"}},
      {{{"sin ji", "zh-HK"}, {"Other", "zh-CN"}}, V{"sin ji", "zh-HK"}},
      {{{"Other", "zh-TW"}, {"Second", "zh-CN"}}, V{"Second", "zh-CN"}},
      {{{"Other", "zh-TW"}, {"Second", "zh-HK"}}, V{"Other", "zh-TW"}},
      {{{"Tingting", "en-US"}, {"Daniel", "en-GB"}}, std::nullopt},
      {{{"cmn-latn-pinyin", "zh-CN"}}, V{"cmn-latn-pinyin", "zh-CN"}},
      {{}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(SystemSpeechEngine::chooseVoice(c.installed), c.chosen);
}

TEST(SystemSpeechEngineTest, SpeaksTrimmedTextAtTheSlowedRate) {
  auto backend = std::make_shared<FakeSpeechBackend>();
  backend->voices = {{"Mei-Jia", "zh-TW"}, {"Sin-ji", "zh-HK"}};
  SystemSpeechEngine engine(backend);
  engine.speak(" \n\t ");
  EXPECT_TRUE(backend->spoken.empty());
  engine.speak("  账号 a 一 已掉线\n");
  backend->voices.clear();  // the voice is chosen once
  engine.speak("第二句");
  ASSERT_EQ(backend->spoken.size(), 2u);
  EXPECT_EQ(backend->spoken[0].text, "账号 a 一 已掉线");
  EXPECT_EQ(backend->spoken[0].voice, (SystemSpeechVoice{"Mei-Jia", "zh-TW"}));
  EXPECT_DOUBLE_EQ(backend->spoken[0].rate, 145);
  EXPECT_EQ(backend->spoken[1].voice, backend->spoken[0].voice);
  EXPECT_EQ(backend->voiceQueries, 1);

  EXPECT_DOUBLE_EQ(SystemSpeechEngine::slowedRate(175, 80, 450), 145);
  EXPECT_DOUBLE_EQ(SystemSpeechEngine::slowedRate(0.5, 0.0, 1.0), 0.5 * 145 / 175);
  EXPECT_DOUBLE_EQ(SystemSpeechEngine::slowedRate(90, 80, 450), 80);
  EXPECT_DOUBLE_EQ(SystemSpeechEngine::slowedRate(700, 80, 450), 450);
}

TEST(SystemSpeechEngineTest, AutomatedRunsAreSilent) {
  const std::vector<std::string> none;
  const std::vector<std::string> marked{"PATH=/usr/bin", "ORVANE28_TEST_RUN_ID="};
  const std::vector<std::string> similar{"ORVANE28_TEST_RUN_IDX=1", "XORVANE28_TEST_RUN_ID=1"};
  EXPECT_TRUE(runningUnderTests(marked, "orvane28-scheduler", none));
  EXPECT_FALSE(runningUnderTests(similar, "orvane28-scheduler", none));
  EXPECT_TRUE(runningUnderTests(none, "orv_assistant_unit_tests", none));
  EXPECT_TRUE(runningUnderTests(none, "AssistantTests", none));
  EXPECT_TRUE(runningUnderTests(none, "core.xctest", none));
  EXPECT_TRUE(runningUnderTests(none, "orvane28-scheduler", std::vector<std::string>{"x", "/a/b.xctest/c"}));
  EXPECT_FALSE(runningUnderTests(none, "orvane28-scheduler", std::vector<std::string>{"--tests"}));
  EXPECT_TRUE(processRunningUnderTests());  // this program is orv_assistant_unit_tests

  asio::io_context io;
  kit::VirtualClock clock{io};
  auto backend = std::make_shared<FakeSpeechBackend>();
  SystemSpeechEngine engine(backend);
  SystemVoiceSpeechSynthesizer silenced(&engine, runningUnderTests(marked, "orvane28-scheduler", none));
  test::runUntilIdle(io, clock, silenced.speak("账号 a 一 已掉线"));
  EXPECT_TRUE(backend->spoken.empty());
  EXPECT_EQ(backend->voiceQueries, 0);

}

}  // namespace
}  // namespace orv::assistant
