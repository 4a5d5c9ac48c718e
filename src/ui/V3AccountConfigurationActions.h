#pragma once

// The object behind the API-configuration row of the account form: it shows the state of the
// account's captured configuration in the form's two status labels, opens the capture page (after a
// confirmation once per capture route), accepts a captured configuration when the capture window
// reports it saved, opens the information panel, imports a configuration file, exports the stored
// one and applies, deletes and saves public templates. Every form binding makes one for itself (again
// after a draft restore); it refers back to the binding weakly. Its operations run one at a time
// (`busy`); a failure ends in one generic sheet "配置操作未完成". Main thread only; its tasks hold it
// weakly and end with it.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "capture/AccountCapturedAPIConfigurationSnapshot.h"
#include "kit/Asio.h"
#include "kit/FileSystem.h"
#include "kit/TaskSet.h"
#include "kit/Uuid.h"
#include "platform/V3AccountFormCommand.h"
#include "ui/WindowRef.h"

namespace Gtk {
class FileChooserDialog;
}  // namespace Gtk

namespace orv::platform {
class V3AccountConfigurationFiles;
}

namespace orv::ui {

class V3AccountFormBinding;
class V3Dialog;
class V3EditPanelController;

// --- Pure rules ------------------------------------------------------------------------------------

// The largest configuration file an import takes (decimal bytes).
inline constexpr std::size_t kV3ImportFileLimit = 2'000'000;

// Reads an import file: opened once, its descriptor a regular file of at most kV3ImportFileLimit
// bytes, then at most one byte more read, so that a file that grew meanwhile is refused too. None
// when the file cannot be opened or read, is no regular file, or is too large.
std::optional<std::string> v3ReadImportFile(const std::filesystem::path& path,
                                            kit::FileSystem& fs = kit::FileSystem::real());

// The file name an export proposes: the configuration store's display name of the form's name and
// the account's id ("<name>__<last 8>.json"), or "账号API配置.json" when the id is no account
// instance id.
std::string v3ExportFileName(std::string_view displayName, const kit::Uuid& id);

// The key of a capture route: "<ID>|<login URL as typed>|<PROXY-ID or direct>".
std::string v3CaptureRouteKey(const platform::V3AccountFormCommand& command);

// The texts of the two status labels for a stored configuration (none: both empty).
struct V3ConfigurationStatusTexts {
  std::string api;
  std::string information;
  friend bool operator==(const V3ConfigurationStatusTexts&, const V3ConfigurationStatusTexts&) = default;
};
V3ConfigurationStatusTexts v3ConfigurationStatusTexts(
    const std::optional<capture::AccountCapturedAPIConfigurationSnapshot>& snapshot);

// --- The actions -----------------------------------------------------------------------------------

class V3AccountConfigurationActions : public std::enable_shared_from_this<V3AccountConfigurationActions> {
 public:
  // Made by the binding for itself; wires the binding's form when the backend has configuration
  // files, and starts the first status refresh.
  static std::shared_ptr<V3AccountConfigurationActions> create(const std::shared_ptr<V3AccountFormBinding>& binding);
  ~V3AccountConfigurationActions();
  V3AccountConfigurationActions(const V3AccountConfigurationActions&) = delete;
  V3AccountConfigurationActions& operator=(const V3AccountConfigurationActions&) = delete;

  std::shared_ptr<V3AccountFormBinding> binding() const { return binding_.lock(); }

  // What an operation works on.
  struct Context {
    std::shared_ptr<V3AccountFormBinding> binding;
    std::shared_ptr<platform::V3AccountConfigurationFiles> files;
    kit::Uuid id;
    bool draft = false;
    std::string account;  // the platform account (the form's login name)
    std::string origin;   // the approved origin of the form's login URL
  };
  // Throws when there is no binding or no configuration files, the form's command cannot be built,
  // the login name is empty or the login URL has no scheme or host.
  Context context() const;

  // Re-reads the stored configuration and sets the two labels. Never fails.
  asio::awaitable<void> refresh();
  // "获取配置".
  void openCapture();
  // The capture window's save callback, with the command current when the capture page opened.
  void acceptCaptured(platform::V3AccountFormCommand command);
  // "查看个人资讯".
  void showInformation();
  // Runs one operation at a time: dropped while busy; on success the status is refreshed, on failure
  // the sheet "配置操作未完成" goes up on the form's window.
  void perform(std::function<asio::awaitable<void>()> operation);
  // A notice with one "知道了" as a sheet of the window (nothing without one).
  static void notice(const std::string& title, const std::string& detail, bool warning, Gtk::Window* window);

  // "导入": an open panel, then importFile().
  void importConfiguration();
  // "导出": a save panel proposing v3ExportFileName(), then exportTo().
  void exportConfiguration();
  // "模板": the template picker.
  void showTemplates();
  // Saves the account's configuration as a public template (the capture window's template request).
  void saveTemplate();

  // What a confirmed open panel goes on with: read the file, check it, then draft, session stop and
  // installation.
  void importFile(const std::filesystem::path& path);
  // What a confirmed save panel goes on with.
  void exportTo(const std::filesystem::path& path);

  // The file seam of the import read and the export write (the real file system by default).
  void setFileSystemForTesting(kit::FileSystem& fs) { fs_ = &fs; }
  bool isBusy() const { return busy_; }
  const std::optional<std::string>& confirmedCaptureRoute() const { return confirmedCaptureRoute_; }
  const std::shared_ptr<V3EditPanelController>& informationPanel() const { return informationPanel_; }
  // The open or save panel while shown.
  Gtk::FileChooserDialog* fileDialogForValidation() const;
  // How many tasks of this object have not ended yet.
  std::size_t runningTaskCount() const { return tasks_.runningCount(); }

 private:
  V3AccountConfigurationActions();
  void wire(const std::shared_ptr<V3AccountFormBinding>& binding);
  Gtk::Window* formWindow() const;
  void closeFileDialog();
  void showFileDialog(bool save, const std::string& title, const std::string& accept,
                      const std::string& proposedName, std::function<void(std::filesystem::path)> chosen);

  static asio::awaitable<void> refreshBody(std::weak_ptr<V3AccountConfigurationActions> weak);
  static asio::awaitable<void> performBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                           std::function<asio::awaitable<void>()> operation);
  static asio::awaitable<void> openCaptureBody(std::weak_ptr<V3AccountConfigurationActions> weak);
  static asio::awaitable<void> acceptBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                          platform::V3AccountFormCommand command);
  static asio::awaitable<void> informationBody(std::weak_ptr<V3AccountConfigurationActions> weak);
  static asio::awaitable<void> importBody(std::weak_ptr<V3AccountConfigurationActions> weak, std::string data,
                                          WindowRef window);
  static asio::awaitable<void> exportBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                          std::filesystem::path path);
  static asio::awaitable<void> templatesBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                             WindowRef window);
  static asio::awaitable<void> applyTemplateBody(std::weak_ptr<V3AccountConfigurationActions> weak,
                                                 std::string name, WindowRef window);
  static asio::awaitable<void> saveTemplateBody(std::weak_ptr<V3AccountConfigurationActions> weak, std::string name,
                                                WindowRef window);

  std::weak_ptr<V3AccountFormBinding> binding_;
  bool busy_ = false;
  std::optional<std::string> confirmedCaptureRoute_;
  std::shared_ptr<V3EditPanelController> informationPanel_;
  Gtk::FileChooserDialog* fileDialog_ = nullptr;  // a toplevel of GTK's own, destroyed by closeFileDialog()
  kit::FileSystem* fs_ = &kit::FileSystem::real();
  kit::TaskSet tasks_;  // last: released first, so no task finds this object gone
};

}  // namespace orv::ui
