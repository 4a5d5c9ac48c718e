#pragma once

// The contents of the three account windows: the login web window (fill the login form, clear the
// account's website data, the name with its login status as the name's tip), the configuration capture
// window (fill, fetch with its progress tip, save, generate templates) and the template verification
// window (fill, verify). The buttons do no work: each click goes to the owner's callback. The owner puts
// the account's web view into webViewHost(). Main thread only.

#include <functional>
#include <string>

#include "browser/V3BrowserChrome.h"

namespace orv::browser {

class V3AccountWebContentView : public V3BrowserWindowContentView {
 public:
  V3AccountWebContentView(const std::string& displayName, const std::string& platformURL);
  ~V3AccountWebContentView() override;

  V3BrowserToolbarIconButton& fillAccount() { return fillAccount_; }
  V3BrowserToolbarIconButton& clearData() { return clearData_; }
  V3BrowserAccountRegion& account() { return account_; }
  const std::string& displayName() const { return displayName_; }
  const std::string& loginStatusText() const { return loginStatusText_; }
  const std::string& bookmarkName() const { return bookmarkName_; }

  std::function<void()> onFillAccount;
  std::function<void()> onClearWebsiteData;

  // Shows the new name (the region keeps its width, the window its title) and renews the tip.
  void updateDisplayName(const std::string& name);
  // Any text; the runtime applies "已登录", "等待平台确认登录", "需要人机验证", "未登录".
  void applyLoginStatus(const std::string& status);
  // Asks, as a sheet, whether to clear the account's website data; its first button runs
  // onClearWebsiteData. Nothing when the view is in no window.
  void confirmClearWebsiteData();
  // The bookmark editor's save: false when onEditPlatform refuses the link (nothing changes).
  bool saveBookmark(const std::string& name, const std::string& url);

 private:
  void renewTip();
  V3BrowserToolbarIconButton fillAccount_;
  V3BrowserToolbarIconButton clearData_;
  V3BrowserAccountRegion account_;
  std::string displayName_;
  std::string loginStatusText_ = "未登录";
  std::string bookmarkName_ = "平台网址";
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class V3AccountCaptureContentView : public V3BrowserWindowContentView {
 public:
  V3AccountCaptureContentView(const std::string& displayName, const std::string& platformURL);
  ~V3AccountCaptureContentView() override;

  V3BrowserToolbarIconButton& fillAccount() { return fillAccount_; }
  V3BrowserToolbarIconButton& acquire() { return acquire_; }
  V3BrowserToolbarIconButton& saveAccount() { return saveAccount_; }
  V3BrowserToolbarIconButton& templateButton() { return template_; }
  const std::string& acquireProgressTip() const { return acquireProgressTip_; }
  const std::string& bookmarkName() const { return bookmarkName_; }
  // The name shown at the left of the bar ("未命名账号" for an empty display name).
  std::string shownName() const { return account_.displayName(); }

  std::function<void()> onFillAccount;
  std::function<void()> onAcquire;
  std::function<void()> onSaveAccount;
  std::function<void()> onGenerateTemplate;

  // "获取配置" for a total of 0; else "获取中 " (or "已获取 " once finished) and completed/total.
  void applyAcquireProgress(int completed, int total, bool finished);
  // True shows "等待开盘后继续获取配置" as the fetch tip; false the progress tip again.
  void showWaitingForOpen(bool waiting);
  void setAcquireEnabled(bool enabled) { acquire_.setEnabled(enabled); }
  void setSaveEnabled(bool enabled) { saveAccount_.setEnabled(enabled); }
  bool saveBookmark(const std::string& name, const std::string& url);

 private:
  V3BrowserToolbarIconButton fillAccount_;
  V3BrowserToolbarIconButton acquire_;
  V3BrowserToolbarIconButton saveAccount_;
  V3BrowserToolbarIconButton template_;
  V3BrowserAccountRegion account_;
  std::string acquireProgressTip_ = "获取配置";
  std::string bookmarkName_ = "平台网址";
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

class V3TemplateVerificationContentView : public V3BrowserWindowContentView {
 public:
  V3TemplateVerificationContentView(const std::string& displayName, const std::string& platformURL);
  ~V3TemplateVerificationContentView() override;

  V3BrowserToolbarIconButton& fillAccount() { return fillAccount_; }
  V3BrowserToolbarIconButton& verify() { return verify_; }
  std::string shownName() const { return account_.displayName(); }

  std::function<void()> onFillAccount;
  std::function<void()> onVerify;

 private:
  V3BrowserToolbarIconButton fillAccount_;
  V3BrowserToolbarIconButton verify_;
  V3BrowserAccountRegion account_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

// The fetch button's progress text.
std::string acquireProgressText(int completed, int total, bool finished);

}  // namespace orv::browser
