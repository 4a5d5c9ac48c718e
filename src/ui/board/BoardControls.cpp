#include "ui/board/BoardControls.h"

#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/gestureclick.h>

#include <glibmm/main.h>

#include "ui/Kit.h"
#include "ui/V3OddsSettingsLayout.h"

namespace orv::ui {

namespace {

constexpr const char* kBoardCss = R"(
box.orv-amount-field { border: 1px solid rgba(0,0,0,0.1); border-radius: 6px; padding: 0 4px; background: none; }
box.orv-amount-field text { color: rgb(31,37,48); background: none; min-height: 0; }
text.orv-board-odds { color: rgb(209,69,62); background: none; min-height: 0; min-width: 0; padding: 0; }
text.orv-board-odds.orv-board-odds-input { background: white; border-radius: 7px;
  border: 0.5px solid rgba(20,20,20,0.13); padding: 0 2px; }
text.orv-board-odds:disabled { color: rgba(209,69,62,0.55); }
box.orv-board-button { background: rgb(237,241,247); border-radius: 7px; }
box.orv-board-button label { color: rgb(31,37,48); }
)";

Pango::AttrList boardFontAttributes(double size) {
  Pango::AttrList attributes;
  auto attribute = Pango::Attribute::create_attr_font_desc(fontDescription(FontSpec{size, FontWeight::regular}));
  attributes.insert(attribute);
  return attributes;
}

BoardTextMeasure boardPangoMeasure(Gtk::Widget& widget) {
  return [&widget](const std::string& text, double size) {
    return layoutWidth(makeLayout(widget, text, FontSpec{size, FontWeight::regular}));
  };
}

}  // namespace

void installBoardStyle() { installStyle(kBoardCss, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION + 1); }

double fitAmountFontSize(double boundsWidth, const std::string& text, double current, const BoardTextMeasure& measure) {
  const double available = boundsWidth - 12;
  if (available <= 0 || text.empty()) return current;
  // 11.5, 11, … 8.5 measured; then 8 without measuring.
  for (double size = AmountField::maxFont; size > AmountField::minFont; size -= 0.5) {
    if (measure(text, size) <= available) return size;
  }
  return AmountField::minFont;
}

// --- Amount field ---------------------------------------------------------------------------------------

AmountField::AmountField(const std::string& text) : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0) {
  installKit();
  installBoardStyle();
  add_css_class("orv-amount-field");
  text_.set_hexpand(true);
  text_.set_alignment(0.5);
  text_.set_width_chars(1);
  text_.set_max_width_chars(1);
  append(text_);
  primaryAmount_ = text;
  setShownText(text);
  applyFont();
  setEditable(false);
  text_.signal_changed().connect([this] {
    if (applying_) return;
    primaryAmount_ = text_.get_text();
    // Typing again after Return starts a new edit.
    if (editable_ && focused_) editing_ = true;
  });
  g_signal_connect(text_.gobj(), "activate", G_CALLBACK(+[](GtkText*, gpointer self) {
                     static_cast<AmountField*>(self)->endEdit();
                   }), this);
  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_enter().connect([this] {
    // The window coming back to the front gives no new edit: the field never lost its place.
    if (focused_) return;
    focused_ = true;
    beginEdit();
  });
  // The edit ends when the focus moves on within the window, not when the window merely goes inactive
  // (another window taking the keyboard leaves the field focused): looked at once the move is done.
  focus->signal_leave().connect([this] {
    Glib::signal_idle().connect_once(sigc::mem_fun(*this, &AmountField::endEditUnlessFocused));
  });
  text_.add_controller(focus);
}

std::string AmountField::text() const { return text_.get_text(); }

void AmountField::setShownText(const std::string& text) {
  applying_ = true;
  text_.set_text(text);
  applying_ = false;
}

void AmountField::setEditable(bool editable) {
  editable_ = editable && !refusesFocus_;
  text_.set_editable(editable_);
  text_.set_can_focus(editable_);
  text_.set_focusable(editable_);
  // A read-only field lets clicks through to its board (which selects the cell).
  set_can_target(editable_);
}

void AmountField::setRefusesFocus(bool refuses) {
  refusesFocus_ = refuses;
  if (refuses) setEditable(false);
}

void AmountField::applyAmount(const std::string& amount) {
  primaryAmount_ = amount;
  displayedVirtual_.reset();
  setShownText(amount);
  queue_allocate();
}

void AmountField::applyCombinedAmount(const std::string& actual, const std::string& virtualAmount) {
  primaryAmount_ = actual;
  if (actual.empty()) {
    displayedVirtual_.reset();
    setShownText("");
  } else {
    displayedVirtual_ = virtualAmount.empty() ? std::string("--") : virtualAmount;
    setShownText(actual + "/" + *displayedVirtual_);
  }
  queue_allocate();
}

void AmountField::leaveCombined() { displayedVirtual_.reset(); }

void AmountField::beginEdit() {
  if (!editable_ || editing_) return;
  editing_ = true;
  if (displayedVirtual_) {
    leaveCombined();
    setShownText(primaryAmount_);
    text_.select_region(0, -1);
  }
}

void AmountField::endEdit() {
  if (!editing_) return;
  editing_ = false;
  primaryAmount_ = text_.get_text();
  if (onUserEdit) {
    auto callback = onUserEdit;  // the board may replace it while it runs
    callback(primaryAmount_);
  }
}

void AmountField::endEditUnlessFocused() {
  if (text_.is_focus()) return;
  focused_ = false;
  endEdit();
}

void AmountField::applyFont() {
  auto attributes = boardFontAttributes(fontSize_);
  text_.set_attributes(attributes);
}

void AmountField::size_allocate_vfunc(int width, int height, int baseline) {
  BoardTextMeasure measure = measure_ ? measure_ : boardPangoMeasure(text_);
  const double size = fitAmountFontSize(width, text_.get_text(), fontSize_, measure);
  if (size != fontSize_) {
    fontSize_ = size;
    applyFont();
  }
  Gtk::Box::size_allocate_vfunc(width, height, baseline);
}

// --- Odds label -----------------------------------------------------------------------------------------

BoardOddsLabel::BoardOddsLabel(const std::string& text) {
  installKit();
  installBoardStyle();
  add_css_class("orv-board-odds");
  set_alignment(0.5);
  set_width_chars(1);
  set_max_width_chars(1);
  set_text(text);
  set_editable(false);
  set_can_focus(false);
  set_focusable(false);
  set_can_target(false);
  applyFont();
}

void BoardOddsLabel::makeEditable() {
  if (editableInput_) return;
  editableInput_ = true;
  add_css_class("orv-board-odds-input");
  set_editable(true);
  set_can_focus(true);
  set_focusable(true);
  set_can_target(true);
}

void BoardOddsLabel::showText(const std::string& text) {
  if (std::string(get_text()) != text) set_text(text);
}

void BoardOddsLabel::applyFont() {
  auto attributes = boardFontAttributes(fontSize_);
  set_attributes(attributes);
}

void BoardOddsLabel::fitOdds() { fitTo(get_width()); }

void BoardOddsLabel::fitTo(int width) {
  BoardTextMeasure measure = measure_ ? measure_ : boardPangoMeasure(*this);
  const double size = fitOddsFontSize(width, get_text(), fontSize_, measure);
  if (size == fontSize_) return;
  fontSize_ = size;
  applyFont();
}

void BoardOddsLabel::size_allocate_vfunc(int width, int height, int baseline) {
  fitTo(width);
  Gtk::Text::size_allocate_vfunc(width, height, baseline);
}

// --- Settings button ------------------------------------------------------------------------------------

BoardSettingsButton::BoardSettingsButton(const std::string& title, int height, int padding)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL, 0), title_(title) {
  installKit();
  installBoardStyle();
  add_css_class("orv-board-button");
  styleLabel(title_, FontSpec{12.5, FontWeight::regular}, Theme::text);
  title_.set_hexpand(true);
  title_.set_halign(Gtk::Align::CENTER);
  title_.set_margin_start(padding);
  title_.set_margin_end(padding);
  append(title_);
  set_size_request(-1, height);
  auto click = Gtk::GestureClick::create();
  click->signal_pressed().connect([this, click = click.get()](int, double, double) {
    click->set_state(Gtk::EventSequenceState::CLAIMED);
    if (onClick) onClick();
  });
  add_controller(click);
}

}  // namespace orv::ui
