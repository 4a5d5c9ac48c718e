#pragma once

// The open and save panels: GTK's own file chooser dialog, made through GTK itself (a dialog of
// gtkmm's derived type trips GTK 4.8's template disposal), modal over its window, one file at a time.
// Main thread only.

#include <gtkmm/filechooserdialog.h>
#include <gtkmm/window.h>

#include <filesystem>
#include <optional>
#include <string>

namespace orv::ui {

// A new panel over `parent` with the buttons "取消" and `accept`; a save panel proposes `proposedName`.
// Not shown yet. Destroy it with destroyFileChooserDialog().
Gtk::FileChooserDialog* makeFileChooserDialog(Gtk::Window& parent, bool save, const std::string& title,
                                              const std::string& accept, const std::string& proposedName);
// Hides the panel now and destroys it once its response handler (which may be running) has returned.
void destroyFileChooserDialog(Gtk::FileChooserDialog* dialog);
// The local file a response chose: none for anything but the accept button, or a file without a path.
std::optional<std::filesystem::path> chosenLocalPath(Gtk::FileChooserDialog& dialog, int response);

}  // namespace orv::ui
