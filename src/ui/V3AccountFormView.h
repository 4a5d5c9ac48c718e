#pragma once

// The account form: one betting-site account's name, share, login address, login name and password,
// the row of its API configuration and member information, the per-account distribution settings
// (built, filled and reset, but hidden), the proxy node and the sidebar flag. The same form serves the
// add-account page (a new account) and the account edit panel (an existing one). It builds and holds
// its controls, fills them from an account row, resets them for a new account and says whether the
// input is acceptable; reading the input into a command and saving belong to the form binding, the
// configuration buttons and the two status labels to the configuration actions. Main thread only.
//
// The pure rules the form and its binding share (validity, the save command) live here as functions of
// plain values, so that they are tested without a display.

#include <gtkmm/box.h>
#include <gtkmm/label.h>

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "executor/V3AccountInfoSnapshot.h"
#include "executor/V3ProxySettingsBackend.h"
#include "kit/TaskSet.h"  // kit::Lifeline
#include "kit/Uuid.h"
#include "platform/V3AccountFormCommand.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"
#include "ui/V3Dropdown.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {

// --- Pure rules ------------------------------------------------------------------------------------

// The proxy choice's first entry: a direct connection.
inline constexpr const char* kV3AccountDirectProxyTitle = "直连（本地网络）";
// Eight bullets (U+2022): the password input's stand-in for a password that is already saved.
inline constexpr const char* kV3SavedPasswordMask = "••••••••";

// Whether the form's input is acceptable: the name is not blank; the share is a decimal number from 0.5
// to 10 (exact decimal comparison); and, only when the close-before row shows (`shownCloseBefore`
// present), the close-before time is a whole number from 1 to 209. Every text is trimmed of space
// separators and TABs first (line breaks are kept, so a name of line breaks counts).
bool v3AccountFormInputIsValid(std::string_view name, std::string_view share,
                               std::optional<std::string_view> shownCloseBefore = std::nullopt);

// What the form holds, as the binding reads it.
struct V3AccountFormInput {
  std::string name;
  std::string share;
  std::optional<std::string> shownCloseBefore;  // present only while the close-before row shows
  std::string loginURL;
  std::string loginAccount;
  std::string password;
  int proxyPosition = 0;  // the proxy choice's selected position (0: direct; negative: none)
  bool showInSidebar = true;
};

// The save command of the input: refuses invalid input (invalidValue) and a proxy position beyond the
// listed nodes (proxyNotFound). The login address and login name are trimmed of white space and line
// breaks; the name, the share and the password go as typed. A new account (no `snapshot`) gets the six
// default distribution settings and `draftID` as its id; an existing one keeps its stored six, its id
// and its revision, and sends no password while the input shows the saved-password mask. Throws
// config::V3LocalConfigurationException.
platform::V3AccountFormCommand v3AccountFormCommand(const V3AccountFormInput& input,
                                                    const std::optional<executor::V3AccountInfoSnapshot>& snapshot,
                                                    const kit::Uuid& draftID,
                                                    const std::vector<executor::V3ProxyNodeSnapshot>& proxies);

// --- The form --------------------------------------------------------------------------------------

class V3AccountFormView : public Gtk::Box {
 public:
  explicit V3AccountFormView(bool isEditingExistingAccount = false);
  ~V3AccountFormView() override;
  V3AccountFormView(const V3AccountFormView&) = delete;
  V3AccountFormView& operator=(const V3AccountFormView&) = delete;

  // True when the form edits a saved account; decides only what the "账号配置信息" row shows.
  bool isEditingExistingAccount() const { return isEditingExistingAccount_; }
  const std::string& savedPasswordMask() const { return savedPasswordMask_; }

  V3SettingsInput& nameField() { return *nameField_; }
  V3SettingsInput& shareField() { return *shareField_; }
  V3SettingsInput& loginURL() { return *loginURL_; }
  V3SettingsInput& loginUser() { return *loginUser_; }
  V3SettingsInput& loginPass() { return *loginPass_; }
  V3SettingsActionButton& limitButton() { return *limitButton_; }
  // Created disabled, without an action: the configuration actions enable and wire them.
  V3SettingsActionButton& captureButton() { return *captureButton_; }
  V3SettingsActionButton& importButton() { return *importButton_; }
  V3SettingsActionButton& exportButton() { return *exportButton_; }
  V3SettingsActionButton& templateButton() { return *templateButton_; }
  Gtk::Label& apiStatusLabel() { return *apiStatusLabel_; }
  Gtk::Label& informationStatusLabel() { return *informationStatusLabel_; }
  V3PillSelector& sourceSel() { return *sourceSel_; }
  V3PillSelector& checkSel() { return *checkSel_; }
  V3PillSelector& prepSel() { return *prepSel_; }
  V3SettingsInput& closeBeforeField() { return *closeBeforeField_; }
  // Hidden from creation on; `isValid` examines the close-before field only while it shows.
  V3SettingsRow& closeBeforeRow();
  V3SettingsInput& minQuota() { return *minQuota_; }
  V3PillSelector& roundSel() { return *roundSel_; }
  V3Dropdown& proxySel() { return *proxySel_; }
  V3SettingsSwitch& sidebarSwitch() { return *sidebarSwitch_; }
  // The card of the per-account distribution settings (hidden).
  V3SettingsCard& distributionCard() { return *distributionCard_; }

  // Run by "查看个人资讯"; setting it again replaces the previous action.
  std::function<void()> onViewInformation;
  // The button's action: runs onViewInformation when set.
  void viewInformation();

  // Fills the controls from an account row (the status labels, the buttons and the flag stay).
  void load(const executor::V3AccountInfoSnapshot& snapshot);
  // Back to a new account's values.
  void resetForNewAccount();
  bool isValid() const;
  // The controls' values as the binding reads them.
  V3AccountFormInput input() const;

  // Whether the form still exists: the binding and the configuration actions reach the form only
  // while a token of it is alive.
  kit::Lifeline::Token aliveToken() const { return alive_.token(); }

 private:
  const bool isEditingExistingAccount_;
  const std::string savedPasswordMask_ = kV3SavedPasswordMask;
  V3SettingsInput* nameField_;
  V3SettingsInput* shareField_;
  V3SettingsInput* loginURL_;
  V3SettingsInput* loginUser_;
  V3SettingsInput* loginPass_;
  V3SettingsActionButton* limitButton_;
  V3SettingsActionButton* captureButton_;
  V3SettingsActionButton* importButton_;
  V3SettingsActionButton* exportButton_;
  V3SettingsActionButton* templateButton_;
  Gtk::Label* apiStatusLabel_;
  Gtk::Label* informationStatusLabel_;
  V3PillSelector* sourceSel_;
  V3PillSelector* checkSel_;
  V3PillSelector* prepSel_;
  V3SettingsInput* closeBeforeField_;
  V3SettingsRow* closeBeforeRow_ = nullptr;
  V3SettingsInput* minQuota_;
  V3PillSelector* roundSel_;
  V3Dropdown* proxySel_;
  V3SettingsSwitch* sidebarSwitch_;
  V3SettingsCard* distributionCard_ = nullptr;
  std::vector<V3SettingsActionButton*> unplaced_;  // owned here: no parent frees them
  kit::Lifeline alive_;
};

}  // namespace orv::ui
