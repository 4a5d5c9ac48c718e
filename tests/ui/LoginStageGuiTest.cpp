#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "kit/Uuid.h"
#include "kit/VirtualClock.h"
#include "ui/V3StageLoginView.h"

namespace orv::ui {

// Hands the view a list of local users (the owner's operations that do this are built elsewhere).
struct V3StageLoginViewTestAccess {
  static void setIdentities(V3StageLoginView& view, std::vector<V3LoginIdentity> users) {
    view.identities_ = std::move(users);
  }
  static void say(V3StageLoginView& view, const std::string& text, bool error, bool sticky) {
    view.say(text, error, sticky);
  }
};

namespace {

using namespace std::chrono_literals;
using stage::Frame;
using testing::XTestPointer;

Frame loginStageBounds(Gtk::Widget& widget, Gtk::Widget& relativeTo) {
  graphene_rect_t bounds;
  if (!gtk_widget_compute_bounds(widget.gobj(), relativeTo.gobj(), &bounds)) return {-1, -1, -1, -1};
  return {bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height};
}

// Types at the end of a pill field's text, as the user's keystrokes would (not a programmatic set).
void loginStageType(stage::PillField& field, const std::string& text) {
  int position = field.textField().get_text_length();
  gtk_editable_insert_text(GTK_EDITABLE(field.textField().gobj()), text.c_str(), -1, &position);
}

struct LoginStageWindow : testing::GtkReady {
  kit::VirtualClock clock;
  Gtk::Window window;
  std::unique_ptr<V3StageLoginView> view = std::make_unique<V3StageLoginView>(clock);
  kit::Uuid ann = kit::Uuid::random();
  kit::Uuid bob = kit::Uuid::random();
  kit::Uuid cyd = kit::Uuid::random();

  LoginStageWindow() {
    window.set_child(*view);
    window.set_resizable(false);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && view->get_width() == 900; }));
    XTestPointer::placeApart(window);
    testing::settle();
  }

  ~LoginStageWindow() {
    window.unset_child();
    view.reset();
    testing::settle();
  }

  void threeUsers() {
    V3StageLoginViewTestAccess::setIdentities(*view, {{ann, "Ann"}, {bob, "Bob"}, {cyd, "Cyd"}});
  }

  void advance(std::chrono::milliseconds span) {
    clock.advance(span);
    testing::settle();
  }

  // Waits until a timer of the view has started sleeping on the clock.
  void waitForSleeper() {
    ASSERT_TRUE(testing::runUntil([&] { return clock.sleeperCount() > 0; }));
  }
};

TEST(LoginStageGuiTest, StageIsBuiltWithBothFormsAtTheirFrames) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  EXPECT_EQ(loginStageBounds(v, v), (Frame{0, 0, 900, 560}));
  EXPECT_EQ(loginStageBounds(v.loginButton(), v.loginPanel()), (Frame{151, 443, 148, 72}));
  EXPECT_EQ(loginStageBounds(v.userField(), v), (Frame{75, 241, 300, 44}));
  EXPECT_EQ(loginStageBounds(v.userMenuButton(), v), (Frame{331, 241, 40, 44}));
  EXPECT_EQ(loginStageBounds(v.passwordField(), v), (Frame{75, 341, 300, 44}));
  EXPECT_EQ(loginStageBounds(v.googleLogin(), v), (Frame{178, 117, 40, 40}));
  EXPECT_EQ(loginStageBounds(v.emailLogin(), v), (Frame{232, 117, 40, 40}));

  // At rest on the login side: the sign-up form hidden, the overlay's sign-up invitation on the right.
  EXPECT_FALSE(v.showingSignup());
  EXPECT_FALSE(v.signupPanel().get_visible());
  EXPECT_EQ(v.signupPanel().get_opacity(), 0);
  EXPECT_EQ(loginStageBounds(v.overlayTrack(), v), (Frame{450, 0, 450, 560}));
  EXPECT_EQ(loginStageBounds(v.overlay(), v), (Frame{0, 0, 900, 560}));
  EXPECT_EQ(v.overlay().leftX(), -90);
  EXPECT_FALSE(v.backToRegister().get_visible());
  EXPECT_TRUE(v.remember().isOn());
  EXPECT_EQ(v.toast().get_opacity(), 0);
  EXPECT_EQ(v.codeField().accessory()->title(), "发送验证码");

  // The pill is the login button's only target: its 14-point margin belongs to what lies underneath.
  auto* inPill = v.pick(151 + 74, 443 + 36);
  auto* inMargin = v.pick(151 + 5, 443 + 36);
  EXPECT_TRUE(inPill == &v.loginButton()) << (inPill ? G_OBJECT_TYPE_NAME(inPill->gobj()) : "none");
  EXPECT_FALSE(inMargin == &v.loginButton());
  // The chevron lies over the user-name pill's right end and takes its clicks there.
  EXPECT_TRUE(v.pick(331 + 20, 241 + 22) == &v.userMenuButton());

  // Titles: the default role word until the owner names the product.
  EXPECT_EQ(v.loginTitle().get_text(), "奥凡28 · 策略机");
  EXPECT_EQ(v.overlay().titles()[0]->get_text(), "奥凡28 · 策略机");
  v.setProductName("调度机");
  EXPECT_EQ(v.loginTitle().get_text(), "奥凡28 · 调度机");
  EXPECT_EQ(v.signupTitle().get_text(), "奥凡28 · 调度机");
  EXPECT_EQ(v.overlay().titles()[1]->get_text(), "奥凡28 · 调度机");
}

TEST(LoginStageGuiTest, SidesSlideAndForgottenPasswordOpensResetMode) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  v.setProductName("调度机");
  // The overlay's "注册" button slides the stage to the sign-up form.
  testing::click(v.overlay().button(true), 90, 52);
  EXPECT_TRUE(v.showingSignup());
  EXPECT_TRUE(v.signupPanel().get_visible());
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  EXPECT_EQ(v.sideLookNow(), stage::sideLook(true));
  EXPECT_EQ(loginStageBounds(v.overlayTrack(), v), (Frame{0, 0, 450, 560}));
  EXPECT_EQ(loginStageBounds(v.signupPanel(), v).x, 450);
  EXPECT_EQ(v.loginPanel().get_opacity(), 0);
  EXPECT_EQ(v.overlay().rightX(), 540);
  EXPECT_TRUE(v.nameField().textField().is_focus());
  EXPECT_EQ(loginStageBounds(v.signupButton(), v.signupPanel()), (Frame{151, 464, 148, 72}));
  EXPECT_EQ(loginStageBounds(v.codeField(), v.signupPanel()), (Frame{75, 334, 300, 44}));

  // Back to the login side: the password field takes the focus.
  testing::click(v.overlay().button(false), 90, 52);
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  EXPECT_FALSE(v.showingSignup());
  EXPECT_FALSE(v.signupPanel().get_visible());
  EXPECT_EQ(v.sideLookNow(), stage::sideLook(false));
  EXPECT_TRUE(v.passwordField().textField().is_focus());

  // "忘记密码？" without an owner's handler: the sign-up form in reset mode.
  testing::click(v.forgot(), 40, 10);
  EXPECT_TRUE(v.resetMode());
  EXPECT_TRUE(v.showingSignup());
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  EXPECT_EQ(v.signupButton().title(), "重设密码");
  EXPECT_EQ(v.signupLead().get_text(), "找回密码：填用户名和注册邮箱收验证码，设置新密码");
  EXPECT_TRUE(v.backToRegister().get_visible());
  EXPECT_FALSE(v.googleSignup().isEnabled());
  EXPECT_EQ(v.newPasswordField().textField().get_placeholder_text(), "新密码，至少 6 位");
  const Frame before = loginStageBounds(v.signupButton(), v);
  v.nameField().textField().grab_focus();
  v.get_root()->unset_focus();
  testing::settle();
  testing::expectMatchesGolden(v, "login-stage-reset");

  // "返回注册" leaves reset mode; the form does not move.
  testing::click(v.backToRegister(), 40, 8);
  EXPECT_FALSE(v.resetMode());
  EXPECT_EQ(v.signupButton().title(), "注册");
  EXPECT_FALSE(v.backToRegister().get_visible());
  EXPECT_TRUE(v.googleSignup().isEnabled());
  EXPECT_EQ(loginStageBounds(v.signupButton(), v), before);
}

TEST(LoginStageGuiTest, UserListOpensPicksAndDismisses) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  std::vector<kit::Uuid> selected;
  v.onSelectUser = [&](const kit::Uuid& id) { selected.push_back(id); };

  // Without users the chevron opens nothing.
  testing::click(v.userMenuButton());
  EXPECT_EQ(v.userMenu(), nullptr);

  w.threeUsers();
  testing::click(v.userMenuButton());
  ASSERT_NE(v.userMenu(), nullptr);
  testing::settle();
  // The card opens 6 below the user-name pill, left-aligned with it; the first user at the bottom.
  EXPECT_EQ(v.userMenu()->cardFrame(), (Frame{75, 291, 300, 128}));
  auto rows = v.userMenu()->rows();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(loginStageBounds(*rows[0], v), (Frame{87, 291 + 84, 276, 36}));
  EXPECT_EQ(loginStageBounds(*rows[2], v), (Frame{87, 291 + 8, 276, 36}));
  EXPECT_FALSE(rows[1]->checked());
  testing::expectMatchesGolden(v, "login-stage-user-list");

  // A pick fills the name, empties the password and tells the owner once.
  v.passwordField().setText("secret");
  testing::click(*rows[1]);
  EXPECT_EQ(v.userMenu(), nullptr);
  EXPECT_EQ(v.userField().text(), "Bob");
  EXPECT_EQ(v.passwordField().text(), "");
  EXPECT_EQ(v.selectedUserID(), w.bob);
  EXPECT_EQ(selected, (std::vector<kit::Uuid>{w.bob}));

  // Reopened, the picked user carries the check mark; a press outside the card dismisses.
  testing::click(v.userMenuButton());
  ASSERT_NE(v.userMenu(), nullptr);
  EXPECT_TRUE(v.userMenu()->rows()[1]->checked());
  testing::settle();
  testing::click(*v.userMenu(), 700, 100);
  EXPECT_EQ(v.userMenu(), nullptr);
  EXPECT_EQ(selected.size(), 1u);
  // A press inside the card but on no row does nothing.
  testing::click(v.userMenuButton());
  ASSERT_NE(v.userMenu(), nullptr);
  testing::settle();
  testing::click(*v.userMenu(), 80, 293);
  EXPECT_NE(v.userMenu(), nullptr);
  // A second chevron press closes the list.
  testing::click(v.userMenuButton());
  EXPECT_EQ(v.userMenu(), nullptr);

  // Typing into the user name drops the chosen user; a set from code does not.
  v.userField().setText("Bob");
  EXPECT_EQ(v.selectedUserID(), w.bob);
  loginStageType(v.userField(), "x");
  EXPECT_EQ(v.selectedUserID(), std::nullopt);
}

TEST(LoginStageGuiTest, LoginChecksItsNameAndTheToastComesAndGoes) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  struct Login {
    std::optional<kit::Uuid> id;
    std::string name, password;
    bool remember;
  };
  std::vector<Login> logins;
  v.onLogin = [&](std::optional<kit::Uuid> id, const std::string& name, const std::string& password, bool remember) {
    logins.push_back({id, name, password, remember});
  };

  // An empty name: the red ring and a message, nothing sent.
  testing::click(v.loginButton(), 74, 36);
  EXPECT_TRUE(logins.empty());
  EXPECT_TRUE(v.userField().invalid());
  EXPECT_EQ(v.toast().text(), "请选择或输入用户名");
  EXPECT_TRUE(v.toast().error());
  EXPECT_EQ(loginStageBounds(v.toast(), v).y, 560 - 68);
  ASSERT_TRUE(testing::runUntil([&] { return v.toast().get_opacity() == 1; }, 5s));
  w.waitForSleeper();
  w.advance(2300ms);
  EXPECT_EQ(v.toast().targetAlpha(), 1);
  w.advance(200ms);
  EXPECT_EQ(v.toast().targetAlpha(), 0);
  ASSERT_TRUE(testing::runUntil([&] { return v.toast().get_opacity() == 0; }, 5s));

  // The user's next edit clears the mark.
  w.threeUsers();
  loginStageType(v.userField(), "  bOB\t");
  EXPECT_FALSE(v.userField().invalid());
  loginStageType(v.passwordField(), " pw ");
  v.remember().setState(stage::AccentCheckbox::State::off);
  testing::click(v.loginButton(), 74, 36);
  testing::click(v.loginButton(), 74, 36);  // a second click while the first runs sends nothing
  ASSERT_EQ(logins.size(), 1u);
  EXPECT_EQ(logins[0].id, w.bob);
  EXPECT_EQ(logins[0].name, "bOB");
  EXPECT_EQ(logins[0].password, " pw ");  // untrimmed
  EXPECT_FALSE(logins[0].remember);
  EXPECT_TRUE(v.loginButton().loading());
  EXPECT_TRUE(v.loginButton().spinner().get_visible());

  // While Google runs a login click is answered with a message.
  v.loginButton().setLoading(false);
  v.googleLogin().setBusy(true);
  testing::click(v.loginButton(), 74, 36);
  EXPECT_EQ(logins.size(), 1u);
  EXPECT_EQ(v.toast().text(), "Google 授权进行中，再点 Google 圆钮可取消");

  // A sticky message stays; a later ordinary one replaces it and goes after its own delay.
  V3StageLoginViewTestAccess::say(v, "正在登录…", false, true);
  w.advance(10s);
  EXPECT_EQ(v.toast().targetAlpha(), 1);
  EXPECT_FALSE(v.toast().error());
}

TEST(LoginStageGuiTest, SignupChecksEveryFieldAndTheCodeButtonCountsDown) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  testing::click(v.emailLogin(), 20, 20);
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  std::vector<std::vector<std::string>> registered;
  v.onRegister = [&](const std::string& n, const std::string& e, const std::string& c, const std::string& p) {
    registered.push_back({n, e, c, p});
  };
  std::vector<std::vector<std::string>> codes;
  v.onSendCode = [&](const std::string& e, const std::string& purpose, const std::string& n) {
    codes.push_back({e, purpose, n});
  };

  loginStageType(v.nameField(), " \u3000 ");
  loginStageType(v.emailField(), "a@b");
  loginStageType(v.codeField(), "12345");
  loginStageType(v.newPasswordField(), "12345");
  testing::click(v.signupButton(), 74, 36);
  EXPECT_TRUE(registered.empty());
  EXPECT_TRUE(v.nameField().invalid());
  EXPECT_TRUE(v.emailField().invalid());
  EXPECT_TRUE(v.codeField().invalid());
  EXPECT_TRUE(v.newPasswordField().invalid());
  EXPECT_EQ(v.toast().text(), "请检查标红的输入项");

  v.nameField().setText("新人");
  v.emailField().setText("  New@Mail.COM ");
  v.codeField().setText("12345六");
  v.newPasswordField().setText("secret");
  testing::click(v.signupButton(), 74, 36);
  ASSERT_EQ(registered.size(), 1u);
  EXPECT_EQ(registered[0], (std::vector<std::string>{"新人", "new@mail.com", "12345六", "secret"}));
  EXPECT_TRUE(v.signupButton().loading());
  w.waitForSleeper();
  w.advance(1500ms);
  EXPECT_FALSE(v.signupButton().loading());
  w.advance(2s);  // the toast's hide has run: no sleeper is left
  ASSERT_EQ(w.clock.sleeperCount(), 0u);

  // The code: sending, then a countdown of 3 seconds.
  testing::click(*v.codeField().accessory(), 20, 12);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], (std::vector<std::string>{"new@mail.com", "register", "新人"}));
  EXPECT_EQ(v.codeField().accessory()->title(), "发送中…");
  EXPECT_FALSE(v.codeField().accessory()->isEnabled());
  v.startCodeCountdown(3);
  v.finishSendingCode();
  EXPECT_EQ(v.codeField().accessory()->title(), "3 秒");
  testing::click(*v.codeField().accessory(), 20, 12);
  EXPECT_EQ(codes.size(), 1u);
  ASSERT_TRUE(testing::runUntil([&] { return w.clock.sleeperCount() > 0; }));
  w.advance(1s);
  EXPECT_EQ(v.codeField().accessory()->title(), "2 秒");
  w.advance(1s);
  EXPECT_EQ(v.codeField().accessory()->title(), "1 秒");
  w.advance(1s);
  EXPECT_EQ(v.codeField().accessory()->title(), "发送验证码");
  EXPECT_TRUE(v.codeField().accessory()->isEnabled());
  EXPECT_EQ(v.countdownLeft(), 0);
}

TEST(LoginStageGuiTest, CodeRequestsAndTheForgotHandler) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  int forgot = 0;
  v.onForgot = [&] { ++forgot; };
  testing::click(v.forgot(), 40, 10);
  EXPECT_EQ(forgot, 1);  // the owner's handler replaces the view's own
  EXPECT_FALSE(v.showingSignup());
  EXPECT_FALSE(v.resetMode());
  v.onForgot = nullptr;
  testing::click(v.forgot(), 40, 10);
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  ASSERT_TRUE(v.resetMode());

  std::vector<std::vector<std::string>> codes;
  // Without a handler a valid request changes nothing.
  v.emailField().setText("a@b.cn");
  v.nameField().setText("Ann");
  testing::click(*v.codeField().accessory(), 20, 12);
  EXPECT_FALSE(v.codeSending());
  EXPECT_EQ(v.codeField().accessory()->title(), "发送验证码");
  v.onSendCode = [&](const std::string& e, const std::string& purpose, const std::string& n) {
    codes.push_back({e, purpose, n});
  };
  // A bad address, then (in reset mode) a missing name: marked, with their own messages.
  v.emailField().setText("nobody");
  testing::click(*v.codeField().accessory(), 20, 12);
  EXPECT_TRUE(v.emailField().invalid());
  EXPECT_EQ(v.toast().text(), "请输入正确的邮箱地址");
  // The toast sits under the sign-up form.
  testing::settle();
  EXPECT_GT(loginStageBounds(v.toast(), v).x, 450);
  v.emailField().setText("a@b.cn");
  v.nameField().setText(" ");
  testing::click(*v.codeField().accessory(), 20, 12);
  EXPECT_TRUE(v.nameField().invalid());
  EXPECT_EQ(v.toast().text(), "请输入用户名");
  EXPECT_TRUE(codes.empty());
  v.nameField().setText("Ann");
  testing::click(*v.codeField().accessory(), 20, 12);
  ASSERT_EQ(codes.size(), 1u);
  EXPECT_EQ(codes[0], (std::vector<std::string>{"a@b.cn", "reset", "Ann"}));
  testing::click(*v.codeField().accessory(), 20, 12);  // ignored while sending
  EXPECT_EQ(codes.size(), 1u);
  v.finishSendingCode();
  EXPECT_EQ(v.codeField().accessory()->title(), "发送验证码");

  // Outside reset mode the name may be empty; the purpose is "register".
  testing::click(v.backToRegister(), 40, 8);
  v.nameField().setText("");
  testing::click(*v.codeField().accessory(), 20, 12);
  ASSERT_EQ(codes.size(), 2u);
  EXPECT_EQ(codes[1], (std::vector<std::string>{"a@b.cn", "register", ""}));
}

TEST(LoginStageGuiTest, PillFieldMaskReturnAndRings) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  stage::PillField& field = v.passwordField();
  int changes = 0;
  field.onChange = [&] { ++changes; };

  field.showMasked("谷歌账号授权登录");
  EXPECT_EQ(field.text(), "");
  EXPECT_EQ(std::string(field.textField().get_text()), stage::PillField::kMask);
  field.toggleEye();  // revealed: the note shows in plain text
  EXPECT_EQ(std::string(field.textField().get_text()), "谷歌账号授权登录");
  field.toggleEye();
  EXPECT_EQ(std::string(field.textField().get_text()), stage::PillField::kMask);
  EXPECT_EQ(changes, 0);
  loginStageType(field, "a");  // typed at the end of the mask: only what was typed stays
  EXPECT_EQ(field.text(), "a");
  EXPECT_EQ(field.maskedNote(), std::nullopt);
  EXPECT_EQ(changes, 1);
  field.setText("quiet");
  EXPECT_EQ(changes, 1);

  // Return in a field without a handler is consumed; the password field's handler logs in.
  int returns = 0;
  v.onLogin = [&](auto, const auto&, const auto&, bool) { ++returns; };
  v.userField().setText("Ann");
  g_signal_emit_by_name(field.textField().gobj(), "activate");
  EXPECT_EQ(returns, 1);
  g_signal_emit_by_name(v.userField().textField().gobj(), "activate");
  EXPECT_EQ(returns, 1);

  // Red over focus: the user field marked, the password field focused.
  v.loginButton().setLoading(false);
  field.setText("");
  v.userField().setText("");
  v.userField().setInvalid(true);
  field.textField().grab_focus();
  EXPECT_TRUE(field.isEditing());
  testing::settle();
  testing::expectMatchesGolden(v, "login-stage-rings");
}

TEST(LoginStageGuiTest, OwnerFeedsUsersAndRememberedPasswords) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  // The first list, empty: the sign-up form at once, without a slide; the chevron hidden.
  v.updateUsers({}, std::nullopt, false);
  EXPECT_TRUE(v.showingSignup());
  EXPECT_FALSE(v.sliding());
  EXPECT_EQ(v.sideLookNow(), stage::sideLook(true));
  EXPECT_FALSE(v.userMenuButton().get_visible());
  EXPECT_FALSE(v.remember().isOn());
  // Later lists never move the stage.
  v.updateUsers({{w.ann, "Ann"}, {w.bob, "Bob"}}, std::nullopt, true);
  EXPECT_TRUE(v.showingSignup());
  EXPECT_TRUE(v.userMenuButton().get_visible());
  EXPECT_EQ(v.userField().text(), "Ann");  // an empty field takes the first user
  EXPECT_EQ(v.selectedUserID(), w.ann);
  EXPECT_TRUE(v.remember().isOn());
  // A preferred user in the list wins over the field's text; one that is not keeps the field.
  v.updateUsers({{w.ann, "Ann"}, {w.bob, "Bob"}}, w.bob, true);
  EXPECT_EQ(v.userField().text(), "Bob");
  EXPECT_EQ(v.selectedUserID(), w.bob);
  v.updateUsers({{w.ann, "Ann"}, {w.bob, "Bob"}}, w.cyd, false);
  EXPECT_EQ(v.userField().text(), "Bob");
  EXPECT_EQ(v.selectedUserID(), w.bob);
  EXPECT_FALSE(v.remember().isOn());

  // A remembered password: filled in, the box on again; an unknown user changes nothing.
  v.passwordField().setInvalid(true);
  v.applyRememberedLogin(w.ann, "pw-ann");
  EXPECT_EQ(v.userField().text(), "Ann");
  EXPECT_EQ(v.selectedUserID(), w.ann);
  EXPECT_EQ(v.passwordField().text(), "pw-ann");
  EXPECT_FALSE(v.passwordField().invalid());
  EXPECT_TRUE(v.remember().isOn());
  v.applyRememberedLogin(w.cyd, "other");
  EXPECT_EQ(v.passwordField().text(), "pw-ann");
  // A hub user identifier is never shown: a masked note, and the login sends an empty password.
  v.applyRememberedLogin(w.bob, kit::Uuid::random().lowerString());
  EXPECT_EQ(v.passwordField().maskedNote(), "谷歌账号授权登录");
  EXPECT_EQ(v.passwordField().text(), "");
  std::vector<std::string> passwords;
  v.onLogin = [&](std::optional<kit::Uuid>, const std::string&, const std::string& password, bool) {
    passwords.push_back(password);
  };
  testing::click(v.overlay().button(false), 90, 52);
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));
  testing::click(v.loginButton(), 74, 36);
  EXPECT_EQ(passwords, (std::vector<std::string>{""}));

  // A login error: the login side, the password marked, the message in red.
  v.setLoginBusy(false);
  v.showLoginError("用户或密码不正确。");
  EXPECT_TRUE(v.passwordField().invalid());
  EXPECT_EQ(v.toast().text(), "用户或密码不正确。");
  EXPECT_TRUE(v.toast().error());
  // A removed user: the remaining users, nothing chosen, both fields empty.
  v.passwordField().setText("x");
  v.showUserRemoved({});
  EXPECT_EQ(v.identities().size(), 0u);
  EXPECT_EQ(v.selectedUserID(), std::nullopt);
  EXPECT_EQ(v.userField().text(), "");
  EXPECT_EQ(v.passwordField().text(), "");
  EXPECT_FALSE(v.passwordField().invalid());
  EXPECT_FALSE(v.userMenuButton().get_visible());
  EXPECT_EQ(v.toast().text(), "本用户已被删除");
  EXPECT_TRUE(v.toast().error());
}

TEST(LoginStageGuiTest, OwnerReportsRegistrationsProgressAndBusyStates) {
  LoginStageWindow w;
  V3StageLoginView& v = *w.view;
  // A refused registration marks one field, chosen by the words of the message.
  struct Case {
    std::string message;
    stage::PillField* marked;
  };
  const Case cases[] = {
      {"验证码错误，请检查邮箱", &v.codeField()},
      {"邮箱已被注册", &v.emailField()},
      {"邮件发送失败", &v.emailField()},
      {"密码太简单", &v.newPasswordField()},
      {"用户名已被占用", &v.nameField()},
  };
  for (const Case& c : cases) {
    v.showRegistrationError(c.message);
    EXPECT_TRUE(v.showingSignup());
    for (stage::PillField* field : {&v.nameField(), &v.emailField(), &v.codeField(), &v.newPasswordField()}) {
      EXPECT_EQ(field->invalid(), field == c.marked) << c.message;
    }
    EXPECT_EQ(v.toast().text(), c.message);
    EXPECT_TRUE(v.toast().error());
  }
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));

  // Busy states: a Google sign-in spins the pill of the side shown; a login disables its button.
  v.setGoogleBusy(true);
  EXPECT_TRUE(v.googleLogin().busy());
  EXPECT_TRUE(v.googleSignup().busy());
  EXPECT_TRUE(v.signupButton().loading());
  EXPECT_FALSE(v.loginButton().loading());
  EXPECT_TRUE(v.loginButton().isEnabled());
  v.setGoogleBusy(false);
  EXPECT_FALSE(v.signupButton().loading());
  EXPECT_FALSE(v.googleSignup().busy());

  // A new user made in reset mode: the login side, reset mode off, the sign-up fields empty, the user
  // chosen with its password, and the success dot.
  testing::click(v.overlay().button(false), 90, 52);
  testing::click(v.forgot(), 40, 10);
  ASSERT_TRUE(v.resetMode());
  v.nameField().setText("Dan");
  v.emailField().setText("dan@mail.cn");
  v.codeField().setText("123456");
  v.newPasswordField().setText("secret1");
  const kit::Uuid dan = kit::Uuid::random();
  v.showNewlyCreatedUser({{w.ann, "Ann"}, {dan, "Dan"}}, dan, std::string("secret1"));
  EXPECT_FALSE(v.showingSignup());
  EXPECT_FALSE(v.resetMode());
  for (stage::PillField* field : {&v.nameField(), &v.emailField(), &v.codeField(), &v.newPasswordField()}) {
    EXPECT_EQ(field->text(), "");
  }
  EXPECT_EQ(v.selectedUserID(), dan);
  EXPECT_EQ(v.userField().text(), "Dan");
  EXPECT_EQ(v.passwordField().text(), "secret1");
  EXPECT_EQ(v.toast().text(), "用户已创建，直接点「登录」");
  EXPECT_FALSE(v.toast().error());
  ASSERT_TRUE(testing::runUntil([&] { return !v.sliding(); }, 5s));

  // Progress stays until hidden; hiding cancels the pending hide of an earlier notice.
  v.showNotice("passing");
  v.showProgress("正在登录…");
  w.advance(10s);
  EXPECT_EQ(v.toast().targetAlpha(), 1);
  EXPECT_EQ(v.toast().text(), "正在登录…");
  v.hideProgress();
  EXPECT_EQ(v.toast().targetAlpha(), 0);
  v.showNotice("later");
  v.hideProgress();
  v.showProgress("again");
  w.advance(3s);
  EXPECT_EQ(v.toast().targetAlpha(), 1);

  // The login button while a login runs: spinning and deaf.
  v.setLoginBusy(true);
  EXPECT_TRUE(v.isLoginBusy());
  EXPECT_FALSE(v.loginButton().isEnabled());
  v.setLoginBusy(false);
  EXPECT_TRUE(v.loginButton().isEnabled());

  // Busy Google on the login side, as the user sees it.
  v.hideProgress();
  v.setGoogleBusy(true);
  EXPECT_TRUE(v.loginButton().loading());
  v.showProgress("正在连接服务器…（再点 Google 圆钮可取消）");
  v.passwordField().setText("");
  v.get_root()->unset_focus();
  testing::settle();
  testing::expectMatchesGolden(v, "login-stage-google-busy");
  v.setGoogleBusy(false);
  EXPECT_FALSE(v.loginButton().loading());

  // Before hiding: the passwords go, the rest stays.
  v.newPasswordField().setText("secret2");
  v.emailField().setText("kept@mail.cn");
  v.clearSensitiveInputBeforeHiding();
  EXPECT_EQ(v.passwordField().text(), "");
  EXPECT_EQ(v.newPasswordField().text(), "");
  EXPECT_EQ(v.emailField().text(), "kept@mail.cn");
  EXPECT_EQ(v.userField().text(), "Dan");

  // Taken out of its window the marks stay; put into one they go.
  v.userField().setInvalid(true);
  v.codeField().setInvalid(true);
  w.window.unset_child();
  testing::settle();
  EXPECT_TRUE(v.userField().invalid());
  Gtk::Window other;
  other.set_child(v);
  EXPECT_FALSE(v.userField().invalid());
  EXPECT_FALSE(v.codeField().invalid());
  other.unset_child();
}

}  // namespace
}  // namespace orv::ui

namespace orv::ui {
namespace {

// The small controls on their own, in a window of their own.
struct LoginControlsWindow : testing::GtkReady {
  Gtk::Window window;
  stage::FlippedPanel panel;
  stage::PillButton pill{"登录", true};
  stage::DarkPillButton dark{"注册"};
  stage::SocialButton google{stage::SocialButton::Kind::google};
  stage::AccentCheckbox box{"记住我"};
  stage::ToastView toast;

  LoginControlsWindow() {
    panel.set_size_request(500, 300);
    stage::place(panel, pill, {0, 0, 148, 72});
    stage::place(panel, dark, {160, 0, 180, 104});
    stage::place(panel, google, {360, 0, 40, 40});
    stage::place(panel, box, {0, 120, 120, 20});
    stage::place(panel, toast, {0, 200, 60, 40});
    window.set_child(panel);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && pill.get_width() == 148; }));
    testing::settle();
  }
  ~LoginControlsWindow() { window.unset_child(); }
};

TEST(LoginStageControlsGuiTest, ButtonsPressClickAndCancelAsTheStageExpects) {
  LoginControlsWindow w;
  // The loading pill: an 18 × 18 spinner in the middle, turning.
  w.pill.setLoading(true);
  testing::settle();
  // (Its bounds turn with it: the centre is what stays.)
  graphene_rect_t spinner;
  ASSERT_TRUE(gtk_widget_compute_bounds(GTK_WIDGET(w.pill.spinner().gobj()), w.pill.gobj(), &spinner));
  EXPECT_NEAR(spinner.origin.x + spinner.size.width / 2, 74, 0.5);
  EXPECT_NEAR(spinner.origin.y + spinner.size.height / 2, 36, 0.5);
  EXPECT_EQ(w.pill.spinner().get_width(), 18);
  EXPECT_TRUE(w.pill.spinner().get_spinning());
  w.pill.setLoading(false);
  EXPECT_FALSE(w.pill.spinner().get_visible());
  // A release outside the pill sends nothing and leaves it raised.
  int pillClicks = 0;
  w.pill.onClick = [&] { ++pillClicks; };
  testing::click(w.pill, 74, 36);
  testing::click(w.pill, 74, 36, false);
  EXPECT_TRUE(w.pill.pressed());
  for (auto* gesture : testing::controllersOf(w.pill, GTK_TYPE_GESTURE_CLICK))
    g_signal_emit_by_name(gesture, "released", 1, 4.0, 36.0);
  EXPECT_EQ(pillClicks, 1);
  EXPECT_FALSE(w.pill.pressed());
  w.pill.setEnabled(false);
  testing::click(w.pill, 74, 36);
  EXPECT_EQ(pillClicks, 1);

  // The dark pill clicks on a release anywhere in its bounds, its margin included.
  int darkClicks = 0;
  w.dark.onClick = [&] { ++darkClicks; };
  testing::click(w.dark, 90, 52, false);
  for (auto* gesture : testing::controllersOf(w.dark, GTK_TYPE_GESTURE_CLICK))
    g_signal_emit_by_name(gesture, "released", 1, 10.0, 10.0);
  EXPECT_EQ(darkClicks, 1);
  testing::click(w.dark, 90, 52, false);
  for (auto* gesture : testing::controllersOf(w.dark, GTK_TYPE_GESTURE_CLICK))
    g_signal_emit_by_name(gesture, "released", 1, 190.0, 52.0);
  EXPECT_EQ(darkClicks, 1);
  EXPECT_FALSE(w.dark.pressed());

  // A busy Google button cancels on the press and never clicks.
  int clicks = 0, cancels = 0;
  w.google.onClick = [&] { ++clicks; };
  w.google.onCancel = [&] { ++cancels; };
  w.google.setBusy(true);
  EXPECT_EQ(w.google.get_tooltip_text(), "点此取消");
  testing::click(w.google);
  EXPECT_EQ(cancels, 1);
  EXPECT_EQ(clicks, 0);
  EXPECT_FALSE(w.google.pressed());
  w.google.setBusy(false);
  EXPECT_FALSE(w.google.get_has_tooltip());
  testing::click(w.google);
  EXPECT_EQ(clicks, 1);
  // Disabled: faded and deaf.
  w.google.setEnabled(false);
  EXPECT_NEAR(w.google.get_opacity(), 0.45, 0.005);
  testing::click(w.google);
  EXPECT_EQ(clicks, 1);

  // A mixed checkbox draws as off and turns on at the next press.
  w.box.setState(stage::AccentCheckbox::State::mixed);
  testing::click(w.box);
  EXPECT_TRUE(w.box.isOn());
  testing::click(w.box);
  EXPECT_EQ(w.box.state(), stage::AccentCheckbox::State::off);

  // A toast without text fits only its dot; it stays invisible until shown.
  w.toast.set("", false);
  EXPECT_EQ(w.toast.fittingWidth(), 60);
  EXPECT_EQ(w.toast.get_opacity(), 0);
  w.toast.hide();
  testing::settle();
  EXPECT_EQ(w.toast.get_opacity(), 0);
}

TEST(LoginStageControlsGuiTest, UserListWithoutItsAnchorShowsNothing) {
  LoginControlsWindow w;
  auto anchor = std::make_unique<stage::FlippedPanel>();
  stage::place(w.panel, *anchor, {0, 150, 300, 44});
  int picks = 0;
  stage::UserListOverlay list({{kit::Uuid::random(), "Ann"}}, std::nullopt, *anchor,
                              [&](std::optional<kit::Uuid>) { ++picks; });
  w.panel.remove(*anchor);
  anchor.reset();
  list.present(w.panel);
  EXPECT_EQ(list.get_parent(), nullptr);
  EXPECT_EQ(picks, 0);
}

}  // namespace
}  // namespace orv::ui
