#pragma once

// The cards of the scheduler settings page that list the user's accounts and proxy nodes: thin
// wrappers of the kit's info card that fill its title, tag, rows and buttons, report each button
// through a callback the page sets, and show a connectivity test the page runs (showTesting, then
// applyTestOutcome, or discardStaleTest when the test belongs to a backend the page no longer uses).
// They never call a backend and never ask anything. Main thread only.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "executor/V3AccountInfoSnapshot.h"
#include "executor/V3ProxySettingsBackend.h"
#include "ui/DesignTokens.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"

namespace orv::ui {

// Replaces only the text colour of a kit label (its font stays).
void setLabelColor(Gtk::Label& label, const Rgba& color);
// The text colour a kit label draws in, or none when it has no colour of its own.
std::optional<Rgba> labelColor(const Gtk::Label& label);

// The text of a test outcome: "<n>ms", "检测完成，结果未保存", "连接失败" or "检测超时".
std::string connectivityOutcomeText(const executor::V3ProxyConnectivityDisplayOutcome& outcome);

class V3ProxyInfoCardView : public Gtk::Box {
 public:
  explicit V3ProxyInfoCardView(const executor::V3ProxyNodeSnapshot& node);

  std::function<void()> onEdit;
  std::function<void()> onDelete;
  std::function<void()> onTest;

  // "检测中…" in the secondary colour, "检测" disabled.
  void showTesting();
  // The outcome's text in the colour of the rule below, "检测" enabled.
  void applyTestOutcome(const executor::V3ProxyConnectivityDisplayOutcome& outcome);
  // "检测" enabled; the status stays as it is.
  void discardStaleTest();

  // The colour rule of a test status, from the label's current text: a latency up to 300 ms green,
  // 301 ms and more danger; "连接失败" and "检测超时" danger; anything else the secondary colour.
  static void applyStatusPresentation(Gtk::Label& field);
  // The latency in a status text: the numeric characters right before the first "ms", read as a
  // decimal integer when they are all ASCII digits and fit 64 bits; none otherwise.
  static std::optional<std::int64_t> latencyMilliseconds(std::string_view text);

  V3SettingsActionButton& testButton() { return *testButton_; }
  V3SettingsActionButton& editButton() { return *editButton_; }
  V3SettingsActionButton& deleteButton() { return *deleteButton_; }
  Gtk::Label& status() { return *status_; }
  V3SettingsInfoCard& infoCard() { return *card_; }

 private:
  V3SettingsActionButton* testButton_;
  V3SettingsActionButton* editButton_;
  V3SettingsActionButton* deleteButton_;
  Gtk::Label* status_;
  V3SettingsInfoCard* card_ = nullptr;
};

class V3AccountInfoCardView : public Gtk::Box {
 public:
  explicit V3AccountInfoCardView(const executor::V3AccountInfoSnapshot& snapshot);

  std::function<void()> onEdit;
  std::function<void()> onDelete;
  // The switch's new state after each flip by the user; the card never sets the switch back itself.
  std::function<void(bool)> onToggle;
  std::function<void()> onTest;

  // The "代理" value reads "<proxy> · 检测中…", "检测" disabled.
  void showTesting();
  // The "代理" value reads "<proxy> · <outcome>", coloured by the outcome alone; "检测" enabled.
  void applyTestOutcome(const executor::V3ProxyConnectivityDisplayOutcome& outcome);
  // "检测" enabled; the "代理" value stays as it is.
  void discardStaleTest();

  V3SettingsSwitch& toggle() { return *toggle_; }
  V3SettingsActionButton& testButton() { return *testButton_; }
  V3SettingsActionButton& editButton() { return *editButton_; }
  V3SettingsActionButton& deleteButton() { return *deleteButton_; }
  V3SettingsInfoCard& infoCard() { return *card_; }
  // The value label of the "代理" row.
  Gtk::Label* proxyValue() const { return proxyValue_; }

 private:
  V3SettingsSwitch* toggle_;
  V3SettingsActionButton* testButton_;
  V3SettingsActionButton* editButton_;
  V3SettingsActionButton* deleteButton_;
  std::string proxyName_;
  Gtk::Label* proxyValue_ = nullptr;  // a child of the card: lives as long as the card
  V3SettingsInfoCard* card_ = nullptr;
};

}  // namespace orv::ui
