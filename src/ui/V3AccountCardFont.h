#pragma once

// The typeface of the account and strategy cards, chosen by the user: Plus Jakarta Sans or Urbanist
// (their Regular, Medium and SemiBold files ship with the program). The choice is kept under
// "V3AccountCardFont" in the settings store; every write announces "V3AccountCardFontChanged" to the
// cards on the main thread. A face whose files are missing comes out as the system font.

#include <pangomm/fontdescription.h>
#include <sigc++/signal.h>

#include <array>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace orv::kit {
class SettingsStore;
}

namespace orv::ui {

class V3AccountCardFont {
 public:
  enum Face { jakarta, urbanist };
  static constexpr std::string_view kDefaultsKey = "V3AccountCardFont";
  static constexpr std::string_view kChangedNotification = "V3AccountCardFontChanged";
  static constexpr std::array<Face, 2> allCases{jakarta, urbanist};

  constexpr V3AccountCardFont(Face face) : face_(face) {}  // NOLINT: a face is a font
  Face face() const { return face_; }
  friend bool operator==(V3AccountCardFont, V3AccountCardFont) = default;

  // "PlusJakartaSans" / "Urbanist"; parsing is exact and case-sensitive.
  std::string_view rawValue() const;
  std::string_view displayName() const;
  static std::optional<V3AccountCardFont> fromRawValue(std::string_view raw);
  // The face's file (and PostScript) names: rawValue-Regular, -Medium, -SemiBold.
  std::array<std::string, 3> fileNames() const;

  // The settings the choice is kept in; a store in memory until the program installs its own.
  static void useStore(std::shared_ptr<kit::SettingsStore> store);
  // The stored choice; jakarta when missing or unreadable.
  static V3AccountCardFont current();
  // Stores the choice and emits changed(), also when the face did not change.
  static void setCurrent(V3AccountCardFont font);
  // "V3AccountCardFontChanged": emitted on the main thread after every write of current.
  static sigc::signal<void()>& changed();

  // "Regular" for 400 exactly, "Medium" for 500 exactly, "SemiBold" for every other weight.
  static std::string_view weightName(int weight);
  // Registers the six files with fontconfig once per process (then tells Pango); later calls do nothing.
  static void registerIfNeeded();
  // Whether the registration found and added the named file ("Urbanist-Medium").
  static bool fileRegistered(std::string_view fileName);
  // A font of this face at `px` pixels: the face's file of the weight's name, or the system font of the
  // same size and weight when that file is not available.
  Pango::FontDescription font(double px, int weight) const;
  // Whether the face's file of the weight's name is available to this process.
  bool hasFace(int weight) const;

 private:
  Face face_;
};

}  // namespace orv::ui
