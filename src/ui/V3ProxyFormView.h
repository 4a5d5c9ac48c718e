#pragma once

// The form of one proxy node: name, kind, host, port, user name, password and the history-collection
// flag, as seven rows of one settings card. It keeps no node of its own and never saves: its editors
// (the new-proxy dialog, the proxy edit panel) read and set its controls, ask `isComplete` and save.
// Return or Control-S in any of its five inputs runs `onSubmit`.

#include <gtkmm/box.h>

#include <functional>
#include <string>

#include "ui/SettingsControls.h"
#include "ui/V3Dropdown.h"
#include "ui/V3ProxyFormRules.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {

class V3ProxyFormView : public Gtk::Box {
 public:
  V3ProxyFormView();

  // Eight bullets (U+2022): what the password input shows for a saved password.
  static constexpr const char* savedPasswordMask = kSavedPasswordMask;

  V3SettingsInput& nameField() { return *nameField_; }
  V3SettingsInput& hostField() { return *hostField_; }
  V3SettingsInput& portField() { return *portField_; }
  V3SettingsInput& userField() { return *userField_; }
  V3SettingsInput& passField() { return *passField_; }
  // "HTTP" and "SOCKS5".
  V3Dropdown& kindSelect() { return *kindSelect_; }
  // On: the node is reserved for draw-history collection.
  V3SettingsSwitch& historyDedicatedSwitch() { return *historyDedicatedSwitch_; }

  // Return or Control-S in one of the five inputs.
  std::function<void()> onSubmit;

  // Empties the texts, selects "HTTP" and turns the switch off (quietly).
  void clear();
  // Name and host not blank, the port a whole number from 1 to 65535 (each trimmed of spaces and tabs
  // for the test only). Shows nothing.
  bool isComplete() const;
  // The selected kind's title ("HTTP" when none is selected).
  std::string kindTitle() const;

 private:
  V3SettingsInput* nameField_;
  V3SettingsInput* hostField_;
  V3SettingsInput* portField_;
  V3SettingsInput* userField_;
  V3SettingsInput* passField_;
  V3Dropdown* kindSelect_;
  V3SettingsSwitch* historyDedicatedSwitch_;
};

}  // namespace orv::ui
