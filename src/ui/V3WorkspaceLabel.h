#pragma once

// The homepage workspace's plain label: one line, truncated at the end, in the kit's font of a size
// and weight and a colour; neither selectable nor editable.

#include <gtkmm/label.h>

#include <string>

#include "ui/DesignTokens.h"

namespace orv::ui {

// A new label, managed (its parent owns it once added).
Gtk::Label& V3WorkspaceLabel(const std::string& text, double size, const Rgba& color,
                             int weight = FontWeight::regular);

}  // namespace orv::ui
