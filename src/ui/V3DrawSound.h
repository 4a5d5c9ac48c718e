#pragma once

// The draw sound as the program plays it: our own WAV ("Sounds/电子游戏胜利.wav" among the kit's
// compiled resources) through a GTK media file, restarted when it is still playing; without the
// resource, or when the media file cannot play it, the display's beep (the stand-in for the
// platform's "Glass" sound). The header has no GTK in it; the application installs one with
// V3HomepageDisplayModel::installDrawSound(makeSystemDrawSound()).

#include <memory>
#include <string>

#include "ui/V3HomepageDisplayModel.h"

namespace orv::ui {

// The sound's resource path ("/…/Sounds/电子游戏胜利.wav").
std::string drawSoundResourcePath();

class V3SystemDrawSound : public V3DrawSound {
 public:
  enum class Route { none, mediaFile, beep };

  V3SystemDrawSound();
  ~V3SystemDrawSound() override;
  void play() override;
  // How the last play() sounded.
  Route lastRoute() const noexcept { return lastRoute_; }

 private:
  struct Media;
  std::unique_ptr<Media> media_;  // made at the first play()
  Route lastRoute_ = Route::none;
};

// A new system sound (main thread; the media file is made at its first play).
std::shared_ptr<V3SystemDrawSound> makeSystemDrawSound();

}  // namespace orv::ui
