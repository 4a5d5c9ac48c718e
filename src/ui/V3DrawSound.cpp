#include "ui/V3DrawSound.h"

#include <gdkmm/display.h>
#include <giomm/resource.h>
#include <gtkmm/mediafile.h>

#include "ui/Resources.h"

namespace orv::ui {

std::string drawSoundResourcePath() { return std::string(kResourceBase) + "/Sounds/电子游戏胜利.wav"; }

struct V3SystemDrawSound::Media {
  Glib::RefPtr<Gtk::MediaFile> file;  // none without the resource
  sigc::connection errorWatch;        // the file may outlive the sound (GTK holds it while it plays)
  ~Media() { errorWatch.disconnect(); }
};

V3SystemDrawSound::V3SystemDrawSound() = default;
V3SystemDrawSound::~V3SystemDrawSound() = default;

void V3SystemDrawSound::play() {
  if (!media_) {
    media_ = std::make_unique<Media>();
    registerResources();
    if (g_resources_get_info(drawSoundResourcePath().c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr,
                             nullptr)) {
      media_->file = Gtk::MediaFile::create_for_resource(drawSoundResourcePath());
      // A file that fails while it loads or plays (no media backend, no audio output) still sounds.
      media_->errorWatch = media_->file->property_error().signal_changed().connect([this] {
        if (!media_->file->get_error()) return;
        if (auto display = Gdk::Display::get_default()) display->beep();
        lastRoute_ = Route::beep;
      });
    }
  }
  const auto& file = media_->file;
  if (file && !file->get_error()) {
    // Restart a sound that is still playing (or has ended) from its beginning.
    if (file->get_playing()) file->pause();
    if (file->is_prepared() && file->get_timestamp() != 0) file->seek(0);
    file->play();
    lastRoute_ = Route::mediaFile;
    return;
  }
  if (auto display = Gdk::Display::get_default()) display->beep();
  lastRoute_ = Route::beep;
}

std::shared_ptr<V3SystemDrawSound> makeSystemDrawSound() { return std::make_shared<V3SystemDrawSound>(); }

}  // namespace orv::ui
