#include "ui/SheetHost.h"

#include <gtk/gtk.h>
#include <gtkmm/box.h>
#include <gtkmm/eventcontrollerkey.h>

#include "browser/V3BrowserChrome.h"
#include "ui/Kit.h"

namespace orv::ui {

namespace {
const char* const kHostKey = "orv-sheet-host";
}  // namespace

struct SheetHost::Sheet {
  Gtk::Box scrim{Gtk::Orientation::VERTICAL};
  Gtk::Widget* card = nullptr;
  std::function<void(int)> ended;
  KeyHandler keys;
};

sigc::signal<void(Gtk::Window&)>& SheetHost::signalSheetWillBegin() {
  static sigc::signal<void(Gtk::Window&)> signal;
  return signal;
}

SheetHost& SheetHost::of(Gtk::Window& window) {
  if (auto* host = find(window)) return *host;
  static const bool probing = [] {
    // Hover tips stay away from what lies under an attached sheet (the sheet's own views keep theirs).
    browser::V3HoverTip::setSheetProbe([](Gtk::Window& tipWindow, Gtk::Widget& view) {
      auto* tipHost = find(tipWindow);
      if (tipHost == nullptr || !tipHost->hasAttachedSheet()) return false;
      Gtk::Widget* card = tipHost->attachedSheet();
      return !(card == &view || gtk_widget_is_ancestor(view.gobj(), card->gobj()));
    });
    return true;
  }();
  (void)probing;
  auto* host = new SheetHost(window);
  window.set_data(kHostKey, host, [](void* data) { delete static_cast<SheetHost*>(data); });
  return *host;
}

SheetHost* SheetHost::find(Gtk::Window& window) { return static_cast<SheetHost*>(window.get_data(kHostKey)); }

SheetHost::SheetHost(Gtk::Window& window) : window_(window) {
  installKit();
  Gtk::Widget* former = window.get_child();
  if (former != nullptr) {
    // Keep the former child alive across the move (a managed child would die when unparented).
    g_object_ref(former->gobj());
    window.unset_child();
    overlay_.set_child(*former);
    g_object_unref(former->gobj());
  }
  window.set_child(overlay_);
  for (bool capture : {true, false}) {
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(capture ? Gtk::PropagationPhase::CAPTURE : Gtk::PropagationPhase::BUBBLE);
    keys->signal_key_pressed().connect(
        [this, capture](guint keyval, guint, Gdk::ModifierType state) { return dispatchKey(keyval, state, capture); },
        false);
    window.add_controller(keys);
  }
}

SheetHost::~SheetHost() {
  for (auto& sheet : sheets_) {
    if (sheet->card != nullptr && sheet->card->get_parent() == &sheet->scrim) sheet->scrim.remove(*sheet->card);
  }
}

void SheetHost::setContent(Gtk::Widget* content) {
  if (content == nullptr) overlay_.unset_child();
  else overlay_.set_child(*content);
  refreshContentAccess();
}

void SheetHost::beginSheet(Gtk::Widget& card, std::function<void(int)> ended, KeyHandler keys) {
  signalSheetWillBegin().emit(window_);
  auto sheet = std::make_unique<Sheet>();
  sheet->card = &card;
  sheet->ended = std::move(ended);
  sheet->keys = std::move(keys);
  sheet->scrim.add_css_class("v3-sheet-scrim");
  sheet->scrim.set_hexpand(true);
  sheet->scrim.set_vexpand(true);
  card.set_halign(Gtk::Align::CENTER);
  card.set_valign(Gtk::Align::CENTER);
  card.set_vexpand(true);
  sheet->scrim.append(card);
  overlay_.add_overlay(sheet->scrim);
  sheets_.push_back(std::move(sheet));
  // No control has the focus until the user presses Tab or clicks.
  window_.unset_focus();
  refreshContentAccess();
}

Gtk::Widget* SheetHost::attachedSheet() const { return sheets_.empty() ? nullptr : sheets_.back()->card; }

void SheetHost::endSheet(int code) {
  if (!sheets_.empty()) endSheet(*sheets_.back()->card, code);
}

bool SheetHost::endSheet(Gtk::Widget& card, int code) {
  for (auto it = sheets_.begin(); it != sheets_.end(); ++it) {
    if ((*it)->card != &card) continue;
    std::unique_ptr<Sheet> sheet = std::move(*it);
    sheets_.erase(it);
    sheet->scrim.remove(card);
    overlay_.remove_overlay(sheet->scrim);
    refreshContentAccess();
    if (sheet->ended) sheet->ended(code);
    return true;
  }
  return false;
}

bool SheetHost::dispatchKey(guint keyval, Gdk::ModifierType state, bool capturePhase) {
  if (sheets_.empty()) return false;
  KeyHandler keys = sheets_.back()->keys;  // a copy: the handler may end the sheet
  return keys ? keys(keyval, state, capturePhase) : false;
}

void SheetHost::refreshContentAccess() {
  Gtk::Widget* content = overlay_.get_child();
  if (content == nullptr) return;
  bool free = sheets_.empty();
  content->set_can_focus(free);
  content->set_can_target(free);
  // Only the top sheet takes input.
  for (std::size_t i = 0; i < sheets_.size(); ++i) {
    bool top = i + 1 == sheets_.size();
    sheets_[i]->scrim.set_can_focus(top);
    sheets_[i]->card->set_can_target(top);
  }
}

}  // namespace orv::ui
