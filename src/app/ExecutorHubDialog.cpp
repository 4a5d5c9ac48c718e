#include "app/ExecutorHubDialog.h"

#include <glib-object.h>
#include <glib.h>
#include <gtkmm/box.h>
#include <gtkmm/entry.h>
#include <gtkmm/label.h>
#include <gtkmm/window.h>

#include <boost/asio/detached.hpp>

#include <functional>
#include <utility>

#include "executor/ExecutorRoot.h"
#include "hub/HubServerDirectory.h"
#include "kit/MainThread.h"
#include "ui/SheetHost.h"
#include "ui/V3Dialog.h"
#include "ui/V3HubPairingDialog.h"

namespace orv::app::ExecutorHubDialog {

namespace {

// A window that may close while a task waits: the pointer turns null when the window goes.
class WindowWatch {
 public:
  explicit WindowWatch(Gtk::Window* window) : window_(window ? window->gobj() : nullptr) {
    if (window_) g_object_add_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  ~WindowWatch() {
    if (window_) g_object_remove_weak_pointer(G_OBJECT(window_), reinterpret_cast<gpointer*>(&window_));
  }
  WindowWatch(const WindowWatch&) = delete;
  WindowWatch& operator=(const WindowWatch&) = delete;

  Gtk::Window* get() const { return window_ ? Glib::wrap(window_) : nullptr; }

 private:
  GtkWindow* window_;
};

// Keeps a closed dialog a moment longer: destroying an application-modal dialog within a frame or two
// of its window's hiding leaves GTK laying out the freed window.
void releaseLater(std::shared_ptr<ui::V3Dialog> dialog) {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT_IDLE, 1000, [](gpointer) -> gboolean { return G_SOURCE_REMOVE; },
      new std::shared_ptr<ui::V3Dialog>(std::move(dialog)),
      [](gpointer held) { delete static_cast<std::shared_ptr<ui::V3Dialog>*>(held); });
}

// As a sheet of `parent` when it has none attached, else application-modal; the dialog keeps itself
// alive while shown.
void show(std::shared_ptr<ui::V3Dialog> dialog, Gtk::Window* parent, std::function<void(int)> completion) {
  if (parent) {
    auto& host = ui::SheetHost::of(*parent);
    if (!host.hasAttachedSheet()) {
      dialog->beginSheetModal(host, std::move(completion));
      return;
    }
  }
  dialog->presentModal([dialog, completion = std::move(completion)](int code) mutable {
    auto done = std::move(completion);
    releaseLater(std::move(dialog));
    if (done) done(code);
  });
}

void showSaveFailure(const std::string& text, Gtk::Window* parent) {
  auto dialog = ui::V3Dialog::create();
  dialog->setMessageText(text);
  show(std::move(dialog), parent, {});
}

asio::awaitable<void> saveFromForm(std::weak_ptr<executor::ExecutorRoot> weak, std::string host, std::string portText,
                                   std::shared_ptr<WindowWatch> parent) {
  auto root = weak.lock();
  if (!root) co_return;
  const auto failure = co_await save(std::move(root), std::move(host), std::move(portText));
  if (failure) showSaveFailure(*failure, parent->get());
}

asio::awaitable<void> reconnect(std::weak_ptr<executor::ExecutorRoot> weak) {
  auto root = weak.lock();
  if (!root || !root->distributor) co_return;
  auto distributor = root->distributor;
  root.reset();
  co_await distributor->connect(true);
}

asio::awaitable<void> presentPairing(std::weak_ptr<executor::ExecutorRoot> weak, std::shared_ptr<WindowWatch> parent) {
  auto root = weak.lock();
  if (!root || !root->distributor) co_return;
  auto distributor = root->distributor;
  const std::string identity = root->username + kIdentitySuffix;
  root.reset();
  const auto serverID = co_await distributor->currentServerID();
  const auto health = co_await distributor->linkHealth();
  (void)ui::V3HubPairingDialog::present(identity, distributor->connected.get(), serverID, health, kPeerName,
                                        parent->get(), [weak] {
                                          asio::co_spawn(kit::mainthread::executor(), reconnect(weak), asio::detached);
                                        });
}

std::shared_ptr<ui::V3Dialog> presentForm(const std::shared_ptr<executor::ExecutorRoot>& root, Gtk::Window* parent) {
  const auto endpoint = root->hubEndpoint();

  auto* form = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, kFormSpacing);
  form->set_halign(Gtk::Align::START);
  form->set_size_request(kFormWidth, kFormHeight);
  auto* hostLabel = Gtk::make_managed<Gtk::Label>(kHostLabel);
  hostLabel->set_halign(Gtk::Align::START);
  auto* hostField = Gtk::make_managed<Gtk::Entry>();
  hostField->set_text(endpoint.host);
  hostField->set_size_request(kFormWidth, -1);
  hostField->set_halign(Gtk::Align::START);
  auto* portLabel = Gtk::make_managed<Gtk::Label>(kPortLabel);
  portLabel->set_halign(Gtk::Align::START);
  auto* portField = Gtk::make_managed<Gtk::Entry>();
  portField->set_text(std::to_string(endpoint.port));
  portField->set_size_request(kFormWidth, -1);
  portField->set_halign(Gtk::Align::START);
  form->append(*hostLabel);
  form->append(*hostField);
  form->append(*portLabel);
  form->append(*portField);

  auto dialog = ui::V3Dialog::create();
  dialog->setMessageText(kHeading);
  dialog->setInformativeText(kDetail);
  dialog->setAccessoryView(form);
  dialog->addButton(kSaveTitle);
  dialog->addButton(kCancelTitle);

  auto watch = std::make_shared<WindowWatch>(parent);
  std::weak_ptr<ui::V3Dialog> weakDialog = dialog;
  std::weak_ptr<executor::ExecutorRoot> weakRoot = root;
  show(dialog, parent, [weakDialog, weakRoot, hostField, portField, watch](int code) {
    if (code != 1000) return;
    // The fields live as long as the dialog, which is alive while its completion runs.
    if (!weakDialog.lock()) return;
    asio::co_spawn(kit::mainthread::executor(),
                   saveFromForm(weakRoot, hostField->get_text(), portField->get_text(), watch), asio::detached);
  });
  return dialog;
}

}  // namespace

bool usesPairing(const std::optional<hub::HubServerDirectory>& directory) {
  return directory && !directory->servers.empty();
}

std::uint16_t portOf(std::string_view text) {
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return 0;
  std::uint32_t value = 0;
  for (const char c : text) {
    if (c < '0' || c > '9') return 0;
    value = value * 10 + static_cast<std::uint32_t>(c - '0');
    if (value > 65'535) return 0;
  }
  return static_cast<std::uint16_t>(value);
}

asio::awaitable<std::optional<std::string>> save(std::shared_ptr<executor::ExecutorRoot> root, std::string host,
                                                 std::string portText) {
  try {
    co_await root->saveEndpoint(std::move(host), portOf(portText));
  } catch (...) {
    co_return std::string(kSaveFailedText);
  }
  co_return std::nullopt;
}

std::shared_ptr<ui::V3Dialog> present(std::shared_ptr<executor::ExecutorRoot> root, Gtk::Window* parent) {
  if (!root) return nullptr;
  if (usesPairing(hub::HubServerDirectory::shared())) {
    asio::co_spawn(kit::mainthread::executor(), presentPairing(root, std::make_shared<WindowWatch>(parent)),
                   asio::detached);
    return nullptr;
  }
  return presentForm(root, parent);
}

}  // namespace orv::app::ExecutorHubDialog
