#pragma once

// The login window's content: a fixed 900 × 560 stage with the login form and the sign-up form side by
// side, a dark overlay that covers one half and slides to the other when the user switches forms, the
// list of local users under the user-name field and a toast chip for notices. The view checks input
// and hands it to its owner through the callables below; it talks to no server and no store. Main
// thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>

#include "ui/LoginStageControls.h"

namespace orv::kit {
class Clock;
class TaskSet;
}  // namespace orv::kit

namespace orv::ui {

using V3LoginIdentity = stage::LoginIdentity;

class V3StageLoginView : public stage::FlippedPanel {
 public:
  using StageBox = stage::StageBox;
  using FlippedPanel = stage::FlippedPanel;
  using FormColumn = stage::FormColumn;
  using ChevronButton = stage::ChevronButton;
  using AccentCheckbox = stage::AccentCheckbox;
  using LinkButton = stage::LinkButton;
  using StaticText = stage::StaticText;
  using PillButton = stage::PillButton;
  using DarkPillButton = stage::DarkPillButton;
  using SocialButton = stage::SocialButton;
  using CodeSendButton = stage::CodeSendButton;
  using PillField = stage::PillField;
  using ToastView = stage::ToastView;
  using OverlayView = stage::OverlayView;
  using RingView = stage::RingView;
  using UserListOverlay = stage::UserListOverlay;

  static constexpr double kContentWidth = stage::kStageWidth;
  static constexpr double kContentHeight = stage::kStageHeight;

  // Timers (the toast's hide, the sign-up button's release, the code countdown) run on `clock`.
  explicit V3StageLoginView(kit::Clock& clock);
  ~V3StageLoginView() override;
  V3StageLoginView(const V3StageLoginView&) = delete;
  V3StageLoginView& operator=(const V3StageLoginView&) = delete;

  std::function<void(bool fromSignup)> onGoogle;
  std::function<void()> onGoogleCancel;
  std::function<void(std::optional<kit::Uuid> userID, const std::string& name, const std::string& password,
                     bool remember)>
      onLogin;
  std::function<void(const std::string& name, const std::string& email, const std::string& code,
                     const std::string& password)>
      onRegister;
  std::function<void(const std::string& email, const std::string& purpose, const std::string& name)> onSendCode;
  std::function<void(const std::string& name, const std::string& email, const std::string& code,
                     const std::string& password)>
      onReset;
  std::function<void()> onForgot;
  std::function<void(const kit::Uuid&)> onSelectUser;

  const std::string& productName() const { return productName_; }
  void setProductName(const std::string& name);

  static bool isEmail(const std::string& text) { return stage::isEmail(text); }

  // The end of a code request and the countdown before the next one.
  void finishSendingCode();
  void startCodeCountdown(int seconds = 60);

  // ---- Operations of the owner ----
  // The loaded local users; the first list decides once whether the stage opens on the sign-up form.
  void updateUsers(std::vector<V3LoginIdentity> users, std::optional<kit::Uuid> preferredUserID, bool remembersUser);
  // Picks the user and fills its remembered password (a UUID text shows as a masked note instead).
  void applyRememberedLogin(const kit::Uuid& userID, const std::string& password);
  void showLoginError(const std::string& message);
  void showUserRemoved(std::vector<V3LoginIdentity> users);
  void showRegistrationError(const std::string& message);
  void showNewlyCreatedUser(std::vector<V3LoginIdentity> users, const kit::Uuid& userID,
                            const std::optional<std::string>& rememberedPassword);
  void clearSignupFields();
  // A passing notice (gone after 2.4 s) and a lasting progress text (until replaced or hidden).
  void showNotice(const std::string& text, bool error = false);
  void showProgress(const std::string& text, bool error = false);
  void hideProgress();
  void setLoginBusy(bool busy);
  bool isLoginBusy() const { return loginButton_.loading(); }
  void setGoogleBusy(bool busy);
  void clearSensitiveInputBeforeHiding();
  // Clears every red mark and, a turn later, takes the keyboard focus off the fields.
  void resetPresentation();
  const std::vector<V3LoginIdentity>& identities() const { return identities_; }

  // Read access for the window and its tests.
  bool showingSignup() const { return showingSignup_; }
  bool resetMode() const { return resetMode_; }
  int countdownLeft() const { return countdownLeft_; }
  bool codeSending() const { return codeSending_; }
  const std::optional<kit::Uuid>& selectedUserID() const { return selectedUserID_; }
  UserListOverlay* userMenu() { return userMenu_.get(); }
  PillField& userField() { return userField_; }
  PillField& passwordField() { return passwordField_; }
  PillField& nameField() { return nameField_; }
  PillField& emailField() { return emailField_; }
  PillField& codeField() { return codeField_; }
  PillField& newPasswordField() { return newPasswordField_; }
  PillButton& loginButton() { return loginButton_; }
  PillButton& signupButton() { return signupButton_; }
  SocialButton& googleLogin() { return googleLogin_; }
  SocialButton& emailLogin() { return emailLogin_; }
  SocialButton& googleSignup() { return googleSignup_; }
  SocialButton& emailSignup() { return emailSignup_; }
  ChevronButton& userMenuButton() { return userMenuButton_; }
  AccentCheckbox& remember() { return remember_; }
  LinkButton& forgot() { return forgot_; }
  LinkButton& backToRegister() { return backToRegister_; }
  ToastView& toast() { return toast_; }
  OverlayView& overlay() { return overlay_; }
  FlippedPanel& loginPanel() { return loginPanel_; }
  FlippedPanel& signupPanel() { return signupPanel_; }
  FlippedPanel& overlayTrack() { return overlayTrack_; }
  Gtk::Label& loginTitle() { return *loginTitle_; }
  Gtk::Label& signupTitle() { return *signupTitle_; }
  Gtk::Label& signupLead() { return *signupLead_; }
  // Where the moving parts are now (during a slide, part of the way).
  const stage::SideLook& sideLookNow() const { return look_; }
  bool sliding() const { return slideTick_ != 0; }

 protected:
  // Put into a window: the stage is shown afresh.
  void root_vfunc() override;

 private:
  friend struct V3StageLoginViewTestAccess;

  void buildStage();
  void buildLoginForm();
  void buildSignupForm();
  void applyLook(const stage::SideLook& look);
  void setSignup(bool signup, bool animated = true);
  void setResetMode(bool on);
  void say(const std::string& text, bool error = false, bool sticky = false);
  void loginClicked();
  void signupClicked();
  void forgotClicked();
  void backToRegisterClicked();
  void sendCodeClicked();
  void countdownTick();
  void toggleUserMenu();
  void picked(std::optional<kit::Uuid> id);
  void closeUserMenu();
  void focusField(PillField& field);

  kit::Clock& clock_;
  std::string productName_ = "策略机";
  std::unique_ptr<Gtk::Label> loginTitle_;
  StageBox stage_;
  FlippedPanel stageContent_;
  FlippedPanel loginPanel_;
  FlippedPanel signupPanel_;
  FlippedPanel overlayTrack_;
  OverlayView overlay_;
  ToastView toast_;
  bool showingSignup_ = false;
  bool initialSideDecided_ = false;
  std::vector<V3LoginIdentity> identities_;
  PillField userField_{"用户名"};
  ChevronButton userMenuButton_;
  std::unique_ptr<UserListOverlay> userMenu_;
  PillField passwordField_{"请输入密码", true};
  AccentCheckbox remember_{"记住我"};
  LinkButton forgot_{"忘记密码？"};
  PillButton loginButton_{"登录", true};
  SocialButton googleLogin_{SocialButton::Kind::google};
  SocialButton emailLogin_{SocialButton::Kind::email};
  PillField nameField_{"输入用户名，可中文"};
  PillField emailField_{"请输入邮箱"};
  PillField codeField_{"6 位验证码", false, std::string("发送验证码")};
  PillField newPasswordField_{"至少 6 位", true};
  PillButton signupButton_{"注册", true};
  SocialButton googleSignup_{SocialButton::Kind::google};
  SocialButton emailSignup_{SocialButton::Kind::email};
  std::unique_ptr<Gtk::Label> signupTitle_;
  std::unique_ptr<Gtk::Label> signupLead_;
  LinkButton backToRegister_{"返回注册"};
  FlippedPanel* nameBox_ = nullptr;
  bool resetMode_ = false;
  std::optional<kit::Uuid> selectedUserID_;
  bool codeSending_ = false;
  int countdownLeft_ = 0;
  unsigned countdownGeneration_ = 0;
  unsigned toastGeneration_ = 0;
  unsigned signupReleaseGeneration_ = 0;

  // The forms' rows and boxes, kept alive with the view.
  std::vector<std::unique_ptr<Gtk::Widget>> parts_;
  Gtk::Box loginSocial_{Gtk::Orientation::HORIZONTAL, 14};
  Gtk::Box signupSocial_{Gtk::Orientation::HORIZONTAL, 14};

  stage::SideLook look_ = stage::sideLook(false);
  stage::SideLook slideFrom_;
  stage::SideLook slideTo_;
  gint64 slideStart_ = -1;
  guint slideTick_ = 0;

  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
  std::unique_ptr<kit::TaskSet> tasks_;  // last: ends first
};

}  // namespace orv::ui
