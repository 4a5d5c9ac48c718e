#include "browser/V3AccountWindowContentViews.h"

namespace orv::browser {

namespace {

using IconAsset = V3BrowserToolbarIconButton::Asset;

const IconAsset kContractIcon{"contract", "doc.text"};

// The click of a button runs the view's callback while the view lives.
void connectAccountViewClick(V3BrowserToolbarIconButton& button, const std::shared_ptr<bool>& alive, std::function<void()> action) {
  std::weak_ptr<bool> weak = alive;
  button.onClick = [weak, action = std::move(action)] {
    if (!weak.expired()) action();
  };
}

// The bookmark editor behind the platform button's context menu, with the view's name and link.
template <class View>
void installBookmarkEditing(View& view, const std::shared_ptr<bool>& alive) {
  std::weak_ptr<bool> weak = alive;
  view.platform().onEdit = [&view, weak] {
    if (weak.expired()) return;
    view.presentBookmarkEditor(view.bookmarkName(), view.platformURL(),
                               [&view, weak](const std::string& name, const std::string& url) {
                                 if (!weak.expired()) (void)view.saveBookmark(name, url);
                               });
  };
}

}  // namespace

std::string acquireProgressText(int completed, int total, bool finished) {
  if (total == 0) return "获取配置";
  return std::string(finished ? "已获取 " : "获取中 ") + std::to_string(completed) + "/" + std::to_string(total);
}

V3AccountWebContentView::V3AccountWebContentView(const std::string& displayName, const std::string& platformURL)
    : V3BrowserWindowContentView("输入网址，或点右边「平台网址」", "前进 —— 还没有可前进的页面", true),
      fillAccount_(kContractIcon, "填写账号", false, false, 0.12),
      clearData_("trash", "清除当前账号浏览器缓存", false, false, 0.08, true),
      account_(displayName, 96, 28),
      displayName_(displayName) {
  setPlatformURL(platformURL);
  renewTip();
  connectAccountViewClick(fillAccount_, alive_, [this] {
    loginStatusText_ = "等待人工完成登录";
    renewTip();
    if (onFillAccount) onFillAccount();
  });
  connectAccountViewClick(clearData_, alive_, [this] { confirmClearWebsiteData(); });
  installBookmarkEditing(*this, alive_);
  bar().assemble(account_, navigation(), platform(), address(), {&fillAccount_, &clearData_});
}

V3AccountWebContentView::~V3AccountWebContentView() { alive_.reset(); }

void V3AccountWebContentView::renewTip() { account_.setTip(displayName_ + "：" + loginStatusText_); }

void V3AccountWebContentView::updateDisplayName(const std::string& name) {
  displayName_ = name;
  account_.updateDisplayName(name);
  renewTip();
}

void V3AccountWebContentView::applyLoginStatus(const std::string& status) {
  loginStatusText_ = status;
  renewTip();
}

void V3AccountWebContentView::confirmClearWebsiteData() {
  if (get_root() == nullptr) return;
  std::weak_ptr<bool> weak = alive_;
  presentSheet("清理当前账号的网页数据？",
               "将清除 Cookie、缓存、本地存储和机器人验证凭证，并关闭当前账号的网页会话。其他账号不受影响。", nullptr,
               {{"清理网页数据",
                 [this, weak] {
                   if (!weak.expired() && onClearWebsiteData) onClearWebsiteData();
                 }},
                {"取消", nullptr}});
}

bool V3AccountWebContentView::saveBookmark(const std::string& name, const std::string& url) {
  if (onEditPlatform && !onEditPlatform(url)) return false;
  bookmarkName_ = name;
  setPlatformURL(url);
  return true;
}

V3AccountCaptureContentView::V3AccountCaptureContentView(const std::string& displayName, const std::string& platformURL)
    : V3BrowserWindowContentView("搜索或输入网站名称", "前进", false),
      fillAccount_(kContractIcon, "填写账号"),
      acquire_(IconAsset{"download", "arrow.down.circle"}, "获取配置", false, true),
      saveAccount_(IconAsset{"diskette", "externaldrive"}, "保存账号", false, true),
      template_(IconAsset{"template", "doc.on.doc"}, "生成模版"),
      account_(displayName.empty() ? "未命名账号" : displayName, 84, 34) {
  setPlatformURL(platformURL);
  connectAccountViewClick(fillAccount_, alive_, [this] {
    if (onFillAccount) onFillAccount();
  });
  connectAccountViewClick(acquire_, alive_, [this] {
    if (onAcquire) onAcquire();
  });
  connectAccountViewClick(saveAccount_, alive_, [this] {
    if (onSaveAccount) onSaveAccount();
  });
  connectAccountViewClick(template_, alive_, [this] {
    if (onGenerateTemplate) onGenerateTemplate();
  });
  installBookmarkEditing(*this, alive_);
  bar().assemble(account_, navigation(), platform(), address(), {&fillAccount_, &acquire_, &saveAccount_, &template_});
}

V3AccountCaptureContentView::~V3AccountCaptureContentView() { alive_.reset(); }

void V3AccountCaptureContentView::applyAcquireProgress(int completed, int total, bool finished) {
  acquireProgressTip_ = acquireProgressText(completed, total, finished);
  acquire_.updateTip(acquireProgressTip_);
}

void V3AccountCaptureContentView::showWaitingForOpen(bool waiting) {
  acquire_.updateTip(waiting ? std::string("等待开盘后继续获取配置") : acquireProgressTip_);
}

bool V3AccountCaptureContentView::saveBookmark(const std::string& name, const std::string& url) {
  if (onEditPlatform && !onEditPlatform(url)) return false;
  bookmarkName_ = name;
  setPlatformURL(url);
  return true;
}

V3TemplateVerificationContentView::V3TemplateVerificationContentView(const std::string& displayName,
                                                                     const std::string& platformURL)
    : V3BrowserWindowContentView("搜索或输入网站名称", "前进", false),
      fillAccount_(kContractIcon, "填写账号"),
      verify_(IconAsset{"verified", "checkmark.seal"}, "验证接口"),
      account_(displayName, 96, 34) {
  setPlatformURL(platformURL);
  connectAccountViewClick(fillAccount_, alive_, [this] {
    if (onFillAccount) onFillAccount();
  });
  connectAccountViewClick(verify_, alive_, [this] {
    if (onVerify) onVerify();
  });
  bar().assemble(account_, navigation(), platform(), address(), {&fillAccount_, &verify_});
}

V3TemplateVerificationContentView::~V3TemplateVerificationContentView() { alive_.reset(); }

}  // namespace orv::browser
