#pragma once

// The settings kit's one text input: a 34-high capsule of fixed width with centred text. It can be
// numeric (digits of equal width), secure (masked, with an eye button that reveals the value) and can
// carry a unit suffix inside its right end. Inputs can be linked into a keyboard ring: Tab and
// Shift-Tab move through the ring (all text selected), Return and Control-S submit. Keys typed while an
// input method is composing are left to the input method.

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/text.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ui/Control.h"

namespace orv::ui {

class V3SettingsInput : public Gtk::Box {
 public:
  V3SettingsInput(double width, const std::string& placeholder = "", bool numeric = false, bool secure = false,
                  std::optional<std::string> suffix = std::nullopt);
  ~V3SettingsInput() override;

  std::string text() const;
  // Does not call onTextChange.
  void setText(const std::string& text);
  std::string placeholder() const;
  void setPlaceholder(const std::string& placeholder);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);

  std::function<void()> onTextChange;
  std::function<void()> onSubmit;
  // Called each time the value has been revealed.
  std::function<void()> onReveal;

  // Links the inputs into a ring (last → first) and gives each `submit` as onSubmit.
  static void connectKeyboard(const std::vector<V3SettingsInput*>& inputs, const std::function<void()>& submit);

  // Shows or masks a secure value; nothing for a plain input or the current state.
  void setRevealed(bool revealed);
  void toggleReveal() { setRevealed(!revealed_); }
  bool isPasswordRevealedForValidation() const { return revealed_; }
  Gtk::Text& editorForValidation() { return field_; }
  // The eye button (secure inputs), or none.
  Control* eyeButton() { return eye_.get(); }
  // Whether an input method is composing in the field.
  bool isComposing() const { return composing_; }

  // Gives the field the focus with all its text selected.
  void focusAndSelectAll();

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  bool handleKey(guint keyval, Gdk::ModifierType state);
  bool fieldHasFocus() const;

  double width_;
  bool secure_;
  bool revealed_ = false;
  bool enabled_ = true;
  bool composing_ = false;
  Gtk::Text field_;
  std::unique_ptr<Gtk::Label> suffix_;
  std::unique_ptr<Control> eye_;
  std::shared_ptr<V3SettingsInput*> alive_;
  std::weak_ptr<V3SettingsInput*> next_;
  std::weak_ptr<V3SettingsInput*> previous_;
};

}  // namespace orv::ui
