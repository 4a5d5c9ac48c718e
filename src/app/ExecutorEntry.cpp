#include "app/ExecutorEntry.h"

#include <glib.h>
#include <glibmm/miscutils.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "executor/ExecutorRoot.h"
#include "executor/ExecutorUserAccess.h"
#include "kit/Error.h"
#include "kit/MainThread.h"
#include "kit/Uuid.h"

namespace orv::app {

namespace {

// All of `text` to `fd`, in one write unless the descriptor takes less.
void writeAll(int fd, std::string_view text) {
  while (!text.empty()) {
    const auto written = ::write(fd, text.data(), text.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return;
    }
    text.remove_prefix(static_cast<std::size_t>(written));
  }
}

// Removes the folder and everything in it; symbolic links inside are removed, not followed. A
// failure is ignored.
void removeFolder(const std::filesystem::path& folder) {
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

asio::awaitable<void> installRuntime(std::shared_ptr<executor::ExecutorRoot> root) {
  co_await root->installV3Runtime();
}

// The pass itself, step after step; any failure is thrown.
asio::awaitable<void> validationSteps(StartupValidation validation, std::filesystem::path folder) {
  auto root = validation.makeRoot(folder);
  if (!root) throw std::runtime_error("no executor root was built");
  const std::string password = kit::Uuid::random().upperString();
  const auto user = co_await root->users().registerUser(kValidationUserName, password);
  co_await root->login(user.userID.rawValue(), password, true);
  co_await (validation.install ? validation.install(root) : installRuntime(root));
  if (!root->v3Center) throw std::logic_error("the distribution runtime was installed without its distribution center");
  co_await root->clock().sleepFor(validation.settle);
  co_await root->stop();
}

struct ValidationRun {
  GMainLoop* loop = nullptr;
  bool finished = false;
  std::optional<std::string> failure;

  void finish(std::optional<std::string> failureText) {
    if (finished) return;
    finished = true;
    failure = std::move(failureText);
    g_main_loop_quit(loop);
  }
};

}  // namespace

EntryArguments readEntryArguments(std::span<const std::string> arguments, const std::filesystem::path& workingFolder) {
  EntryArguments entry;
  bool dataRootSeen = false;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& argument = arguments[i];
    if (argument == kValidateStartupOption) entry.validateStartup = true;
    if (argument == kUICheckOption) entry.offline = true;
    if (argument == kPreviewSchedulerFourPlaysOption) entry.previewSchedulerFourPlays = true;
    if (argument == kDataRootOption && !dataRootSeen) {
      dataRootSeen = true;
      if (i + 1 < arguments.size()) {
        const std::filesystem::path given(arguments[i + 1]);
        entry.support = given.is_absolute() ? given : workingFolder / given;
      }
    }
  }
  return entry;
}

std::filesystem::path dataFolder(const EntryArguments& arguments, const kit::Environment& environment) {
  const auto support = arguments.support ? *arguments.support : kit::dataRoot({}, environment);
  return support / executor::ExecutorRoot::kDataRootName;
}

std::string validationTimeoutText(std::chrono::milliseconds limit) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(limit).count();
  if (seconds >= 1 && limit.count() % 1000 == 0) return "启动自检超时：" + std::to_string(seconds) + " 秒内未完成";
  return "启动自检超时：" + std::to_string(limit.count()) + " 毫秒内未完成";
}

int runStartupValidation(StartupValidation validation) {
  const std::filesystem::path temporary =
      validation.temporaryFolder ? *validation.temporaryFolder : std::filesystem::path(Glib::get_tmp_dir());
  const auto folder = temporary / (std::string(kValidationFolderPrefix) + kit::Uuid::random().upperString());

  ValidationRun run;
  run.loop = g_main_loop_new(nullptr, FALSE);
  const auto limit = validation.timeLimit;

  // The deadline is a GLib timeout on the monotonic clock, apart from whatever the steps wait on.
  struct Deadline {
    ValidationRun* run;
    std::chrono::milliseconds limit;
    bool fired = false;
  } deadline{&run, limit};
  const guint timer = g_timeout_add_full(
      G_PRIORITY_HIGH, static_cast<guint>(limit.count()),
      [](gpointer data) -> gboolean {
        auto* d = static_cast<Deadline*>(data);
        d->fired = true;
        d->run->finish(validationTimeoutText(d->limit));
        return G_SOURCE_REMOVE;
      },
      &deadline, nullptr);

  // The completion may come after this function returned (a time-out leaves the steps pending): it
  // reaches `run` only through this flag.
  auto alive = std::make_shared<ValidationRun*>(&run);
  asio::co_spawn(kit::mainthread::executor(), validationSteps(std::move(validation), folder),
                 [alive](std::exception_ptr error) {
                   ValidationRun* r = *alive;
                   if (!r) return;
                   if (error) {
                     r->finish(kit::describeError(error));
                   } else {
                     r->finish(std::nullopt);
                   }
                 });
  g_main_loop_run(run.loop);
  *alive = nullptr;
  if (!deadline.fired) g_source_remove(timer);
  g_main_loop_unref(run.loop);

  removeFolder(folder);
  if (!run.failure) {
    writeAll(STDOUT_FILENO, kValidationOKLine);
    return 0;
  }
  writeAll(STDERR_FILENO, std::string(kValidationFailedPrefix) + *run.failure + "\n");
  return 1;
}

}  // namespace orv::app
