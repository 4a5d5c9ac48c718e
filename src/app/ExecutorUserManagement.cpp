// Changing the local user's password and deleting the local user from the main window; both end the
// signed-in period and return to the login window.
#include <gtkmm/box.h>
#include <gtkmm/entry.h>

#include "app/ExecutorDelegate.h"
#include "app/ExecutorDelegateState.h"
#include "config/V3LocalConfigurationError.h"
#include "scheduler/SchedulerModel.h"
#include "ui/V3HomepageDisplayModel.h"

namespace orv::app {

namespace {

// The three masked fields of the password change, 300 wide, 8 apart. The widgets are managed: the
// dialog's card owns them once the box is its accessory.
struct PasswordFields {
  Gtk::Box* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 8);
  Gtk::Entry* current = Gtk::make_managed<Gtk::Entry>();
  Gtk::Entry* replacement = Gtk::make_managed<Gtk::Entry>();
  Gtk::Entry* repeated = Gtk::make_managed<Gtk::Entry>();
  PasswordFields() {
    box->set_size_request(300, 100);
    for (auto [entry, placeholder] : {std::pair{current, "当前密码"}, std::pair{replacement, "新密码"},
                                      std::pair{repeated, "再次输入新密码"}}) {
      entry->set_visibility(false);
      entry->set_placeholder_text(placeholder);
      entry->set_size_request(300, -1);
      entry->set_halign(Gtk::Align::START);
      box->append(*entry);
    }
  }
};

asio::awaitable<void> manageBody(std::weak_ptr<ExecutorDelegate> weak, bool deleteUser, kit::Uuid userID,
                                 std::string current, std::string replacement, std::string repeated) {
  std::shared_ptr<executor::ExecutorRoot> root;
  {
    auto self = weak.lock();
    if (!self) co_return;
    root = self->root();
  }
  std::exception_ptr failure;
  try {
    if (deleteUser) {
      co_await root->stop();
      co_await root->users().deleteLocalUser(userID);
    } else {
      co_await root->users().authenticate(userID, current);
      if (replacement.empty() || replacement != repeated) {
        throw config::V3LocalConfigurationException(config::V3LocalConfigurationError::invalidValue);
      }
      co_await root->changeUserPassword(current, replacement);
    }
  } catch (...) {
    failure = std::current_exception();
  }
  if (weak.expired()) co_return;
  if (!failure) {
    co_await delegate_detail::endSession(weak, /*sleepFirst=*/false);
    co_return;
  }
  auto dialog = delegate_detail::makeDialog("操作未完成", ui::V3HomepageDisplayModel::errorDescription(failure));
  co_await delegate_detail::askDialog(dialog, nullptr);
  if (weak.expired()) co_return;
  // A root stopped before the failure has no session left to return to.
  if (!root->scheduler()->userID.get()) co_await delegate_detail::endSession(weak, /*sleepFirst=*/false);
}

}  // namespace

void ExecutorDelegate::manageUser(bool deleteUser) {
  auto& s = *state_;
  if (!s.window) return;
  const auto user = s.root->scheduler()->userID.get();
  if (!s.root->startup().isReady() || !user) {
    delegate_detail::presentDialog(delegate_detail::makeDialog("正在准备，请稍候再试", "", {"知道了"}), s.window.get());
    return;
  }
  const kit::Uuid userID = user->rawValue();
  std::shared_ptr<PasswordFields> fields;
  std::shared_ptr<ui::V3Dialog> dialog;
  if (deleteUser) {
    dialog = delegate_detail::makeDialog("删除本机用户", "删除本机用户和所属账号配置，不删除中转站上的用户。", {"删除", "取消"});
  } else {
    fields = std::make_shared<PasswordFields>();
    dialog = delegate_detail::makeDialog(
        "修改用户密码", "同步更新本机与中转站密码。完成后需重新登录，策略机绑定此用户的密码也需要更新。", {"保存", "取消"});
    dialog->setAccessoryView(fields->box);
  }
  std::weak_ptr<ExecutorDelegate> weak = weak_from_this();
  dialog->beginSheetModal(ui::SheetHost::of(*s.window), [weak, deleteUser, userID, fields](int answer) {
    if (answer != 1000) return;
    auto self = weak.lock();
    if (!self) return;
    std::string current, replacement, repeated;
    if (fields) {
      current = fields->current->get_text();
      replacement = fields->replacement->get_text();
      repeated = fields->repeated->get_text();
    }
    delegate_detail::startTask(self->state(),
                               manageBody(weak, deleteUser, userID, std::move(current), std::move(replacement),
                                          std::move(repeated)),
                               "delegate.manageUser");
  });
}

}  // namespace orv::app
