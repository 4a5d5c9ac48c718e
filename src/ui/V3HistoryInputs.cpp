#include "ui/V3HistoryInputs.h"

#include <gtkmm/eventcontrollerfocus.h>

#include <algorithm>
#include <cmath>

#include "kit/Text.h"
#include "ui/Kit.h"
#include "ui/Resources.h"
#include "ui/V3HomepageStrategyWorkspaceView.h"

namespace orv::ui {

namespace {

constexpr const char* kInputsCss = R"(
.v3-outlined-input > text { background: none; border: none; box-shadow: none; outline: none; padding: 0; min-height: 0; }
.v3-input-icon-button { padding: 0; margin: 0; min-width: 16px; min-height: 16px; border: none; background: none; box-shadow: none; color: rgb(93, 100, 112); }
.v3-input-search-icon { color: rgb(139, 147, 161); }
)";

void installInputsStyle() {
  static const bool done = [] {
    installStyle(kInputsCss);
    return true;
  }();
  (void)done;
}

}  // namespace

// --- The outlined line ----------------------------------------------------------------------------------

V3OutlinedTextInput::V3OutlinedTextInput(double width, double height, double fontSize, bool centred, bool tabularDigits,
                                         const std::string& placeholder)
    : alive_(std::make_shared<V3OutlinedTextInput*>(this)), width_(width), height_(height) {
  installKit();
  installInputsStyle();
  add_css_class("v3-outlined-input");
  if (centred) field_.set_alignment(0.5);
  gtk_text_set_placeholder_text(field_.gobj(), placeholder.c_str());
  PangoAttrList* list = pango_attr_list_new();
  pango_attr_list_insert(list, pango_attr_family_new(kFontFamily));
  pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(fontSize * PANGO_SCALE)));
  auto channel = [](double value) { return static_cast<guint16>(std::lround(value * 65535)); };
  pango_attr_list_insert(list, pango_attr_foreground_new(channel(V3SettingsStyle::txt.red), channel(V3SettingsStyle::txt.green),
                                                         channel(V3SettingsStyle::txt.blue)));
  if (tabularDigits) pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
  gtk_text_set_attributes(field_.gobj(), list);
  pango_attr_list_unref(list);
  field_.set_parent(*this);
  // A managed input is destroyed only after GTK has finalized it, which warns about children still
  // attached: its children leave at its dispose. An input deleted from C++ has let them go in its
  // destructor, before its dispose, and its members are gone by then.
  signal_destroy().connect([this, weak = std::weak_ptr<V3OutlinedTextInput*>(alive_)] {
    if (!weak.lock()) return;
    releaseDecorations();
    field_.unparent();
  });
}

V3OutlinedTextInput::~V3OutlinedTextInput() {
  releaseDecorations();
  field_.unparent();
}

void V3OutlinedTextInput::releaseDecorations() {
  if (leading_ != nullptr) leading_->unparent();
  if (trailing_ != nullptr) trailing_->unparent();
  leading_ = nullptr;
  trailing_ = nullptr;
}

void V3OutlinedTextInput::setLeading(Gtk::Widget* icon) {
  leading_ = icon;
  icon->insert_before(*this, field_);
}

void V3OutlinedTextInput::setTrailing(Gtk::Widget* button) {
  trailing_ = button;
  button->insert_after(*this, field_);
}

bool V3OutlinedTextInput::isEditing() const {
  auto* root = const_cast<Gtk::Text&>(field_).get_root();
  if (root == nullptr) return false;
  auto* focus = root->get_focus();
  return focus != nullptr && (focus == &field_ || focus->is_ancestor(const_cast<Gtk::Text&>(field_)));
}

void V3OutlinedTextInput::writeSilently(const std::string& text) {
  if (field_.get_text().raw() == text) return;
  writing_ = true;
  field_.set_text(text);
  writing_ = false;
}

void V3OutlinedTextInput::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                        int& minimumBaseline, int& naturalBaseline) const {
  minimum = natural = static_cast<int>(orientation == Gtk::Orientation::HORIZONTAL ? width_ : height_);
  minimumBaseline = naturalBaseline = -1;
}

void V3OutlinedTextInput::size_allocate_vfunc(int width, int height, int) {
  double left = 10;
  double right = width - 10.0;
  if (leading_ != nullptr) {
    leading_->size_allocate(Gtk::Allocation(10, (height - 14) / 2, 14, 14), -1);
    left = 10 + 14 + 6;
  }
  if (trailing_ != nullptr) {
    const int x = width - 8 - 16;
    trailing_->size_allocate(Gtk::Allocation(x, (height - 16) / 2, 16, 16), -1);
    right = x - 6.0;
  }
  const int fieldWidth = std::max(0, static_cast<int>(std::floor(right - left)));
  int minimumHeight = 0;
  int fieldHeight = 0;
  int baseline = -1;
  field_.measure(Gtk::Orientation::VERTICAL, fieldWidth, minimumHeight, fieldHeight, baseline, baseline);
  fieldHeight = std::min(fieldHeight, height);
  // The one line sits in the vertical middle of the outline.
  field_.size_allocate(Gtk::Allocation(static_cast<int>(left), (height - fieldHeight) / 2, fieldWidth, fieldHeight), -1);
}

void V3OutlinedTextInput::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, 0.5, 0.5, get_width() - 1, get_height() - 1, V3Radius::clock);
  setSourceColor(cr, V3SettingsStyle::line);
  cr->set_line_width(1);
  cr->stroke();
  if (leading_ != nullptr) snapshot_child(*leading_, snapshot);
  snapshot_child(field_, snapshot);
  if (trailing_ != nullptr) snapshot_child(*trailing_, snapshot);
}

// --- Time -----------------------------------------------------------------------------------------------

V3FormattedTimeInput::V3FormattedTimeInput(const std::string& value)
    : V3OutlinedTextInput(120, 34, 13.5, true, true, "HH:MM:SS") {
  set_name("v3-formatted-time-input");
  writeSilently(formatted(value));
  std::weak_ptr<V3OutlinedTextInput*> weak = alive_;
  field_.signal_changed().connect([this, weak] {
    if (!weak.lock() || writing()) return;
    const std::string shown = field_.get_text();
    const std::string cleaned = formatted(shown);
    if (cleaned == shown) return;
    writeSilently(cleaned);
    field_.set_position(-1);
  });
}

std::string V3FormattedTimeInput::text() const { return field_.get_text(); }

void V3FormattedTimeInput::setText(const std::string& text) { writeSilently(formatted(text)); }

// --- Date -----------------------------------------------------------------------------------------------

V3DatePickerField::V3DatePickerField(double width, std::optional<std::string> value)
    : V3OutlinedTextInput(width, 30, 12.5, true, false, "yyyy-MM-dd"), selected_(kit::SystemClock::instance().now()) {
  set_name("v3-date-picker-field");
  signal_destroy().connect([this, weak = std::weak_ptr<V3OutlinedTextInput*>(alive_)] {
    if (weak.lock() && popover_) popover_->unparent();
  });
  writeSilently(value.value_or(""));
  if (value) {
    if (auto day = parse(*value)) selected_ = *day;
  }
  button_.add_css_class("v3-input-icon-button");
  button_.set_has_frame(false);
  button_.set_focusable(false);
  button_.set_icon_name(symbolicIconName("calendar"));
  gtk_accessible_update_property(GTK_ACCESSIBLE(button_.gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, "日历", -1);
  setTrailing(&button_);
  std::weak_ptr<V3OutlinedTextInput*> weak = alive_;
  button_.signal_clicked().connect([this, weak] {
    if (weak.lock()) toggle();
  });
  g_signal_connect(field_.gobj(), "activate", G_CALLBACK(+[](GtkText*, gpointer data) {
                     static_cast<V3DatePickerField*>(data)->submitDate();
                   }),
                   this);
  auto focus = Gtk::EventControllerFocus::create();
  focus->signal_leave().connect([this, weak] {
    if (weak.lock()) endEditing();
  });
  field_.add_controller(focus);
}

V3DatePickerField::~V3DatePickerField() {
  if (popover_) popover_->unparent();
  releaseDecorations();
}

std::string V3DatePickerField::text() const { return field_.get_text(); }

void V3DatePickerField::setText(const std::string& text) {
  if (!isEditing()) writeSilently(text);
  if (auto day = parse(text)) selected_ = *day;
}

void V3DatePickerField::submitDate() {
  const auto day = parse(kit::text::trim(field_.get_text().raw()));
  if (!day) {
    set_tooltip_text("请输入完整日期，例如 2026-09-24");
    toggle();
    return;
  }
  selected_ = *day;
  set_has_tooltip(false);
  if (onPick) onPick(*day);
}

void V3DatePickerField::endEditing() {
  const auto day = parse(field_.get_text());
  if (!day || *day == selected_) return;
  submitDate();
}

void V3DatePickerField::toggle() {
  if (popover_ && popover_->get_visible()) {
    popover_->popdown();
    return;
  }
  if (popover_) popover_->unparent();
  std::weak_ptr<V3OutlinedTextInput*> weak = alive_;
  auto* calendar = Gtk::make_managed<V3StrategyDayPopoverView>(selected_, [this, weak](kit::Instant date) {
    if (weak.lock()) picked(date);
  });
  popover_ = std::make_unique<Gtk::Popover>();
  popover_->set_autohide(true);
  popover_->set_has_arrow(true);
  popover_->set_position(Gtk::PositionType::TOP);
  popover_->set_child(*calendar);
  popover_->set_parent(*this);
  calendar_ = calendar;
  popover_->popup();
}

void V3DatePickerField::picked(kit::Instant date) {
  selected_ = date;
  writeSilently(format(date));
  if (popover_) popover_->popdown();
  if (onPick) onPick(date);
}

// --- Filter ---------------------------------------------------------------------------------------------

V3FilterSearchField::V3FilterSearchField(double width, const std::string& placeholder)
    : V3OutlinedTextInput(width, 30, 12.5, false, false, placeholder) {
  set_name("v3-filter-search-field");
  icon_.set_from_icon_name(symbolicIconName("magnifyingglass"));
  icon_.set_pixel_size(14);
  icon_.add_css_class("v3-input-search-icon");
  icon_.set_can_target(false);
  setLeading(&icon_);
  std::weak_ptr<V3OutlinedTextInput*> weak = alive_;
  field_.signal_changed().connect([this, weak] {
    if (!weak.lock() || writing()) return;
    if (onChange) onChange(field_.get_text());
  });
}

V3FilterSearchField::~V3FilterSearchField() { releaseDecorations(); }

std::string V3FilterSearchField::text() const { return field_.get_text(); }

void V3FilterSearchField::setText(const std::string& text) {
  if (!isEditing()) writeSilently(text);
}

}  // namespace orv::ui
