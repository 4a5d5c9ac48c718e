#include "app/AssistantEspeakSpeechBackend.h"

namespace orv::app {

AssistantEspeakSpeechBackend::AssistantEspeakSpeechBackend(std::shared_ptr<browser::SpeechPort> speech,
                                                           browser::SpeechPort::EventSink events)
    : speech_(std::move(speech)), events_(std::move(events)) {}

std::vector<assistant::SystemSpeechVoice> AssistantEspeakSpeechBackend::installedVoices() {
  std::vector<assistant::SystemSpeechVoice> voices;
  for (const auto& voice : speech_->voices()) voices.push_back({voice.name, voice.language});
  return voices;
}

void AssistantEspeakSpeechBackend::speak(std::string text, std::optional<assistant::SystemSpeechVoice> voice,
                                         double wordsPerMinute) {
  browser::SpeechUtterance utterance;
  utterance.id = nextUtterance_++;
  utterance.text = std::move(text);
  if (voice) utterance.voice = browser::SpeechVoice{voice->name, voice->language};
  utterance.rateWordsPerMinute = wordsPerMinute;
  auto sink = events_ ? events_ : browser::SpeechPort::EventSink([](const browser::SpeechUtterance&, browser::SpeechEvent) {});
  speech_->speak(std::move(utterance), std::move(sink));
}

double AssistantEspeakSpeechBackend::defaultRate() const { return speech_->defaultRate(); }

}  // namespace orv::app
