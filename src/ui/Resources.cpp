#include "ui/Resources.h"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <gtkmm/icontheme.h>

#include <algorithm>

// Defined by the generated resource source (compiled as C++).
void orv_shell_ui_register_resource(void);

namespace orv::ui {

namespace {

std::string resourcePath(std::string_view relative) { return std::string(kResourceBase) + "/" + std::string(relative); }

std::string bytesOf(std::string_view relative) {
  registerResources();
  GBytes* bytes = g_resources_lookup_data(resourcePath(relative).c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return {};
  gsize size = 0;
  const auto* data = static_cast<const char*>(g_bytes_get_data(bytes, &size));
  std::string out(data, size);
  g_bytes_unref(bytes);
  return out;
}

Glib::RefPtr<Gdk::Texture> textureAt(std::string_view relative) {
  registerResources();
  GError* error = nullptr;
  GdkTexture* texture = gdk_texture_new_from_resource(resourcePath(relative).c_str());
  if (error != nullptr) g_error_free(error);
  return texture != nullptr ? Glib::wrap(texture) : Glib::RefPtr<Gdk::Texture>();
}

}  // namespace

void registerResources() {
  static bool done = [] {
    orv_shell_ui_register_resource();  // registers the bundle with GIO
    return true;
  }();
  (void)done;
}

void addIconsToTheme(const Glib::RefPtr<Gdk::Display>& display) {
  registerResources();
  auto theme = Gtk::IconTheme::get_for_display(display);
  theme->add_resource_path(resourcePath("icons"));
}

std::string symbolicIconName(std::string_view symbol) {
  std::string name(symbol);
  std::replace(name.begin(), name.end(), '.', '-');
  return "orv-" + name + "-symbolic";
}

bool hasSymbol(std::string_view symbol) {
  registerResources();
  std::string path = resourcePath("icons/scalable/actions/" + symbolicIconName(symbol) + ".svg");
  return g_resources_get_info(path.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr, nullptr, nullptr) != FALSE;
}

Glib::RefPtr<Gdk::Texture> applicationIcon() { return textureAt("AppIcon.png"); }

bool addApplicationFont(const std::string& path) {
  return FcConfigAppFontAddFile(nullptr, reinterpret_cast<const FcChar8*>(path.c_str())) == FcTrue;
}

namespace V2SidebarImageResource {
Glib::RefPtr<Gdk::Texture> home() { return textureAt("Sidebar/home.png"); }
Glib::RefPtr<Gdk::Texture> profile() { return textureAt("Sidebar/profile.png"); }
std::string homeBytes() { return bytesOf("Sidebar/home.png"); }
std::string profileBytes() { return bytesOf("Sidebar/profile.png"); }
}  // namespace V2SidebarImageResource

}  // namespace orv::ui
