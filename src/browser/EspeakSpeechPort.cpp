// espeak-ng behind the speech port: one worker thread speaks the queued utterances in order.
#include <espeak-ng/espeak_ng.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "browser/V3AccountVoiceAnnouncer.h"
#include "kit/MainThread.h"

namespace orv::browser {

namespace {

constexpr const char* kMandarinVoice = "cmn-latn-pinyin";

class EspeakSpeechPort final : public SpeechPort {
 public:
  EspeakSpeechPort() : worker_([this] { run(); }) {}
  ~EspeakSpeechPort() override {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    wake_.notify_all();
    worker_.join();
  }

  std::vector<SpeechVoice> voices() override { return {SpeechVoice{kMandarinVoice, "zh-CN"}}; }
  double defaultRate() const override { return 175; }

  void speak(SpeechUtterance utterance, EventSink sink) override {
    {
      std::lock_guard lock(mutex_);
      queue_.push_back({std::move(utterance), std::move(sink)});
    }
    wake_.notify_all();
  }

 private:
  struct Job {
    SpeechUtterance utterance;
    EventSink sink;
  };

  static void report(const Job& job, SpeechEvent event) {
    kit::mainthread::post([utterance = job.utterance, sink = job.sink, event] { sink(utterance, event); });
  }

  bool initialize() {
    espeak_ng_InitializePath(nullptr);
    espeak_ng_ERROR_CONTEXT context = nullptr;
    if (espeak_ng_Initialize(&context) != ENS_OK) {
      espeak_ng_ClearErrorContext(&context);
      return false;
    }
    // Speak through the audio output when there is one, else synthesise only (events still flow).
    audio_ = espeak_ng_InitializeOutput(
                 static_cast<espeak_ng_OUTPUT_MODE>(ENOUTPUT_MODE_SYNCHRONOUS | ENOUTPUT_MODE_SPEAK_AUDIO), 0, nullptr) ==
             ENS_OK;
    if (!audio_ && espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) != ENS_OK) return false;
    espeak_SetSynthCallback([](short*, int, espeak_EVENT*) { return 0; });
    return true;
  }

  void run() {
    bool ready = initialize();
    for (;;) {
      Job job;
      {
        std::unique_lock lock(mutex_);
        wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
        if (stopping_) {
          for (const auto& left : queue_) report(left, SpeechEvent::cancelled);
          break;
        }
        job = std::move(queue_.front());
        queue_.pop_front();
      }
      report(job, SpeechEvent::started);
      bool ok = ready && say(job.utterance);
      if (!ok && ready && audio_) {
        // No audio device after all: synthesise only from now on.
        audio_ = false;
        ok = espeak_ng_InitializeOutput(ENOUTPUT_MODE_SYNCHRONOUS, 0, nullptr) == ENS_OK && say(job.utterance);
      }
      report(job, ok ? SpeechEvent::finished : SpeechEvent::cancelled);
    }
    if (ready) espeak_ng_Terminate();
  }

  static bool say(const SpeechUtterance& utterance) {
    bool ok = true;
    {
      const char* voice = utterance.voice ? utterance.voice->name.c_str() : kMandarinVoice;
      ok = espeak_ng_SetVoiceByName(voice) == ENS_OK;
      if (ok && utterance.rateWordsPerMinute > 0) {
        espeak_ng_SetParameter(espeakRATE, static_cast<int>(utterance.rateWordsPerMinute + 0.5), 0);
      }
      ok = ok && espeak_ng_Synthesize(utterance.text.c_str(), utterance.text.size() + 1, 0, POS_CHARACTER, 0,
                                      espeakCHARS_UTF8, nullptr, nullptr) == ENS_OK;
      bool synchronized = espeak_ng_Synchronize() == ENS_OK;
      ok = ok && synchronized;
    }
    return ok;
  }

  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<Job> queue_;
  bool stopping_ = false;
  bool audio_ = false;  // worker thread only
  std::thread worker_;  // last: starts after the rest is made
};

}  // namespace

std::unique_ptr<SpeechPort> makeEspeakSpeechPort() { return std::make_unique<EspeakSpeechPort>(); }

}  // namespace orv::browser
