#include "ui/V3AccountCardFont.h"

#include <fontconfig/fontconfig.h>
#include <gio/gio.h>
#include <glib/gstdio.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <filesystem>
#include <map>
#include <mutex>
#include <set>

#include "kit/SettingsStore.h"
#include "ui/DesignTokens.h"
#include "ui/Resources.h"

namespace orv::ui {

namespace {

std::mutex& storeMutex() {
  static std::mutex mutex;
  return mutex;
}

std::shared_ptr<kit::SettingsStore>& installedStore() {
  static std::shared_ptr<kit::SettingsStore> store = std::make_shared<kit::SettingsStore>();
  return store;
}

std::shared_ptr<kit::SettingsStore> cardFontStore() {
  std::lock_guard lock(storeMutex());
  return installedStore();
}

std::set<std::string, std::less<>>& registeredFiles() {
  static std::set<std::string, std::less<>> files;
  return files;
}

// The font file is compiled in; fontconfig reads files only, so it is written once into the user's
// cache folder (replaced when its size differs) and added from there.
std::optional<std::string> fileOnDisk(const std::string& name) {
  registerResources();
  const std::string resource = std::string(kResourceBase) + "/Fonts/" + name + ".ttf";
  GBytes* bytes = g_resources_lookup_data(resource.c_str(), G_RESOURCE_LOOKUP_FLAGS_NONE, nullptr);
  if (bytes == nullptr) return std::nullopt;
  gsize size = 0;
  const void* data = g_bytes_get_data(bytes, &size);
  std::filesystem::path folder = std::filesystem::path(g_get_user_cache_dir()) / "orvane28" / "fonts";
  std::filesystem::path file = folder / (name + ".ttf");
  std::error_code error;
  std::optional<std::string> result;
  if (std::filesystem::is_regular_file(file, error) && std::filesystem::file_size(file, error) == size) {
    result = file.string();
  } else {
    std::filesystem::create_directories(folder, error);
    const std::string temporary = file.string() + ".part-" + std::to_string(::getpid());
    if (g_file_set_contents(temporary.c_str(), static_cast<const char*>(data), static_cast<gssize>(size), nullptr) &&
        g_rename(temporary.c_str(), file.c_str()) == 0) {
      result = file.string();
    } else {
      g_remove(temporary.c_str());
    }
  }
  g_bytes_unref(bytes);
  return result;
}

// The family of the face whose PostScript name is `postscriptName`, when fontconfig knows one. The
// answers are kept: the card faces are registered once, before the first lookup.
std::optional<std::string> familyOf(const std::string& postscriptName) {
  thread_local std::map<std::string, std::optional<std::string>, std::less<>> known;
  if (auto found = known.find(postscriptName); found != known.end()) return found->second;
  FcPattern* pattern = FcPatternCreate();
  FcPatternAddString(pattern, FC_POSTSCRIPT_NAME, reinterpret_cast<const FcChar8*>(postscriptName.c_str()));
  FcObjectSet* objects = FcObjectSetBuild(FC_FAMILY, nullptr);
  FcFontSet* fonts = FcFontList(nullptr, pattern, objects);
  std::optional<std::string> family;
  if (fonts != nullptr) {
    for (int i = 0; i < fonts->nfont && !family; ++i) {
      FcChar8* value = nullptr;
      if (FcPatternGetString(fonts->fonts[i], FC_FAMILY, 0, &value) == FcResultMatch && value != nullptr) {
        family = reinterpret_cast<const char*>(value);
      }
    }
    FcFontSetDestroy(fonts);
  }
  FcObjectSetDestroy(objects);
  FcPatternDestroy(pattern);
  known.emplace(postscriptName, family);
  return family;
}

}  // namespace

std::string_view V3AccountCardFont::rawValue() const { return face_ == jakarta ? "PlusJakartaSans" : "Urbanist"; }
std::string_view V3AccountCardFont::displayName() const {
  return face_ == jakarta ? "Plus Jakarta Sans" : "Urbanist";
}

std::optional<V3AccountCardFont> V3AccountCardFont::fromRawValue(std::string_view raw) {
  for (Face face : allCases) {
    if (V3AccountCardFont(face).rawValue() == raw) return V3AccountCardFont(face);
  }
  return std::nullopt;
}

std::array<std::string, 3> V3AccountCardFont::fileNames() const {
  const std::string base(rawValue());
  return {base + "-Regular", base + "-Medium", base + "-SemiBold"};
}

void V3AccountCardFont::useStore(std::shared_ptr<kit::SettingsStore> store) {
  std::lock_guard lock(storeMutex());
  installedStore() = store ? std::move(store) : std::make_shared<kit::SettingsStore>();
}

V3AccountCardFont V3AccountCardFont::current() {
  auto stored = cardFontStore()->string(kDefaultsKey);
  if (!stored) return jakarta;
  return fromRawValue(*stored).value_or(V3AccountCardFont(jakarta));
}

void V3AccountCardFont::setCurrent(V3AccountCardFont font) {
  cardFontStore()->set(kDefaultsKey, std::string(font.rawValue()));
  changed().emit();
}

sigc::signal<void()>& V3AccountCardFont::changed() {
  static sigc::signal<void()> signal;
  return signal;
}

std::string_view V3AccountCardFont::weightName(int weight) {
  if (weight == 400) return "Regular";
  if (weight == 500) return "Medium";
  return "SemiBold";
}

void V3AccountCardFont::registerIfNeeded() {
  static bool registered = false;
  if (registered) return;
  registered = true;  // attempted once per process, whatever comes of it
  bool added = false;
  for (Face face : allCases) {
    for (const std::string& name : V3AccountCardFont(face).fileNames()) {
      auto path = fileOnDisk(name);
      if (!path || !addApplicationFont(*path)) continue;
      registeredFiles().insert(name);
      added = true;
    }
  }
  if (added) {
    PangoFontMap* map = pango_cairo_font_map_get_default();
    if (PANGO_IS_FC_FONT_MAP(map)) pango_fc_font_map_config_changed(PANGO_FC_FONT_MAP(map));
  }
}

bool V3AccountCardFont::fileRegistered(std::string_view fileName) {
  return registeredFiles().find(fileName) != registeredFiles().end();
}

bool V3AccountCardFont::hasFace(int weight) const {
  registerIfNeeded();
  return familyOf(std::string(rawValue()) + "-" + std::string(weightName(weight))).has_value();
}

Pango::FontDescription V3AccountCardFont::font(double px, int weight) const {
  registerIfNeeded();
  const std::string_view name = weightName(weight);
  Pango::FontDescription description;
  description.set_absolute_size(px * PANGO_SCALE);
  if (auto family = familyOf(std::string(rawValue()) + "-" + std::string(name))) {
    description.set_family(*family);
    description.set_weight(static_cast<Pango::Weight>(name == "Regular" ? 400 : name == "Medium" ? 500 : 600));
  } else {
    description.set_family(kFontFamily);
    description.set_weight(static_cast<Pango::Weight>(weight));
  }
  return description;
}

}  // namespace orv::ui
