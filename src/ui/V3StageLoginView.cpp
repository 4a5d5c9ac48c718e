#include "ui/V3StageLoginView.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/window.h>

#include <algorithm>

#include "kit/Clock.h"
#include "kit/MainThread.h"
#include "kit/TaskSet.h"
#include "kit/Text.h"

namespace orv::ui {
namespace {

// Form input is trimmed of tabs and space separators; a typed line break stays.
std::string trimmed(const std::string& text) { return kit::text::trimSpacesAndTabs(text); }

}  // namespace

V3StageLoginView::V3StageLoginView(kit::Clock& clock)
    : clock_(clock),
      loginTitle_(stage::TitleLabel("奥凡28 · 策略机")),
      signupTitle_(stage::TitleLabel("奥凡28 · 策略机")),
      signupLead_(stage::LeadLabel("创建用户：用 Google 一键创建，或填写信息注册")),
      tasks_(std::make_unique<kit::TaskSet>(kit::mainthread::executor())) {
  set_size_request(static_cast<int>(kContentWidth), static_cast<int>(kContentHeight));
  buildStage();
}

V3StageLoginView::~V3StageLoginView() {
  *alive_ = false;
  tasks_->close();
  if (slideTick_ != 0) remove_tick_callback(slideTick_);
  closeUserMenu();
}

void V3StageLoginView::buildStage() {
  using stage::place;
  place(*this, stage_, {0, 0, kContentWidth, kContentHeight});
  place(stage_, stageContent_, {0, 0, kContentWidth, kContentHeight});
  place(stageContent_, loginPanel_, {0, 0, 450, 560});
  place(stageContent_, signupPanel_, {0, 0, 450, 560});
  signupPanel_.set_opacity(0);
  signupPanel_.set_visible(false);
  overlayTrack_.set_overflow(Gtk::Overflow::HIDDEN);
  place(overlayTrack_, overlay_, {-450, 0, 900, 560});
  place(stageContent_, overlayTrack_, {450, 0, 450, 560});
  std::weak_ptr<bool> weak = alive_;
  overlay_.onGoLogin = [this, weak] {
    if (weak.lock()) setSignup(false, true);
  };
  overlay_.onGoSignup = [this, weak] {
    if (weak.lock()) setSignup(true, true);
  };
  buildLoginForm();
  buildSignupForm();
  place(*this, toast_, {0, kContentHeight - 68, 320, 40});
}

void V3StageLoginView::buildLoginForm() {
  using stage::place;
  std::weak_ptr<bool> weak = alive_;
  loginSocial_.append(googleLogin_);
  loginSocial_.append(emailLogin_);

  auto lead = stage::LeadLabel("或使用账户密码登录");

  auto userBox = std::make_unique<FlippedPanel>();
  auto userCaption = stage::FieldLabel("用户名");
  place(*userBox, *userCaption, {18, 0, 200, 16});
  place(*userBox, userField_, {0, 20, 300, 44});
  place(*userBox, userMenuButton_, {256, 20, 40, 44});

  auto passwordBox = std::make_unique<FlippedPanel>();
  auto passwordCaption = stage::FieldLabel("密码");
  place(*passwordBox, *passwordCaption, {18, 0, 200, 16});
  place(*passwordBox, passwordField_, {0, 20, 300, 44});

  auto rememberRow = std::make_unique<FlippedPanel>();
  place(*rememberRow, remember_, {0, 0, 120, 20});
  remember_.setState(AccentCheckbox::State::on);
  place(*rememberRow, forgot_, {220, 0, 80, 20});
  forgot_.onClick = [this, weak] {
    if (weak.lock()) forgotClicked();
  };
  loginButton_.onClick = [this, weak] {
    if (weak.lock()) loginClicked();
  };

  const auto frames = stage::loginFormFrames();
  Gtk::Widget* items[] = {loginTitle_.get(), &loginSocial_, lead.get(),      userBox.get(),
                          passwordBox.get(), rememberRow.get(), &loginButton_};
  for (std::size_t i = 0; i < frames.size(); ++i) place(loginPanel_, *items[i], frames[i]);

  userMenuButton_.onClick = [this, weak] {
    if (weak.lock()) toggleUserMenu();
  };
  googleLogin_.onClick = [this, weak] {
    if (weak.lock() && onGoogle) onGoogle(false);
  };
  googleLogin_.onCancel = [this, weak] {
    if (weak.lock() && onGoogleCancel) onGoogleCancel();
  };
  emailLogin_.set_tooltip_text("邮箱注册");
  emailLogin_.onClick = [this, weak] {
    if (!weak.lock()) return;
    setSignup(true, true);
    setResetMode(false);
  };
  passwordField_.onReturn = [this, weak] {
    if (weak.lock()) loginClicked();
  };
  userField_.onChange = [this, weak] {
    if (weak.lock()) selectedUserID_.reset();
  };

  parts_.push_back(std::move(lead));
  parts_.push_back(std::move(userCaption));
  parts_.push_back(std::move(userBox));
  parts_.push_back(std::move(passwordCaption));
  parts_.push_back(std::move(passwordBox));
  parts_.push_back(std::move(rememberRow));
}

void V3StageLoginView::buildSignupForm() {
  using stage::place;
  std::weak_ptr<bool> weak = alive_;
  signupSocial_.append(googleSignup_);
  signupSocial_.append(emailSignup_);

  auto fieldBox = [this](const std::string& caption, PillField& field) {
    auto box = std::make_unique<FlippedPanel>();
    auto label = stage::FieldLabel(caption);
    place(*box, *label, {18, 0, 200, 16});
    place(*box, field, {0, 20, 300, 44});
    FlippedPanel* raw = box.get();
    parts_.push_back(std::move(label));
    parts_.push_back(std::move(box));
    return raw;
  };
  nameBox_ = fieldBox("用户名", nameField_);
  FlippedPanel* emailBox = fieldBox("EMAIL", emailField_);
  FlippedPanel* codeBox = fieldBox("验证码", codeField_);
  FlippedPanel* passwordBox = fieldBox("密码", newPasswordField_);

  auto backRow = std::make_unique<FlippedPanel>();
  place(*backRow, backToRegister_, {220, 0, 80, 16});
  backToRegister_.set_visible(false);
  backToRegister_.onClick = [this, weak] {
    if (weak.lock()) backToRegisterClicked();
  };
  signupButton_.onClick = [this, weak] {
    if (weak.lock()) signupClicked();
  };

  const auto frames = stage::signupFormFrames();
  Gtk::Widget* items[] = {signupTitle_.get(), &signupSocial_, signupLead_.get(), nameBox_, emailBox,
                          codeBox,            passwordBox,    backRow.get(),     &signupButton_};
  for (std::size_t i = 0; i < frames.size(); ++i) place(signupPanel_, *items[i], frames[i]);

  googleSignup_.onClick = [this, weak] {
    if (weak.lock() && onGoogle) onGoogle(true);
  };
  googleSignup_.onCancel = [this, weak] {
    if (weak.lock() && onGoogleCancel) onGoogleCancel();
  };
  emailSignup_.set_tooltip_text("邮箱注册");
  emailSignup_.onClick = [this, weak] {
    if (!weak.lock()) return;
    setResetMode(false);
    focusField(emailField_);
  };
  newPasswordField_.onReturn = [this, weak] {
    if (weak.lock()) signupClicked();
  };
  codeField_.onAccessory = [this, weak] {
    if (weak.lock()) sendCodeClicked();
  };
  parts_.push_back(std::move(backRow));
}

void V3StageLoginView::setProductName(const std::string& name) {
  productName_ = name;
  const std::string title = "奥凡28 · " + name;
  overlay_.setProduct(title);
  stage::setTitleText(*loginTitle_, title);
  stage::setTitleText(*signupTitle_, title);
}

// --- Sides ------------------------------------------------------------------------------------------------

void V3StageLoginView::applyLook(const stage::SideLook& look) {
  look_ = look;
  stageContent_.move(loginPanel_, look.panelsX, 0);
  stageContent_.move(signupPanel_, look.panelsX, 0);
  loginPanel_.set_opacity(look.loginAlpha);
  signupPanel_.set_opacity(look.signupAlpha);
  stageContent_.move(overlayTrack_, look.trackX, 0);
  overlayTrack_.move(overlay_, look.overlayX, 0);
  overlay_.setPanels(look.overlayLeftX, look.overlayRightX);
}

void V3StageLoginView::setSignup(bool signup, bool animated) {
  if (signup == showingSignup_) return;
  showingSignup_ = signup;
  if (!animated) {
    if (slideTick_ != 0) {
      remove_tick_callback(slideTick_);
      slideTick_ = 0;
    }
    applyLook(stage::sideLook(signup));
    signupPanel_.set_visible(signup);
    return;
  }
  if (signup) signupPanel_.set_visible(true);
  slideFrom_ = look_;
  slideTo_ = stage::sideLook(signup);
  slideStart_ = -1;
  if (slideTick_ != 0) return;
  slideTick_ = add_tick_callback([this](const Glib::RefPtr<Gdk::FrameClock>& frameClock) {
    const gint64 now = frameClock->get_frame_time();
    if (slideStart_ < 0) slideStart_ = now;
    const double t = std::min(1.0, static_cast<double>(now - slideStart_) / (stage::kSlideDuration * 1e6));
    applyLook(stage::sideBetween(slideFrom_, slideTo_, stage::kSlideCurve.value(t)));
    if (t < 1) return true;
    slideTick_ = 0;
    // The end state is read now: a switch made during the slide decides it.
    if (!showingSignup_) signupPanel_.set_visible(false);
    focusField(showingSignup_ ? nameField_ : passwordField_);
    return false;
  });
}

void V3StageLoginView::focusField(PillField& field) {
  if (get_root() != nullptr) field.textField().grab_focus();
}

void V3StageLoginView::setResetMode(bool on) {
  resetMode_ = on;
  signupLead_->set_text(on ? "找回密码：填用户名和注册邮箱收验证码，设置新密码"
                           : "创建用户：用 Google 一键创建，或填写信息注册");
  backToRegister_.set_visible(on);
  signupButton_.setTitle(on ? "重设密码" : "注册");
  newPasswordField_.textField().set_placeholder_text(on ? "新密码，至少 6 位" : "至少 6 位");
  googleSignup_.setEnabled(!on);
}

// --- Messages ---------------------------------------------------------------------------------------------

void V3StageLoginView::say(const std::string& text, bool error, bool sticky) {
  toast_.set(text, error);
  const double textWidth = toast_.fittingWidth() - 60;
  stage::place(*this, toast_, stage::toastFrame(kContentWidth, kContentHeight, textWidth, showingSignup_));
  toast_.show();
  const unsigned generation = ++toastGeneration_;
  if (sticky) return;
  tasks_->spawn(
      this, "login.toastHide",
      [](kit::OwnerRef<V3StageLoginView> self, unsigned generation, kit::Clock* clock) -> asio::awaitable<void> {
        co_await clock->sleepFor(kit::durationFromSeconds(stage::kToastHideDelay));
        if (!self || self->toastGeneration_ != generation) co_return;
        self->toast_.hide();
      },
      generation, &clock_);
}

// --- Actions ----------------------------------------------------------------------------------------------

void V3StageLoginView::loginClicked() {
  if (googleLogin_.busy()) {
    say("Google 授权进行中，再点 Google 圆钮可取消", true);
    return;
  }
  if (loginButton_.loading()) return;
  const std::string name = trimmed(userField_.text());
  std::optional<kit::Uuid> userID = selectedUserID_;
  if (!userID) {
    for (const auto& identity : identities_) {
      if (kit::text::equalsIgnoringCase(identity.displayName, name)) {
        userID = identity.id;
        break;
      }
    }
  }
  if (!userID && name.empty()) {
    userField_.setInvalid(true);
    say("请选择或输入用户名", true);
    return;
  }
  loginButton_.setLoading(true);
  if (onLogin) onLogin(userID, name, passwordField_.text(), remember_.isOn());
}

void V3StageLoginView::signupClicked() {
  const std::string name = trimmed(nameField_.text());
  const std::string email = kit::text::toLower(trimmed(emailField_.text()));
  const std::string code = trimmed(codeField_.text());
  const std::string password = newPasswordField_.text();
  bool failed = false;
  auto mark = [&failed](PillField& field, bool bad) {
    if (!bad) return;
    field.setInvalid(true);
    failed = true;
  };
  mark(nameField_, name.empty());
  mark(emailField_, !isEmail(email));
  mark(codeField_, kit::text::graphemeCount(code) != 6);
  mark(newPasswordField_, kit::text::graphemeCount(password) < 6);
  if (failed) {
    say("请检查标红的输入项", true);
    return;
  }
  signupButton_.setLoading(true);
  if (resetMode_) {
    if (onReset) onReset(name, email, code, password);
  } else if (onRegister) {
    onRegister(name, email, code, password);
  }
  const unsigned generation = ++signupReleaseGeneration_;
  tasks_->spawn(
      this, "login.signupRelease",
      [](kit::OwnerRef<V3StageLoginView> self, unsigned generation, kit::Clock* clock) -> asio::awaitable<void> {
        co_await clock->sleepFor(kit::durationFromSeconds(1.5));
        if (!self || self->signupReleaseGeneration_ != generation) co_return;
        self->signupButton_.setLoading(false);
      },
      generation, &clock_);
}

void V3StageLoginView::forgotClicked() {
  if (onForgot) {
    onForgot();
    return;
  }
  setResetMode(true);
  setSignup(true, true);
}

void V3StageLoginView::backToRegisterClicked() { setResetMode(false); }

void V3StageLoginView::sendCodeClicked() {
  if (codeSending_ || countdownLeft_ != 0) return;
  const std::string email = kit::text::toLower(trimmed(emailField_.text()));
  if (!isEmail(email)) {
    emailField_.setInvalid(true);
    say("请输入正确的邮箱地址", true);
    return;
  }
  const std::string name = trimmed(nameField_.text());
  if (resetMode_ && name.empty()) {
    nameField_.setInvalid(true);
    say("请输入用户名", true);
    return;
  }
  if (!onSendCode) return;
  codeSending_ = true;
  codeField_.setAccessoryEnabled(false, "发送中…");
  onSendCode(email, resetMode_ ? "reset" : "register", name);
}

void V3StageLoginView::finishSendingCode() {
  codeSending_ = false;
  if (countdownLeft_ != 0) return;
  codeField_.setAccessoryEnabled(true, "发送验证码");
}

void V3StageLoginView::startCodeCountdown(int seconds) {
  const unsigned generation = ++countdownGeneration_;
  countdownLeft_ = seconds;
  codeField_.setAccessoryEnabled(false, std::to_string(seconds) + " 秒");
  tasks_->spawn(
      this, "login.codeCountdown",
      [](kit::OwnerRef<V3StageLoginView> self, unsigned generation, kit::Clock* clock) -> asio::awaitable<void> {
        auto next = clock->monotonicNow();
        while (true) {
          next += std::chrono::seconds(1);
          co_await clock->sleepUntil(next);
          if (!self || self->countdownGeneration_ != generation) co_return;
          self->countdownTick();
          if (self->countdownLeft_ <= 0) co_return;
        }
      },
      generation, &clock_);
}

void V3StageLoginView::countdownTick() {
  countdownLeft_ -= 1;
  if (countdownLeft_ > 0) {
    codeField_.setAccessoryEnabled(false, std::to_string(countdownLeft_) + " 秒");
    return;
  }
  ++countdownGeneration_;
  codeField_.setAccessoryEnabled(true, "发送验证码");
}

// --- Operations of the owner -------------------------------------------------------------------------------

void V3StageLoginView::updateUsers(std::vector<V3LoginIdentity> users, std::optional<kit::Uuid> preferredUserID,
                                   bool remembersUser) {
  identities_ = std::move(users);
  userMenuButton_.set_visible(!identities_.empty());
  const V3LoginIdentity* preferred = nullptr;
  if (preferredUserID) {
    for (const auto& identity : identities_) {
      if (identity.id == *preferredUserID) {
        preferred = &identity;
        break;
      }
    }
  }
  if (preferred != nullptr) {
    selectedUserID_ = preferred->id;
    userField_.setText(preferred->displayName);
  } else if (!identities_.empty() && userField_.text().empty()) {
    selectedUserID_ = identities_.front().id;
    userField_.setText(identities_.front().displayName);
  }
  remember_.setState(remembersUser ? AccentCheckbox::State::on : AccentCheckbox::State::off);
  if (!initialSideDecided_) {
    initialSideDecided_ = true;
    if (identities_.empty()) setSignup(true, false);
  }
}

void V3StageLoginView::applyRememberedLogin(const kit::Uuid& userID, const std::string& password) {
  auto it = std::find_if(identities_.begin(), identities_.end(), [&](const auto& identity) { return identity.id == userID; });
  if (it == identities_.end()) return;
  selectedUserID_ = it->id;
  userField_.setText(it->displayName);
  // A hub user identifier stands in for the password of a user made by a Google sign-in: never shown.
  if (kit::Uuid::parse(password)) {
    passwordField_.showMasked("谷歌账号授权登录");
  } else {
    passwordField_.setText(password);
  }
  passwordField_.setInvalid(false);
  remember_.setState(AccentCheckbox::State::on);
}

void V3StageLoginView::showLoginError(const std::string& message) {
  setSignup(false, true);
  passwordField_.setInvalid(true);
  say(message, true);
}

void V3StageLoginView::showUserRemoved(std::vector<V3LoginIdentity> users) {
  setSignup(false, true);
  identities_ = std::move(users);
  selectedUserID_.reset();
  userField_.setText("");
  passwordField_.setText("");
  passwordField_.setInvalid(false);
  userMenuButton_.set_visible(!identities_.empty());
  say("本用户已被删除", true);
}

void V3StageLoginView::showRegistrationError(const std::string& message) {
  setSignup(true, true);
  for (PillField* field : {&nameField_, &emailField_, &codeField_, &newPasswordField_}) field->setInvalid(false);
  PillField* marked = &nameField_;
  if (message.find("验证码") != std::string::npos) {
    marked = &codeField_;
  } else if (message.find("邮箱") != std::string::npos || message.find("邮件") != std::string::npos) {
    marked = &emailField_;
  } else if (message.find("密码") != std::string::npos) {
    marked = &newPasswordField_;
  }
  marked->setInvalid(true);
  say(message, true);
}

void V3StageLoginView::showNewlyCreatedUser(std::vector<V3LoginIdentity> users, const kit::Uuid& userID,
                                            const std::optional<std::string>& rememberedPassword) {
  updateUsers(std::move(users), userID, true);
  if (rememberedPassword) applyRememberedLogin(userID, *rememberedPassword);
  clearSignupFields();
  setSignup(false, true);
  say("用户已创建，直接点「登录」");
}

void V3StageLoginView::clearSignupFields() {
  for (PillField* field : {&nameField_, &emailField_, &codeField_, &newPasswordField_}) field->setText("");
  setResetMode(false);
}

void V3StageLoginView::showNotice(const std::string& text, bool error) { say(text, error, false); }

void V3StageLoginView::showProgress(const std::string& text, bool error) { say(text, error, true); }

void V3StageLoginView::hideProgress() {
  ++toastGeneration_;  // a pending hide has nothing left to do
  toast_.hide();
}

void V3StageLoginView::setLoginBusy(bool busy) {
  loginButton_.setLoading(busy);
  loginButton_.setEnabled(!busy);
}

void V3StageLoginView::setGoogleBusy(bool busy) {
  googleLogin_.setBusy(busy);
  googleSignup_.setBusy(busy);
  loginButton_.setLoading(busy && !showingSignup_);
  signupButton_.setLoading(busy && showingSignup_);
}

void V3StageLoginView::clearSensitiveInputBeforeHiding() {
  passwordField_.setText("");
  newPasswordField_.setText("");
}

void V3StageLoginView::resetPresentation() {
  for (PillField* field : {&userField_, &passwordField_, &nameField_, &emailField_, &codeField_, &newPasswordField_}) {
    field->setInvalid(false);
  }
  std::weak_ptr<bool> weak = alive_;
  kit::mainthread::post([this, weak] {
    if (!weak.lock()) return;
    if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->unset_focus();
  });
}

void V3StageLoginView::root_vfunc() {
  FlippedPanel::root_vfunc();
  resetPresentation();
}

// --- User list --------------------------------------------------------------------------------------------

void V3StageLoginView::toggleUserMenu() {
  if (userMenu_) {
    closeUserMenu();
    return;
  }
  if (identities_.empty()) return;
  std::weak_ptr<bool> weak = alive_;
  userMenu_ = std::make_unique<UserListOverlay>(identities_, selectedUserID_, userField_,
                                                [this, weak](std::optional<kit::Uuid> id) {
                                                  if (weak.lock()) picked(id);
                                                });
  userMenu_->present(*this);
}

void V3StageLoginView::closeUserMenu() {
  if (!userMenu_) return;
  std::unique_ptr<UserListOverlay> menu = std::move(userMenu_);
  if (menu->get_parent() == this) remove(*menu);
  // The list may be closing from inside its own click handler: let it go after that handler returns.
  auto* raw = menu.release();
  kit::mainthread::post([raw] { delete raw; });
}

void V3StageLoginView::picked(std::optional<kit::Uuid> id) {
  closeUserMenu();
  if (!id) return;
  auto it = std::find_if(identities_.begin(), identities_.end(), [&](const auto& identity) { return identity.id == *id; });
  if (it == identities_.end()) return;
  selectedUserID_ = it->id;
  userField_.setText(it->displayName);
  userField_.setInvalid(false);
  passwordField_.setText("");
  if (onSelectUser) onSelectUser(it->id);
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->unset_focus();
}

}  // namespace orv::ui
