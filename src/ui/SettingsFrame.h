#pragma once

// The frame pieces of the settings page: the four built-in categories, categories supplied by the
// caller, the key naming a category, the clickable category row, the scrolling centre column and the
// aside column.

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/scrolledwindow.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "ui/DesignTokens.h"

namespace orv::ui {

enum class V3SettingsSection { proxy, odds, history, time };

struct V3SettingsSectionTexts {
  const char* rawValue;
  const char* title;
  const char* note;
  const char* subtitle;
  const char* symbol;
};
const V3SettingsSectionTexts& textsOf(V3SettingsSection section);
inline constexpr V3SettingsSection kAllSettingsSections[] = {V3SettingsSection::proxy, V3SettingsSection::odds,
                                                             V3SettingsSection::history, V3SettingsSection::time};
// Exactly the four raw values, case-sensitive.
std::optional<V3SettingsSection> settingsSectionFromRawValue(std::string_view raw);

struct V3CustomSettingsSection {
  std::string id;
  std::string title;
  std::string note;
  std::string subtitle;
  std::string symbol;
  std::function<Gtk::Widget*()> makeContent;
  std::function<Gtk::Widget*()> makeAside;  // optional
};

// builtin(section) or custom(id).
struct V3SettingsPageKey {
  std::variant<V3SettingsSection, std::string> value;
  static V3SettingsPageKey builtin(V3SettingsSection section) { return {section}; }
  static V3SettingsPageKey custom(std::string id) { return {std::move(id)}; }
  friend bool operator==(const V3SettingsPageKey&, const V3SettingsPageKey&) = default;
};

// Whether a row's search text matches the query: an empty (after trimming) query matches everything;
// otherwise a case-insensitive containment of the trimmed query.
bool settingsSearchMatches(const std::string& searchText, const std::string& query);

class V3SettingsCategoryRow : public Gtk::Box {
 public:
  V3SettingsCategoryRow(V3SettingsPageKey key, const std::string& title, const std::string& note,
                        const std::string& subtitle, const std::string& symbol);
  explicit V3SettingsCategoryRow(V3SettingsSection section);
  explicit V3SettingsCategoryRow(const V3CustomSettingsSection& custom);

  const V3SettingsPageKey& key() const { return key_; }
  const std::string& searchText() const { return searchText_; }
  std::function<void()> onPick;
  bool selected() const { return selected_; }
  void setSelected(bool selected);
  bool hovering() const { return hovering_; }
  // The alpha of the row's fill now: 0.08 selected, 0.04 hovered, 0 otherwise.
  double fillAlpha() const;

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  V3SettingsPageKey key_;
  std::string searchText_;
  bool selected_ = false;
  bool hovering_ = false;
};

// The scrolling centre column: the views stacked at full width, 28 in from both sides, 24 free below.
class V3SettingsScrollBody : public Gtk::Box {
 public:
  explicit V3SettingsScrollBody(const std::vector<Gtk::Widget*>& main);
  Gtk::ScrolledWindow& scroll() { return *scroll_; }

 private:
  Gtk::ScrolledWindow* scroll_;
};

// The aside column: an optional section title over the cards, 8 apart, 14 in from the sides and 12 from
// the top, in a vertical scroll area whose slim scroller is always shown.
class V3SettingsAsideColumn : public Gtk::Box {
 public:
  V3SettingsAsideColumn(const std::string& title, const std::vector<Gtk::Widget*>& cards);
  Gtk::Box& stack() { return *stack_; }

 private:
  Gtk::Box* stack_;
};

}  // namespace orv::ui
