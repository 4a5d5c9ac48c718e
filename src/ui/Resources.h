#pragma once

// The kit's compiled-in resources: the symbolic icons that stand for the original's system symbols,
// the application icon and the two sidebar pictures, and the application's own fonts.

#include <gdkmm/display.h>
#include <gdkmm/texture.h>

#include <string>
#include <string_view>

namespace orv::ui {

// The resource folder of the kit.
inline constexpr std::string_view kResourceBase = "/com/velk/orvane28/Orvane28Split_Orvane28ShellUI";

// Registers the compiled resources with GIO (once).
void registerResources();
// Lets the display's icon theme find the kit's icons.
void addIconsToTheme(const Glib::RefPtr<Gdk::Display>& display);
// The icon name that stands for a system symbol name ("chevron.right" → "orv-chevron-right-symbolic").
std::string symbolicIconName(std::string_view symbol);
// Whether the kit has an icon of its own for the symbol.
bool hasSymbol(std::string_view symbol);

// The application icon, or none.
Glib::RefPtr<Gdk::Texture> applicationIcon();

// Adds a font file to the fonts this process can use (fontconfig's application fonts).
bool addApplicationFont(const std::string& path);

// Values baked in at build time (empty when the build did not set them).
extern const char* const kBuildShortVersion;
extern const char* const kBuildNumber;
extern const char* const kBuildSourceCommit;

namespace V2SidebarImageResource {
// SHA-256 (lowercase hex) of the embedded PNG bytes.
extern const char* const homeSHA256;
extern const char* const profileSHA256;
// The decoded pictures, new on each call, or none.
Glib::RefPtr<Gdk::Texture> home();
Glib::RefPtr<Gdk::Texture> profile();
// The embedded PNG bytes.
std::string homeBytes();
std::string profileBytes();
}  // namespace V2SidebarImageResource

}  // namespace orv::ui
