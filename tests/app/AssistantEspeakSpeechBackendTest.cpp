// The assistant's system voice through real espeak-ng: no audio device needed, the utterance is
// reported finished all the same.
#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <glib.h>

#include "app/AssistantEspeakSpeechBackend.h"
#include "support/MainLoop.h"

namespace orv::app {
namespace {

TEST(AssistantEspeakSpeechBackend, SpeaksAnAccountSentenceThroughEspeak) {
  std::vector<std::string> events;
  std::vector<browser::SpeechUtterance> utterances;
  auto backend = std::make_shared<AssistantEspeakSpeechBackend>(
      std::shared_ptr<browser::SpeechPort>(browser::makeEspeakSpeechPort()),
      [&](const browser::SpeechUtterance& utterance, browser::SpeechEvent event) {
        events.emplace_back(browser::toString(event));
        utterances.push_back(utterance);
      });
  const auto voices = backend->installedVoices();
  EXPECT_NE(std::find(voices.begin(), voices.end(), assistant::SystemSpeechVoice{"cmn-latn-pinyin", "zh-CN"}),
            voices.end());
  EXPECT_DOUBLE_EQ(backend->defaultRate(), 175);

  // The system synthesizer of the assistant hops to the main thread and speaks through the engine.
  assistant::SystemSpeechEngine engine(backend);
  assistant::SystemVoiceSpeechSynthesizer synthesizer(&engine, false);
  boost::asio::io_context io;
  bool handedOver = false;
  boost::asio::co_spawn(io, synthesizer.speak("账号 测 试 已掉线"), [&](std::exception_ptr error) {
    EXPECT_FALSE(error);
    handedOver = true;
  });
  ASSERT_TRUE(test::runUntil([&] {
    io.poll();
    io.restart();
    return handedOver && std::find(events.begin(), events.end(), "finished") != events.end();
  }));
  EXPECT_EQ(events.front(), "started");
  EXPECT_EQ(utterances.front().text, "账号 测 试 已掉线");
  ASSERT_TRUE(utterances.front().voice);
  EXPECT_EQ(utterances.front().voice->language, "zh-CN");
  EXPECT_DOUBLE_EQ(utterances.front().rateWordsPerMinute, 145);
}

}  // namespace
}  // namespace orv::app
