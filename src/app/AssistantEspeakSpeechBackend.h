#pragma once

// The assistant core's system speech backend over the program's one espeak-ng voice: its installed
// voices ("cmn-latn-pinyin" offered as "zh-CN"), its queueing speak and its rates (175 words a minute by
// default, which the assistant slows to 145). It never makes an espeak-ng engine of its own (espeak-ng's
// state is process-wide): whoever wires it hands it the port of the program's voice
// (scheduler/SchedulerDesktopPorts.cpp). Nothing constructs it yet. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>

#include "assistant/VoiceNotification.h"
#include "browser/V3AccountVoiceAnnouncer.h"

namespace orv::app {

class AssistantEspeakSpeechBackend final : public assistant::SystemSpeechBackend {
 public:
  // espeak-ng's own bounds of the speaking rate, in words per minute.
  static constexpr double kMinimumWordsPerMinute = 80;
  static constexpr double kMaximumWordsPerMinute = 450;

  // Each utterance's events (started, finished, …) go to `events` when given.
  explicit AssistantEspeakSpeechBackend(std::shared_ptr<browser::SpeechPort> speech,
                                        browser::SpeechPort::EventSink events = {});

  std::vector<assistant::SystemSpeechVoice> installedVoices() override;
  void speak(std::string text, std::optional<assistant::SystemSpeechVoice> voice, double wordsPerMinute) override;
  double defaultRate() const override;
  double minimumRate() const override { return kMinimumWordsPerMinute; }
  double maximumRate() const override { return kMaximumWordsPerMinute; }

 private:
  std::shared_ptr<browser::SpeechPort> speech_;
  browser::SpeechPort::EventSink events_;
  std::uint64_t nextUtterance_ = 1;
};

}  // namespace orv::app
