#include "ui/V3SettingsInput.h"

#include <gtk/gtk.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/icontheme.h>
#include <gtkmm/root.h>
#include <gtkmm/tooltip.h>

#include <cmath>

#include "ui/Kit.h"
#include "ui/Layout.h"
#include "ui/Resources.h"

namespace orv::ui {

namespace {

// The eye button: the symbol "eye.slash" while masked, "eye" while revealed, tinted txt3.
class EyeButton : public Control {
 public:
  EyeButton() : Control(false, false) {}
  void setRevealed(bool revealed) {
    revealed_ = revealed;
    queue_draw();
  }

 protected:
  void measure_vfunc(Gtk::Orientation, int, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    minimum = natural = static_cast<int>(kEyeSize);
    minimumBaseline = naturalBaseline = -1;
  }
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
    auto theme = Gtk::IconTheme::get_for_display(get_display());
    auto icon = theme->lookup_icon(symbolicIconName(revealed_ ? "eye" : "eye.slash"), 13, 1,
                                   Gtk::TextDirection::LTR, Gtk::IconLookupFlags::FORCE_SYMBOLIC);
    if (!icon) return;
    GdkRGBA tint{static_cast<float>(V3SettingsStyle::txt3.red), static_cast<float>(V3SettingsStyle::txt3.green),
                 static_cast<float>(V3SettingsStyle::txt3.blue), 1};
    gtk_snapshot_save(snapshot->gobj());
    graphene_point_t offset = GRAPHENE_POINT_INIT(4.5f, 4.5f);
    gtk_snapshot_translate(snapshot->gobj(), &offset);
    gtk_symbolic_paintable_snapshot_symbolic(GTK_SYMBOLIC_PAINTABLE(icon->gobj()), snapshot->gobj(), 13, 13, &tint, 1);
    gtk_snapshot_restore(snapshot->gobj());
  }

 private:
  bool revealed_ = false;
};

}  // namespace

V3SettingsInput::V3SettingsInput(double width, const std::string& placeholder, bool numeric, bool secure,
                                 std::optional<std::string> suffix)
    : width_(width), secure_(secure), alive_(std::make_shared<V3SettingsInput*>(this)) {
  installKit();
  set_layout_manager({});
  field_.set_alignment(0.5);
  field_.set_visibility(!secure);
  gtk_text_set_placeholder_text(field_.gobj(), placeholder.c_str());
  {
    PangoAttrList* list = pango_attr_list_new();
    pango_attr_list_insert(list, pango_attr_family_new(kFontFamily));
    pango_attr_list_insert(list, pango_attr_size_new_absolute(static_cast<int>(13.5 * PANGO_SCALE)));
    auto channel = [](double value) { return static_cast<guint16>(std::lround(value * 65535)); };
    pango_attr_list_insert(list, pango_attr_foreground_new(channel(V3SettingsStyle::txt.red),
                                                           channel(V3SettingsStyle::txt.green),
                                                           channel(V3SettingsStyle::txt.blue)));
    if (numeric) pango_attr_list_insert(list, pango_attr_font_features_new("tnum 1"));
    gtk_text_set_attributes(field_.gobj(), list);
    pango_attr_list_unref(list);
  }
  append(field_);
  field_.signal_changed().connect([this] {
    if (onTextChange) onTextChange();
  });
  g_signal_connect(field_.gobj(), "preedit-changed", G_CALLBACK(+[](GtkText*, const char* preedit, gpointer data) {
                     static_cast<V3SettingsInput*>(data)->composing_ = preedit != nullptr && preedit[0] != '\0';
                   }),
                   this);
  if (suffix) {
    suffix_ = std::make_unique<Gtk::Label>(*suffix);
    styleLabel(*suffix_, {12.5}, V3SettingsStyle::txt3);
    append(*suffix_);
  }
  if (secure) {
    auto eye = std::make_unique<EyeButton>();
    eye->signal_clicked().connect([this] { toggleReveal(); });
    eye->set_focusable(false);
    eye->set_has_tooltip(true);
    eye->signal_query_tooltip().connect(
        [weak = std::weak_ptr<V3SettingsInput*>(alive_)](int, int, bool, const Glib::RefPtr<Gtk::Tooltip>& tooltip) {
          auto self = weak.lock();
          tooltip->set_text(self && (*self)->revealed_ ? "隐藏密码" : "显示密码");
          return true;
        },
        false);
    eye_ = std::move(eye);
    append(*eye_);
  }
  auto keys = Gtk::EventControllerKey::create();
  keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) { return handleKey(keyval, state); }, false);
  add_controller(keys);
}

V3SettingsInput::~V3SettingsInput() {
  alive_.reset();
}

std::string V3SettingsInput::text() const { return const_cast<Gtk::Text&>(field_).get_text(); }

void V3SettingsInput::setText(const std::string& text) {
  auto callback = std::move(onTextChange);
  onTextChange = nullptr;
  field_.set_text(text);
  onTextChange = std::move(callback);
}

std::string V3SettingsInput::placeholder() const {
  const char* text = gtk_text_get_placeholder_text(const_cast<GtkText*>(field_.gobj()));
  return text != nullptr ? text : "";
}

void V3SettingsInput::setPlaceholder(const std::string& placeholder) {
  gtk_text_set_placeholder_text(field_.gobj(), placeholder.c_str());
}

void V3SettingsInput::setEnabled(bool enabled) {
  enabled_ = enabled;
  field_.set_sensitive(enabled);
  if (eye_) eye_->setEnabled(enabled);
  set_opacity(enabled ? 1 : 0.6);
}

void V3SettingsInput::connectKeyboard(const std::vector<V3SettingsInput*>& inputs, const std::function<void()>& submit) {
  const std::size_t n = inputs.size();
  for (std::size_t i = 0; i < n; ++i) {
    inputs[i]->next_ = inputs[(i + 1) % n]->alive_;
    inputs[i]->previous_ = inputs[(i + n - 1) % n]->alive_;
    inputs[i]->onSubmit = submit;
  }
}

void V3SettingsInput::setRevealed(bool revealed) {
  if (!secure_ || revealed == revealed_) return;
  bool editing = fieldHasFocus();
  revealed_ = revealed;
  field_.set_visibility(revealed);
  if (auto* eye = dynamic_cast<EyeButton*>(eye_.get())) eye->setRevealed(revealed);
  if (editing) field_.grab_focus_without_selecting();
  if (revealed && onReveal) onReveal();
}

void V3SettingsInput::focusAndSelectAll() {
  field_.grab_focus();
  field_.select_region(0, -1);
}

bool V3SettingsInput::fieldHasFocus() const {
  auto* root = const_cast<Gtk::Text&>(field_).get_root();
  return root != nullptr && root->get_focus() == &field_;
}

bool V3SettingsInput::handleKey(guint keyval, Gdk::ModifierType state) {
  using Gdk::ModifierType;
  if (composing_) return false;
  const auto held = [state](ModifierType bit) { return (state & bit) == bit; };
  if ((keyval == GDK_KEY_Return || keyval == GDK_KEY_KP_Enter || keyval == GDK_KEY_ISO_Enter) &&
      !hasCommandModifier(state)) {
    if (!onSubmit) return false;
    auto submit = onSubmit;
    submit();
    return true;
  }
  if (keyval == GDK_KEY_Tab || keyval == GDK_KEY_ISO_Left_Tab || keyval == GDK_KEY_KP_Tab) {
    if (hasCommandModifier(state)) return false;
    bool backwards = keyval == GDK_KEY_ISO_Left_Tab || held(ModifierType::SHIFT_MASK);
    std::weak_ptr<V3SettingsInput*> step = backwards ? previous_ : next_;
    for (int guard = 0; guard < 1000; ++guard) {
      auto target = step.lock();
      if (!target || *target == this) return false;
      V3SettingsInput* input = *target;
      if (input->enabled_ && input->get_visible() && input->is_drawable()) {
        input->focusAndSelectAll();
        return true;
      }
      step = backwards ? input->previous_ : input->next_;
    }
    return false;
  }
  if ((keyval == GDK_KEY_s || keyval == GDK_KEY_S) && held(ModifierType::CONTROL_MASK) &&
      !held(ModifierType::SHIFT_MASK) && !held(ModifierType::ALT_MASK) && !held(ModifierType::SUPER_MASK) &&
      !held(ModifierType::META_MASK)) {
    if (!onSubmit || !fieldHasFocus()) return false;
    auto submit = onSubmit;
    submit();
    return true;
  }
  return false;
}

void V3SettingsInput::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                    int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = static_cast<int>(std::ceil(orientation == Gtk::Orientation::HORIZONTAL ? width_ : kInputHeight));
}

void V3SettingsInput::size_allocate_vfunc(int width, int height, int) {
  std::optional<double> suffixWidth;
  int suffixMinimum = 0;
  int suffixNatural = 0;
  int baseline = 0;
  if (suffix_) {
    suffix_->measure(Gtk::Orientation::HORIZONTAL, -1, suffixMinimum, suffixNatural, baseline, baseline);
    suffixWidth = suffixNatural;
  }
  auto geometry = inputGeometry(width, secure_, suffixWidth);
  // The single line is centred vertically in the capsule.
  const int fieldWidth = static_cast<int>(std::floor(geometry.fieldWidth));
  int fieldMinimum = 0;
  int fieldHeight = 0;
  field_.measure(Gtk::Orientation::VERTICAL, fieldWidth, fieldMinimum, fieldHeight, baseline, baseline);
  fieldHeight = std::min(fieldHeight, height);
  field_.size_allocate(Gtk::Allocation(static_cast<int>(geometry.fieldX), (height - fieldHeight) / 2, fieldWidth,
                                       fieldHeight),
                       -1);
  if (suffix_) {
    int suffixHeightMinimum = 0;
    int suffixHeight = 0;
    suffix_->measure(Gtk::Orientation::VERTICAL, suffixNatural, suffixHeightMinimum, suffixHeight, baseline, baseline);
    suffix_->size_allocate(Gtk::Allocation(static_cast<int>(std::lround(geometry.suffixX)),
                                           (height - suffixHeight) / 2, suffixNatural, suffixHeight),
                           -1);
  }
  if (eye_) {
    eye_->size_allocate(Gtk::Allocation(static_cast<int>(geometry.eyeX), static_cast<int>((height - kEyeSize) / 2),
                                        static_cast<int>(kEyeSize), static_cast<int>(kEyeSize)),
                        -1);
  }
}

void V3SettingsInput::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  auto cr = cairoFor(snapshot, *this);
  roundedRectangle(cr, 0.5, 0.5, get_width() - 1, get_height() - 1, (get_height() - 1) / 2.0);
  setSourceColor(cr, V3SettingsStyle::line);
  cr->set_line_width(1);
  cr->stroke();
  snapshot_child(field_, snapshot);
  if (suffix_) snapshot_child(*suffix_, snapshot);
  if (eye_) snapshot_child(*eye_, snapshot);
}

}  // namespace orv::ui
