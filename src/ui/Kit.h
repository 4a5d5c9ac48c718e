#pragma once

// What every widget of the kit shares: the style sheet installed on the display, fonts and labels
// from the tokens, cairo helpers, the device-pixel hairline, the pointer cursor and the beep.

#include <gtkmm/label.h>
#include <gtkmm/styleprovider.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/widget.h>
#include <pangomm/layout.h>

#include <string>

#include "ui/DesignTokens.h"

namespace orv::ui {

// Installs the kit's style sheet and resources on the default display (once; later calls do nothing).
// Every widget of the kit calls it when it is made, so callers need not.
void installKit();
// Adds a style sheet of the caller's own on the default display at `priority`, once per text (later
// calls with the same text do nothing; without a display nothing is added). Main thread.
void installStyle(const std::string& css, int priority = GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);

Pango::FontDescription fontDescription(const FontSpec& font);
// A layout of `text` in `font` for drawing in `widget` (its Pango context: resolution and options).
Glib::RefPtr<Pango::Layout> makeLayout(Gtk::Widget& widget, const std::string& text, const FontSpec& font);
// The logical width and height of a layout in pixels.
double layoutWidth(const Glib::RefPtr<Pango::Layout>& layout);
double layoutHeight(const Glib::RefPtr<Pango::Layout>& layout);

// Sets a label's font and colour as Pango attributes (no per-widget style sheet).
void styleLabel(Gtk::Label& label, const FontSpec& font, const Rgba& color);

// A cairo context over the widget's whole allocation.
Cairo::RefPtr<Cairo::Context> cairoFor(const Glib::RefPtr<Gtk::Snapshot>& snapshot, const Gtk::Widget& widget);

void setSourceColor(const Cairo::RefPtr<Cairo::Context>& cr, const Rgba& color);
void roundedRectangle(const Cairo::RefPtr<Cairo::Context>& cr, double x, double y, double width, double height,
                      double radius);

// One device pixel of the widget's surface in logical pixels (0.5 before the widget is realised).
double hairlineFor(const Gtk::Widget& widget);

// The pointing-hand cursor over the widget while `on`, the default cursor otherwise.
void setPointerCursor(Gtk::Widget& widget, bool on);

// The system beep on the widget's display.
void beep(Gtk::Widget& widget);

// Whether Control, Alt (Mod1) or Super/Meta is held: keys with these pass through the kit's key handlers.
bool hasCommandModifier(Gdk::ModifierType state);

}  // namespace orv::ui
