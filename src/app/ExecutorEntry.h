#pragma once

// The program's entry: how it reads its command line, and the packaged start-up self-test
// ("--validate-startup"), a headless pass that builds the root in a throw-away folder, registers and
// signs in a local user offline, installs the distribution runtime, lets it run for a moment, stops
// it and prints one verdict line. Neither needs a display: nothing here touches GTK.

#include <chrono>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "kit/Asio.h"
#include "kit/DataRoot.h"

namespace orv::executor {
class ExecutorRoot;
}

namespace orv::app {

inline constexpr const char* kApplicationID = "com.velk.orvane28.split.quorvel";
inline constexpr const char* kValidateStartupOption = "--validate-startup";
inline constexpr const char* kDataRootOption = "--data-root";
inline constexpr const char* kUICheckOption = "--ui-check";
inline constexpr const char* kPreviewSchedulerFourPlaysOption = "--preview-scheduler-four-plays";

// What the command line asks for. Options are whole arguments, anywhere after the program path.
struct EntryArguments {
  // "--validate-startup": the self-test runs, every other option is ignored.
  bool validateStartup = false;
  // The word after the first "--data-root", taken verbatim (even when it looks like an option) and
  // made absolute against the working folder; none when "--data-root" is absent or the last argument.
  std::optional<std::filesystem::path> support;
  // "--ui-check": the session signs in offline.
  bool offline = false;
  // "--preview-scheduler-four-plays": an empty plan management centre shows preview sections.
  bool previewSchedulerFourPlays = false;

  friend bool operator==(const EntryArguments&, const EntryArguments&) = default;
};

// `arguments`: the command line without the program path.
EntryArguments readEntryArguments(std::span<const std::string> arguments, const std::filesystem::path& workingFolder);

// The folder the root keeps its data in: "Orvane28Quorvel" in the support folder, which is the given
// one or else kit::dataRoot of the environment (no command line). Makes nothing on disk.
std::filesystem::path dataFolder(const EntryArguments& arguments, const kit::Environment& environment);

// ---- The start-up self-test ----

inline constexpr const char* kValidationOKLine = "PACKAGED_STARTUP_VALIDATION_OK\n";
inline constexpr const char* kValidationFailedPrefix = "PACKAGED_STARTUP_VALIDATION_FAILED: ";
inline constexpr const char* kValidationFolderPrefix = "o28-startup-validation-";
inline constexpr const char* kValidationUserName = "startup-fixture";
inline constexpr std::chrono::milliseconds kValidationSettle{1200};
// A step that never finishes fails the pass after this long (monotonic), so that a hung start-up
// cannot hang a packaging script or CI.
inline constexpr std::chrono::milliseconds kValidationTimeLimit{120'000};

struct StartupValidation {
  // The root on `support` (the pass's temporary folder), built on the main thread. Required.
  std::function<std::shared_ptr<executor::ExecutorRoot>(const std::filesystem::path& support)> makeRoot;
  // Installs the signed-in user's distribution runtime; none: ExecutorRoot::installV3Runtime.
  std::function<asio::awaitable<void>(std::shared_ptr<executor::ExecutorRoot>)> install;
  std::chrono::milliseconds settle = kValidationSettle;
  std::chrono::milliseconds timeLimit = kValidationTimeLimit;
  // The system's temporary folder; none: Glib::get_tmp_dir().
  std::optional<std::filesystem::path> temporaryFolder;
};

// Runs the pass on a GLib main loop of the default context (which serves kit::mainthread) and
// returns the exit status: 0 after "PACKAGED_STARTUP_VALIDATION_OK" and a line feed on standard
// output, 1 after one write of "PACKAGED_STARTUP_VALIDATION_FAILED: ", the error's text and a line
// feed to standard error. The temporary folder is removed either way (its links are removed, never
// followed). The caller ends the process with the status: after a time-out the hung step is still
// pending on the main context.
int runStartupValidation(StartupValidation validation);

// The text of the time-out failure.
std::string validationTimeoutText(std::chrono::milliseconds limit);

}  // namespace orv::app
