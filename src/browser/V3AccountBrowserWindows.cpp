#include "browser/V3AccountBrowserWindows.h"

namespace orv::browser {

V3AccountBrowserWindows::V3AccountBrowserWindows(bool presentsWindows) : presentsWindows_(presentsWindows) {}

V3AccountBrowserWindows::~V3AccountBrowserWindows() {
  for (auto& [id, held] : webWindows_) release(held, webContents_[id]);
  release(captureWindow_, captureContent_.get());
  release(verificationWindow_, verificationContent_.get());
}

V3AccountBrowserWindows::Held V3AccountBrowserWindows::hold(Gtk::Widget& content, const std::string& title, int width,
                                                            int height, int minWidth, int minHeight, bool transparent) {
  Held held;
  held.window = makeBrowserWindow(title, width, height, minWidth, minHeight, content, transparent);
  Gtk::Window* window = held.window;
  // Answering true keeps GTK from closing: windowShouldClose hides the window instead.
  held.closeRequest = window->signal_close_request().connect([this, window] { return !windowShouldClose(*window); },
                                                             false);
  return held;
}

void V3AccountBrowserWindows::release(Held& held, V3BrowserWindowContentView* content) {
  if (held.window == nullptr) return;
  held.closeRequest.disconnect();
  if (content != nullptr) {
    // A popover left open on a destroyed window keeps pointing at its surface.
    content->platform().dismissMenu();
    content->endSheet();
  }
  held.window->set_visible(false);
  held.window->unset_child();
  delete held.window;  // destroys the GTK window
  held.window = nullptr;
}

void V3AccountBrowserWindows::show(Gtk::Window& window) {
  // GTK offers no way to order a window above another or to activate the program over another
  // program: present() raises it as far as the compositor allows.
  if (presentsWindows_) window.present();
}

Gtk::Window& V3AccountBrowserWindows::presentAccountWeb(const kit::Uuid& accountID, const std::string& displayName,
                                                        const std::string& platformURL) {
  if (auto found = webWindows_.find(accountID); found != webWindows_.end()) {
    show(*found->second.window);
    return *found->second.window;
  }
  auto content = std::make_unique<V3AccountWebContentView>(displayName, platformURL);
  Held held = hold(*content, displayName + " · 登录网页", 1250, 795, 720, 520, false);
  webContents_[accountID] = content.get();
  ownedWebContents_[accountID] = std::move(content);
  webWindows_[accountID] = held;
  show(*held.window);
  return *held.window;
}

Gtk::Window& V3AccountBrowserWindows::presentCapture(const std::string& displayName, const std::string& platformURL) {
  if (captureWindow_.window != nullptr && captureContent_) {
    show(*captureWindow_.window);
    return *captureWindow_.window;
  }
  destroyCapture();
  captureContent_ = std::make_unique<V3AccountCaptureContentView>(displayName, platformURL);
  captureWindow_ = hold(*captureContent_, "账号配置信息", 1512, 982, 1199, 760, true);
  show(*captureWindow_.window);
  return *captureWindow_.window;
}

Gtk::Window& V3AccountBrowserWindows::presentTemplateVerification(const std::string& displayName,
                                                                  const std::string& platformURL) {
  if (verificationWindow_.window != nullptr && verificationContent_) {
    show(*verificationWindow_.window);
    return *verificationWindow_.window;
  }
  destroyTemplateVerification();
  verificationContent_ = std::make_unique<V3TemplateVerificationContentView>(displayName, platformURL);
  verificationWindow_ = hold(*verificationContent_, "账号真实登录验证", 1199, 820, 960, 640, true);
  show(*verificationWindow_.window);
  return *verificationWindow_.window;
}

void V3AccountBrowserWindows::destroyAccountWeb(const kit::Uuid& accountID) {
  if (auto found = webWindows_.find(accountID); found != webWindows_.end()) release(found->second, webContents_[accountID]);
  webWindows_.erase(accountID);
  webContents_.erase(accountID);
  ownedWebContents_.erase(accountID);
}

void V3AccountBrowserWindows::destroyCapture() {
  release(captureWindow_, captureContent_.get());
  captureWindow_ = Held{};
  captureContent_.reset();
}

void V3AccountBrowserWindows::destroyTemplateVerification() {
  release(verificationWindow_, verificationContent_.get());
  verificationWindow_ = Held{};
  verificationContent_.reset();
}

bool V3AccountBrowserWindows::windowShouldClose(Gtk::Window& window) {
  for (const auto& [id, held] : webWindows_) {
    if (held.window == &window) {
      kit::Uuid account = id;  // the callback may change the maps
      if (onAccountWebClosed) onAccountWebClosed(account);
      break;
    }
  }
  // The callback may have destroyed the window: hide it only while it is still one of ours.
  bool held = captureWindow_.window == &window || verificationWindow_.window == &window;
  for (const auto& [id, entry] : webWindows_) held = held || entry.window == &window;
  if (held) window.set_visible(false);
  return false;
}

void V3AccountBrowserWindows::closeAccountWebForValidation(const kit::Uuid& accountID) {
  if (auto found = webWindows_.find(accountID); found != webWindows_.end()) (void)windowShouldClose(*found->second.window);
}

Gtk::Window* V3AccountBrowserWindows::accountWebWindow(const kit::Uuid& accountID) const {
  auto found = webWindows_.find(accountID);
  return found == webWindows_.end() ? nullptr : found->second.window;
}

Gtk::Window* V3AccountBrowserWindows::captureWindow() const { return captureWindow_.window; }

Gtk::Window* V3AccountBrowserWindows::verificationWindow() const { return verificationWindow_.window; }

}  // namespace orv::browser
