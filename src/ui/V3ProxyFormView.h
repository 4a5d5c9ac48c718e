#pragma once

// The proxy form: name, kind, host, port, user name, password and the history-collection flag of one
// proxy node, in the kit's inputs. It builds and holds its controls and says whether the input is
// complete; it never saves. The proxy settings page completes it (its own layout and notes) where it
// builds its page; the proxy edit panel uses the controls below.

#include <gtkmm/box.h>

#include <string>

#include "ui/SettingsControls.h"
#include "ui/V3Dropdown.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {

class V3ProxyFormView : public Gtk::Box {
 public:
  V3ProxyFormView();

  // Eight bullets (U+2022): what the password input shows for a saved password.
  static constexpr const char* savedPasswordMask = "••••••••";

  V3SettingsInput& nameField() { return *nameField_; }
  V3SettingsInput& hostField() { return *hostField_; }
  V3SettingsInput& portField() { return *portField_; }
  V3SettingsInput& userField() { return *userField_; }
  V3SettingsInput& passField() { return *passField_; }
  // "HTTP" and "SOCKS5".
  V3Dropdown& kindSelect() { return *kindSelect_; }
  // On: the node is reserved for draw-history collection.
  V3SettingsSwitch& historyDedicatedSwitch() { return *historyDedicatedSwitch_; }

  // Name and host not blank, the port (trimmed) a whole number from 1 to 65535. Shows nothing.
  bool isComplete() const;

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
