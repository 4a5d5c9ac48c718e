#include "executor/V3SleepActivity.h"

#include <gio/gio.h>
#include <gio/gunixfdlist.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <utility>

#include "kit/AtomicFile.h"
#include "kit/DiagnosticLog.h"
#include "kit/FileError.h"
#include "kit/Files.h"
#include "kit/GioCall.h"
#include "kit/Json.h"
#include "strategy/V3EditableSettingsError.h"

namespace orv::executor {

namespace json = kit::json;
using strategy::V3EditableSettingsError;

namespace {

constexpr std::size_t kSleepPreferenceMaxBytes = 64 * 1024;

std::string sleepGError(GError* error) {
  std::string text = error != nullptr && error->message != nullptr ? error->message : "unknown error";
  if (error != nullptr) g_error_free(error);
  return text;
}

}  // namespace

std::optional<V3SleepPreference> decodeSleepPreference(std::string_view bytes) noexcept {
  try {
    const json::Value root = json::parse(bytes);
    if (!root.isObject()) return std::nullopt;
    const json::Value* schema = root.find("schema");
    const json::Value* user = root.find("userID");
    const json::Value* enabled = root.find("isEnabled");
    if (schema == nullptr || user == nullptr || enabled == nullptr) return std::nullopt;
    if (!schema->isString() || !user->isString() || !enabled->isBool()) return std::nullopt;
    const auto uuid = kit::Uuid::parse(user->asString());
    if (!uuid) return std::nullopt;
    return V3SleepPreference{schema->asString(), *uuid, enabled->asBool()};
  } catch (...) {
    return std::nullopt;
  }
}

std::string encodeSleepPreference(const kit::Uuid& userID, bool isEnabled) {
  json::Value document = json::Value::object();
  document.set("isEnabled", isEnabled);
  document.set("schema", std::string(kSleepPreventionSchema));
  document.set("userID", userID.upperString());
  return json::write(document, json::WriteOptions{.indent = false, .sortKeys = true});
}

V3SleepActivity::~V3SleepActivity() {
  if (fd_ >= 0) ::close(fd_);
}

asio::awaitable<int> takeLogin1SleepLock() {
  auto got = co_await kit::mainthread::gioCall([](GAsyncReadyCallback callback, gpointer data) {
    g_bus_get(G_BUS_TYPE_SYSTEM, nullptr, callback, data);
  });
  GError* error = nullptr;
  GDBusConnection* bus = g_bus_get_finish(got.get(), &error);
  if (bus == nullptr) throw std::runtime_error("system bus: " + sleepGError(error));
  struct BusRef {
    GDBusConnection* bus;
    ~BusRef() { g_object_unref(bus); }
  } busRef{bus};
  auto answered = co_await kit::mainthread::gioCall([bus](GAsyncReadyCallback callback, gpointer data) {
    g_dbus_connection_call_with_unix_fd_list(
        bus, "org.freedesktop.login1", "/org/freedesktop/login1", "org.freedesktop.login1.Manager", "Inhibit",
        g_variant_new("(ssss)", "sleep", "Orvane28", "Orvane28 V3 running tasks", "block"), G_VARIANT_TYPE("(h)"),
        G_DBUS_CALL_FLAGS_NONE, 25000, nullptr, nullptr, callback, data);
  });
  GUnixFDList* fds = nullptr;
  GVariant* reply = g_dbus_connection_call_with_unix_fd_list_finish(bus, &fds, answered.get(), &error);
  if (reply == nullptr) throw std::runtime_error("Inhibit: " + sleepGError(error));
  gint32 index = -1;
  g_variant_get(reply, "(h)", &index);
  g_variant_unref(reply);
  int fd = -1;
  if (fds != nullptr) {
    fd = g_unix_fd_list_get(fds, index, &error);
    g_object_unref(fds);
  }
  if (fd < 0) throw std::runtime_error("Inhibit: no descriptor in the answer");
  co_return fd;
}

std::shared_ptr<V3SleepPreventionRuntime> V3SleepPreventionRuntime::make(asio::any_io_executor executor,
                                                                         std::filesystem::path root,
                                                                         V3SleepLockTaker takeLock,
                                                                         kit::FileSystem& fs) {
  return std::make_shared<V3SleepPreventionRuntime>(std::move(executor), std::move(root), std::move(takeLock), fs);
}

V3SleepPreventionRuntime::V3SleepPreventionRuntime(asio::any_io_executor executor, std::filesystem::path root,
                                                   V3SleepLockTaker takeLock, kit::FileSystem& fs)
    : Actor(std::move(executor)), root_(std::move(root)), takeLock_(std::move(takeLock)), fs_(fs) {}

std::filesystem::path V3SleepPreventionRuntime::url(const kit::Uuid& userID) const {
  return root_ / userID.upperString() / "Settings" / "sleep-prevention.json";
}

asio::awaitable<void> V3SleepPreventionRuntime::activate(kit::Uuid userID) { return onStrand(doActivate(userID)); }
asio::awaitable<void> V3SleepPreventionRuntime::stop() { return onStrand(doStop()); }
asio::awaitable<bool> V3SleepPreventionRuntime::isPreventingSleep() { return onStrand(doIsPreventingSleep()); }

V3SleepSettingsConnection V3SleepPreventionRuntime::connection(kit::Uuid userID) {
  auto self = shared_from_this();
  V3SleepSettingsConnection port;
  port.isConnected = true;
  port.snapshot = [self, userID]() { return self->onStrand(self->doSnapshot(userID)); };
  port.setEnabled = [self, userID](bool enabled) { return self->onStrand(self->doSetEnabled(enabled, userID)); };
  return port;
}

bool V3SleepPreventionRuntime::load(const kit::Uuid& userID) {
  const auto path = url(userID);
  kit::FileStatus status;
  const int found = fs_.stat(path, status, false);
  if (found == -ENOENT || found == -ENOTDIR) return false;
  std::optional<V3SleepPreference> preference;
  try {
    preference = decodeSleepPreference(kit::readFile(path, kSleepPreferenceMaxBytes, fs_));
  } catch (const std::exception&) {
    preference.reset();
  }
  if (!preference || preference->schema != kSleepPreventionSchema || preference->userID != userID) {
    throw V3EditableSettingsError(V3EditableSettingsError::Kind::corrupt);
  }
  return preference->isEnabled;
}

void V3SleepPreventionRuntime::drop() {
  ++generation_;
  activity_.reset();
}

asio::awaitable<void> V3SleepPreventionRuntime::hold() {
  if (activity_ || takingFor_ == generation_) co_return;
  const std::uint64_t generation = generation_;
  takingFor_ = generation;
  std::unique_ptr<V3SleepActivity> taken;
  try {
    taken = std::make_unique<V3SleepActivity>(co_await takeLock_());
  } catch (const std::exception& e) {
    kit::writeLog(kit::DiagnosticSeverity::warning, "sleep-prevention",
                  std::string("system sleep lock not taken: ") + e.what());
  }
  if (takingFor_ == generation) takingFor_.reset();
  // A stop, a switch turned off or another user while the lock was asked for: `taken` ends it here.
  if (taken && generation == generation_ && !activity_) activity_ = std::move(taken);
}

asio::awaitable<void> V3SleepPreventionRuntime::doActivate(kit::Uuid userID) {
  drop();
  activeUserID_ = userID;
  bool on = false;
  try {
    on = load(userID);
  } catch (const std::exception&) {
    on = false;
  }
  if (on) co_await hold();
}

asio::awaitable<void> V3SleepPreventionRuntime::doStop() {
  drop();
  activeUserID_.reset();
  co_return;
}

asio::awaitable<bool> V3SleepPreventionRuntime::doIsPreventingSleep() { co_return activity_ != nullptr; }

asio::awaitable<V3SleepSettingsSnapshot> V3SleepPreventionRuntime::doSnapshot(kit::Uuid userID) {
  if (activeUserID_ != userID) throw V3EditableSettingsError(V3EditableSettingsError::Kind::unavailable);
  const bool enabled = load(userID);
  co_return V3SleepSettingsSnapshot{enabled, activity_ != nullptr};
}

asio::awaitable<void> V3SleepPreventionRuntime::doSetEnabled(bool enabled, kit::Uuid userID) {
  if (activeUserID_ != userID) throw V3EditableSettingsError(V3EditableSettingsError::Kind::unavailable);
  (void)load(userID);  // a damaged file throws here and is never written over
  const auto path = url(userID);
  kit::ensureDirectoryBelow(root_, std::filesystem::path(userID.upperString()) / "Settings", fs_);
  kit::AtomicFile::write(path, encodeSleepPreference(userID, enabled), fs_);
  if (const int changed = fs_.chmod(path, 0600); changed < 0) throw kit::FileError::fromSystem(-changed, path, "chmod");
  if (enabled) {
    co_await hold();
  } else {
    drop();
  }
}

}  // namespace orv::executor
