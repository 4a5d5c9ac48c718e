#include "ui/V3FileChooser.h"

#include <glibmm/main.h>
#include <giomm/file.h>

namespace orv::ui {

Gtk::FileChooserDialog* makeFileChooserDialog(Gtk::Window& parent, bool save, const std::string& title,
                                              const std::string& accept, const std::string& proposedName) {
  GtkWidget* made = gtk_file_chooser_dialog_new(title.c_str(), parent.gobj(),
                                                save ? GTK_FILE_CHOOSER_ACTION_SAVE : GTK_FILE_CHOOSER_ACTION_OPEN,
                                                "取消", GTK_RESPONSE_CANCEL, accept.c_str(), GTK_RESPONSE_ACCEPT,
                                                nullptr);
  auto* dialog = Glib::wrap(GTK_FILE_CHOOSER_DIALOG(made));
  dialog->set_modal(true);
  dialog->set_transient_for(parent);
  dialog->set_select_multiple(false);
  if (save && !proposedName.empty()) dialog->set_current_name(proposedName);
  return dialog;
}

void destroyFileChooserDialog(Gtk::FileChooserDialog* dialog) {
  if (dialog == nullptr) return;
  dialog->set_visible(false);
  GtkWindow* window = GTK_WINDOW(dialog->gobj());
  g_object_ref(window);
  Glib::signal_idle().connect_once([window] {
    gtk_window_destroy(window);
    g_object_unref(window);
  });
}

std::optional<std::filesystem::path> chosenLocalPath(Gtk::FileChooserDialog& dialog, int response) {
  if (response != Gtk::ResponseType::ACCEPT) return std::nullopt;
  auto file = dialog.get_file();
  if (!file) return std::nullopt;
  const std::string local = file->get_path();
  if (local.empty()) return std::nullopt;
  return std::filesystem::path(local);
}

}  // namespace orv::ui
