#include "browser/V3AccountVoiceAnnouncer.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <chrono>

#include "kit/DiagnosticLog.h"
#include "kit/VirtualClock.h"
#include "support/Patience.h"

namespace orv::browser {
namespace {

using namespace std::chrono_literals;

// Records what it is asked to speak; reports no events unless told.
class RecordingSpeech : public SpeechPort {
 public:
  explicit RecordingSpeech(std::vector<SpeechUtterance>& spoken, std::vector<SpeechVoice> installed = {})
      : spoken_(spoken), installed_(std::move(installed)) {}
  std::vector<SpeechVoice> voices() override { return installed_; }
  double defaultRate() const override { return 175; }
  void speak(SpeechUtterance utterance, EventSink sink) override {
    spoken_.push_back(utterance);
    sink(utterance, SpeechEvent::started);
  }

 private:
  std::vector<SpeechUtterance>& spoken_;
  std::vector<SpeechVoice> installed_;
};

class VoiceAnnouncerTest : public ::testing::Test {
 protected:
  VoiceAnnouncerTest() {
    previous_ = kit::replaceLogOutput({[this](std::string_view line) { log.emplace_back(line); }, nullptr});
  }
  ~VoiceAnnouncerTest() override { kit::replaceLogOutput(std::move(previous_)); }

  std::vector<std::string> texts() const {
    std::vector<std::string> out;
    for (const auto& u : spoken) out.push_back(u.text);
    return out;
  }

  kit::VirtualClock clock;
  std::vector<SpeechUtterance> spoken;
  std::vector<std::string> log;
  V3AccountVoiceAnnouncer announcer{std::make_unique<RecordingSpeech>(spoken, std::vector<SpeechVoice>{{"cmn-latn-pinyin", "zh-CN"}}),
                                    clock};

 private:
  kit::DiagnosticLogOutput previous_;
};

TEST(AccountAnnouncementText, SpellsTheNameOut) {
  struct Case {
    const char* name;
    const char* suffix;
    const char* sentence;
  };
  const Case cases[] = {
      {"ab 12", "已掉线", "账号 a b 一 二 已掉线"},
      {"  ab 12 \n", "已掉线", "账号 a b 一 二 已掉线"},
      {" \n", "已掉线", "账号 未 知 账 号 已掉线"},
      {"x", "正在尝试恢复登录", "账号 x 正在尝试恢复登录"},
      {"王１9", "已恢复在线", "账号 王 １ 九 已恢复在线"},
  };
  for (const auto& c : cases) EXPECT_EQ(V3AccountVoiceAnnouncer::accountAnnouncementText(c.name, c.suffix), c.sentence);
}

TEST_F(VoiceAnnouncerTest, EachAnnouncementSpeaksItsSentence) {
  announcer.announceManualAssistance();
  announcer.announceVerificationNeeded("a");
  announcer.announceRecovered("a");
  announcer.announceAssistance("a");
  announcer.announceDisconnected("a");
  announcer.announceRecoveryStarted("a", false);
  announcer.announceRecoveryStarted("a", true);
  announcer.announceRecoveryFailed(" ");
  EXPECT_EQ(texts(), (std::vector<std::string>{"需要人工协助", "账号 a 需要人机验证", "账号 a 已恢复在线",
                                               "账号 a 黄灯，请人工协助", "账号 a 已掉线", "账号 a 正在尝试恢复登录",
                                               "账号 a 已掉线，正在尝试恢复登录", "账号 未 知 账 号 恢复失败，请重新登陆！"}));
  ASSERT_FALSE(spoken.empty());
  EXPECT_EQ(spoken[0].voice, (SpeechVoice{"cmn-latn-pinyin", "zh-CN"}));
  EXPECT_DOUBLE_EQ(spoken[0].rateWordsPerMinute, 145.0);
}

TEST_F(VoiceAnnouncerTest, TheSameSentenceWaitsEightSecondsOnTheMonotonicClock) {
  announcer.enqueueText("账号 a 已掉线");
  announcer.enqueueText("账号 b 已掉线");  // another text is not held back
  clock.advance(7s);
  announcer.enqueueText("账号 a 已掉线");  // dropped; the first time stamp keeps counting
  clock.advance(1s);
  announcer.enqueueText("账号 a 已掉线");
  // The wall clock set back an hour does not silence it for the hour.
  clock.setWallTime(kit::Instant::fromSecondsSince1970(clock.now().secondsSince1970 - 3600.0));
  clock.advance(8s);
  announcer.enqueueText("账号 a 已掉线");
  announcer.enqueueText(" \n ");
  EXPECT_EQ(texts(), (std::vector<std::string>{"账号 a 已掉线", "账号 b 已掉线", "账号 a 已掉线", "账号 a 已掉线"}));
}

TEST_F(VoiceAnnouncerTest, EveryEventIsOneSpeechLogLine) {
  announcer.enqueueText("账号 a 已掉线");
  ASSERT_EQ(log.size(), 2u);
  EXPECT_NE(log[0].find("[v3-speech] channel=shared-account-and-assistance id=1 event=queued chars=8 language=zh-CN"),
            std::string::npos)
      << log[0];
  EXPECT_NE(log[1].find("id=1 event=started"), std::string::npos) << log[1];
}

TEST(ChineseVoice, PreferredNamesThenZhCnThenAnyZh) {
  using V = std::vector<SpeechVoice>;
  EXPECT_EQ(V3AccountVoiceAnnouncer::chineseVoice(V{{"Mei-Jia", "zh-TW"}, {"TingTing", "zh-CN"}})->name, "TingTing");
  EXPECT_EQ(V3AccountVoiceAnnouncer::chineseVoice(V{{"x", "zh-HK"}, {"y", "zh-CN"}})->name, "y");
  EXPECT_EQ(V3AccountVoiceAnnouncer::chineseVoice(V{{"en", "en-US"}, {"x", "zh-HK"}})->name, "x");
  EXPECT_EQ(V3AccountVoiceAnnouncer::chineseVoice(V{{"en", "en-US"}}), std::nullopt);
}

TEST(AssistanceVoiceTracker, RepeatsEveryIntervalInKeyOrder) {
  V3AssistanceVoiceTracker tracker;
  kit::Clock::TimePoint t0{std::chrono::hours(1)};
  std::map<std::string, std::string> prompts{{"b", "B"}, {"a", "A"}};
  EXPECT_EQ(tracker.due(prompts, t0), (std::vector<std::string>{"A", "B"}));
  EXPECT_TRUE(tracker.due(prompts, t0 + 30s).empty());
  EXPECT_TRUE(tracker.due({{"b", "B"}}, t0 + 40s).empty());
  EXPECT_EQ(tracker.due(prompts, t0 + 50s), (std::vector<std::string>{"A"}));  // "a" went away and came back
  EXPECT_EQ(tracker.due(prompts, t0 + 60s), (std::vector<std::string>{"B"}));
  tracker.reset();
  EXPECT_EQ(tracker.due(prompts, t0 + 61s), (std::vector<std::string>{"A", "B"}));
}

TEST(EspeakSpeechPort, SpeaksMandarinAndReportsTheEvents) {
  auto port = makeEspeakSpeechPort();
  std::vector<std::string> events;
  SpeechUtterance utterance{7, "下注成功", SpeechVoice{"cmn-latn-pinyin", "zh-CN"}, 145};
  port->speak(utterance, [&events](const SpeechUtterance& u, SpeechEvent e) {
    events.push_back(std::to_string(u.id) + ":" + std::string(toString(e)));
  });
  auto deadline = std::chrono::steady_clock::now() + ::orv::test::kPatience;
  while (events.size() < 2 && std::chrono::steady_clock::now() < deadline) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(events, (std::vector<std::string>{"7:started", "7:finished"}));
}

}  // namespace
}  // namespace orv::browser
