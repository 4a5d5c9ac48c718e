#pragma once

// The account browser windows: one login web window per account, at most one configuration capture
// window and at most one template verification window. A close by the user only hides a window (the
// account's page and web session go on behind it, and the next present call shows it again); only the
// destroy calls end one. Windows come on screen only when presentsWindows is true; otherwise they are
// made and kept but never shown. Main thread only.

#include <functional>
#include <map>
#include <memory>
#include <string>

#include "browser/V3AccountWindowContentViews.h"
#include "kit/Uuid.h"

namespace orv::browser {

class V3AccountBrowserWindows {
 public:
  explicit V3AccountBrowserWindows(bool presentsWindows = true);
  ~V3AccountBrowserWindows();
  V3AccountBrowserWindows(const V3AccountBrowserWindows&) = delete;
  V3AccountBrowserWindows& operator=(const V3AccountBrowserWindows&) = delete;

  bool presentsWindows() const { return presentsWindows_; }

  // The account's login web window, made on the first call (titled "<name> · 登录网页"); a later call
  // shows the same window and ignores its name and link.
  Gtk::Window& presentAccountWeb(const kit::Uuid& accountID, const std::string& displayName,
                                 const std::string& platformURL);
  // The capture ("账号配置信息") and verification ("账号真实登录验证") windows, made when absent; an
  // owner that needs one for another account destroys the old one first.
  Gtk::Window& presentCapture(const std::string& displayName, const std::string& platformURL);
  Gtk::Window& presentTemplateVerification(const std::string& displayName, const std::string& platformURL);

  // Close the window at once without asking windowShouldClose (no callback) and forget it with its
  // content. Nothing for a window that does not exist.
  void destroyAccountWeb(const kit::Uuid& accountID);
  void destroyCapture();
  void destroyTemplateVerification();

  // A close request of one of the windows: tells onAccountWebClosed of a login web window, hides the
  // window and answers false (it stays, with its content and page).
  bool windowShouldClose(Gtk::Window& window);
  // Runs the user's close on the account's login web window, when there is one.
  void closeAccountWebForValidation(const kit::Uuid& accountID);

  std::function<void(const kit::Uuid&)> onAccountWebClosed;

  const std::map<kit::Uuid, V3AccountWebContentView*>& webContents() const { return webContents_; }
  V3AccountCaptureContentView* captureContent() const { return captureContent_.get(); }
  V3TemplateVerificationContentView* verificationContent() const { return verificationContent_.get(); }
  // The window of an account, or none (tests and the owner's sheets).
  Gtk::Window* accountWebWindow(const kit::Uuid& accountID) const;
  Gtk::Window* captureWindow() const;
  Gtk::Window* verificationWindow() const;

 private:
  struct Held {
    Gtk::Window* window = nullptr;
    sigc::connection closeRequest;
  };
  void show(Gtk::Window& window);
  Held hold(Gtk::Widget& content, const std::string& title, int width, int height, int minWidth, int minHeight,
            bool transparent);
  // Ends what the content shows over other windows, then closes and forgets the window.
  static void release(Held& held, V3BrowserWindowContentView* content);

  bool presentsWindows_;
  std::map<kit::Uuid, Held> webWindows_;
  std::map<kit::Uuid, V3AccountWebContentView*> webContents_;
  std::map<kit::Uuid, std::unique_ptr<V3AccountWebContentView>> ownedWebContents_;
  Held captureWindow_;
  std::unique_ptr<V3AccountCaptureContentView> captureContent_;
  Held verificationWindow_;
  std::unique_ptr<V3TemplateVerificationContentView> verificationContent_;
};

}  // namespace orv::browser
