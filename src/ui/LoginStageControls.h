#pragma once

// The controls of the login stage, drawn in the stage palette: the embossed pill buttons, the round
// social buttons, the pill input field with its eye and send-code capsule, the small chevron, checkbox
// and link, the toast chip, the dark sliding overlay with its rings, the user list and the stage's
// containers and labels. Every control draws itself in snapshot_vfunc; geometry comes from
// LoginStageLayout.h. Main thread only.

#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollermotion.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/label.h>
#include <gtkmm/spinner.h>
#include <gtkmm/text.h>
#include <gtkmm/widget.h>

#include <array>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "executor/V3LoginUserStore.h"
#include "kit/Uuid.h"
#include "ui/DesignTokens.h"
#include "ui/LoginStageLayout.h"

namespace orv::ui::stage {

// A plain container whose children lie at given positions (GTK's coordinates are flipped already),
// each at its own size. It asks for no size of its own: its size request is its frame, whatever its
// children reach past (they draw outside it unless it hides its overflow).
class FlippedPanel : public Gtk::Widget {
 public:
  FlippedPanel() = default;
  ~FlippedPanel() override;
  void put(Gtk::Widget& child, double x, double y);
  void move(Gtk::Widget& child, double x, double y);
  void remove(Gtk::Widget& child);

 protected:
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
};

// Gives the widget the frame in its parent (size request and position).
void place(FlippedPanel& parent, Gtk::Widget& child, const Frame& frame);

// The stage box: paints the stage's ground.
class StageBox : public FlippedPanel {
 public:
  StageBox();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
};

// The stage's text labels: the form title (26 bold, kern 1.56, centred), the lead line (12, inkSoft,
// centred) and the field caption (upper case, 11 bold, inkSoft, kern 1.32).
std::unique_ptr<Gtk::Label> TitleLabel(const std::string& text);
std::unique_ptr<Gtk::Label> LeadLabel(const std::string& text);
std::unique_ptr<Gtk::Label> FieldLabel(const std::string& text);
void setTitleText(Gtk::Label& label, const std::string& text);

// A fixed-width block of text that sizes itself to its text at construction.
class StaticText : public Gtk::Label {
 public:
  StaticText(const std::string& text, double px, int weight, const Rgba& color, double width,
             double lineSpacing = 0);
  void setText(const std::string& text, double px, int weight, const Rgba& color);
};

// Hover that counts only while the widget's window is the active one.
class Hover {
 public:
  Hover(Gtk::Widget& widget, std::function<void()> changed);
  bool hovered() const { return hovered_; }

 private:
  Glib::RefPtr<Gtk::EventControllerMotion> motion_;
  bool hovered_ = false;
};

// The chevron at the right end of the user-name pill: a press calls onClick.
class ChevronButton : public Gtk::Widget {
 public:
  ChevronButton();
  std::function<void()> onClick;

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Glib::RefPtr<Gtk::GestureClick> click_;
};

// "记住我": a press toggles the state; a mixed state draws as off and becomes on at the next press.
class AccentCheckbox : public Gtk::Widget {
 public:
  enum class State { off, on, mixed };
  explicit AccentCheckbox(std::string title);
  State state() const { return state_; }
  void setState(State state);
  bool isOn() const { return state_ == State::on; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string label_;
  State state_ = State::on;
  Glib::RefPtr<Gtk::GestureClick> click_;
};

// A text link aligned to its right edge: inkSoft, accent and underlined under the pointer.
class LinkButton : public Gtk::Widget {
 public:
  explicit LinkButton(std::string title);
  std::function<void()> onClick;
  bool hovered() const { return hover_.hovered(); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string text_;
  Hover hover_;
  Glib::RefPtr<Gtk::GestureClick> click_;
};

// The embossed pill of the stage ("登录", "注册"): 14 of shadow margin on every side, only the pill
// takes the pointer. While loading an 18 × 18 spinner replaces the title.
class PillButton : public Gtk::Widget {
 public:
  PillButton(std::string title, bool accent);
  ~PillButton() override;
  std::function<void()> onClick;

  const std::string& title() const { return title_; }
  void setTitle(const std::string& title);
  bool loading() const { return loading_; }
  void setLoading(bool loading);
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled) { enabled_ = enabled; }
  bool pressed() const { return pressed_; }
  bool hovered() const { return hover_.hovered(); }
  Gtk::Spinner& spinner() { return spinner_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;
  bool contains_vfunc(double x, double y) const override;

 private:
  std::string title_;
  bool accent_;
  bool pressed_ = false;
  bool loading_ = false;
  bool enabled_ = true;
  Hover hover_;
  Gtk::Spinner spinner_;
  Glib::RefPtr<Gtk::GestureClick> click_;
};

// The dark glossy pill of the overlay: 30 of margin; a release anywhere in the bounds clicks.
class DarkPillButton : public Gtk::Widget {
 public:
  explicit DarkPillButton(std::string title);
  std::function<void()> onClick;
  bool pressed() const { return pressed_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  bool contains_vfunc(double x, double y) const override;

 private:
  std::string title_;
  bool pressed_ = false;
  Hover hover_;
  Glib::RefPtr<Gtk::GestureClick> click_;
};

// The round 40 × 40 button with the Google mark or an envelope. Busy: a press cancels (onCancel).
class SocialButton : public Gtk::Widget {
 public:
  enum class Kind { google, email };
  explicit SocialButton(Kind kind);
  Kind kind() const { return kind_; }
  std::function<void()> onClick;
  std::function<void()> onCancel;
  bool isEnabled() const { return enabled_; }
  void setEnabled(bool enabled);
  bool busy() const { return busy_; }
  void setBusy(bool busy);
  bool pressed() const { return pressed_; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Kind kind_;
  bool enabled_ = true;
  bool busy_ = false;
  bool pressed_ = false;
  Hover hover_;
  Glib::RefPtr<Gtk::GestureClick> click_;
};

// The capsule at the right end of the code field: black at 0.05 (0.10 hovered, 0.18 held, 0.025
// disabled) under a title that its owner sets.
class CodeSendButton : public Gtk::Widget {
 public:
  CodeSendButton();
  std::function<void()> onClick;
  void setEnabled(bool enabled);
  bool isEnabled() const { return enabled_; }
  void setTitle(const std::string& title, const Rgba& color);
  const std::string& title() const { return title_; }
  double titleWidth();

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  std::string title_;
  Rgba color_;
  bool enabled_ = true;
  bool held_ = false;
  Hover hover_;
  Glib::RefPtr<Gtk::GestureClick> click_;
};

// The reveal button of a secure field: an eye, struck through while the text shows.
class EyeButton : public Gtk::Widget {
 public:
  EyeButton();
  std::function<void()> onClick;
  void setRevealed(bool revealed);

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  bool revealed_ = false;
  Glib::RefPtr<Gtk::GestureClick> click_;
};

// The stage's text input: a sunk pill holding one Gtk::Text, with an eye in secure mode and the
// send-code capsule when built with an accessory title. A red ring while invalid (over the focus
// ring), the accent ring while the text has the focus.
class PillField : public Gtk::Widget {
 public:
  PillField(const std::string& placeholder, bool secure = false, std::optional<std::string> accessoryTitle = {});
  ~PillField() override;

  // Empty while a masked note stands in for the content. Setting it clears the note; it reports no
  // change (onChange is for the user's edits).
  std::string text() const;
  void setText(const std::string& text);
  // Puts the eight-dot mask in place of the content; a revealed field shows the note.
  void showMasked(const std::string& note);
  const std::optional<std::string>& maskedNote() const { return maskedNote_; }
  bool invalid() const { return invalid_; }
  void setInvalid(bool invalid);
  void setAccessoryEnabled(bool enabled, const std::string& title);
  bool revealed() const { return showing_; }
  void toggleEye();
  bool isEditing() const;

  std::function<void()> onReturn;
  std::function<void()> onChange;
  std::function<void()> onAccessory;

  Gtk::Text& textField() { return text_; }
  CodeSendButton* accessory() { return accessory_.get(); }
  EyeButton* eye() { return secure_ ? &eye_ : nullptr; }

  static constexpr const char* kMask = "\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7\u00B7";

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;

 private:
  void putText(const std::string& text);
  void textChanged();

  Gtk::Text text_;
  EyeButton eye_;
  std::unique_ptr<CodeSendButton> accessory_;
  bool secure_;
  bool invalid_ = false;
  bool showing_ = false;
  bool settingText_ = false;
  std::optional<std::string> maskedNote_;
  Glib::RefPtr<Gtk::EventControllerFocus> focus_;
};

// The message chip: a raised ground pill with a status dot and one line of text, faded in and out.
class ToastView : public Gtk::Widget {
 public:
  ToastView();
  ~ToastView() override;
  void set(const std::string& text, bool error);
  double fittingWidth() const;
  void show();
  void hide();
  const std::string& text() const { return text_; }
  bool error() const { return error_; }
  // Where the fade is heading (1 shown, 0 hidden) and where it is now.
  double targetAlpha() const { return to_; }
  double alpha() const { return get_opacity(); }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;

 private:
  void fadeTo(double alpha);
  Gtk::Label label_;
  std::string text_;
  bool error_ = false;
  double from_ = 0;
  double to_ = 0;
  gint64 fadeStart_ = -1;
  guint tick_ = 0;
};

// A decorative disc of the overlay: raised (a) or a sunk well (b), 48 of margin for its shadows.
class RingView : public Gtk::Widget {
 public:
  enum class Kind { a, b };
  explicit RingView(Kind kind);
  static constexpr double pad = 48;

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  Kind kind_;
};

// The dark 900-wide overlay: a login invitation on its left half and a sign-up invitation on its
// right half, each panel shifted 90 inwards or outwards with the side.
class OverlayView : public FlippedPanel {
 public:
  OverlayView();
  std::function<void()> onGoLogin;
  std::function<void()> onGoSignup;
  void setProduct(const std::string& title);
  // Places both panels for the side (at once; the stage drives the slide through setPanels).
  void setSide(bool signup);
  void setPanels(double leftX, double rightX);
  double leftX() const { return leftX_; }
  double rightX() const { return rightX_; }
  const std::array<std::unique_ptr<StaticText>, 2>& titles() const { return titles_; }
  DarkPillButton& button(bool right) { return *buttons_[right ? 1 : 0]; }

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

 private:
  void fill(int index, const std::string& title, const std::string& text, const std::string& buttonTitle,
            std::function<void()> action);
  FlippedPanel panels_[2];
  std::vector<std::unique_ptr<Gtk::Widget>> parts_;
  std::array<std::unique_ptr<StaticText>, 2> titles_;
  std::array<DarkPillButton*, 2> buttons_{};
  double leftX_ = -90;
  double rightX_ = 450;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

using LoginIdentity = executor::V3LoginIdentity;

// The drop-down list of local users: a transparent click-catcher over the whole host with a white
// card under the anchor. A row press picks its user; a press outside the card dismisses (no id).
class UserListOverlay : public Gtk::Widget {
 public:
  class Row : public Gtk::Widget {
   public:
    Row(std::string title, bool checked, std::function<void()> onClick);
    bool checked() const { return checked_; }
    const std::string& title() const { return title_; }
    bool hovered() const { return hover_.hovered(); }

   protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

   private:
    std::function<void()> onClick_;
    std::string title_;
    bool checked_;
    Hover hover_;
    Glib::RefPtr<Gtk::GestureClick> click_;
  };

  UserListOverlay(const std::vector<LoginIdentity>& items, std::optional<kit::Uuid> selected, Gtk::Widget& anchor,
                  std::function<void(std::optional<kit::Uuid>)> onPick);
  ~UserListOverlay() override;
  // Shows the list over the host (above everything in it), the card 6 below the anchor. Nothing
  // when the anchor is gone.
  void present(FlippedPanel& host);
  Frame cardFrame() const { return card_; }
  std::vector<Row*> rows() const;

 protected:
  void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;
  void size_allocate_vfunc(int width, int height, int baseline) override;
  void measure_vfunc(Gtk::Orientation orientation, int for_size, int& minimum, int& natural, int& minimum_baseline,
                     int& natural_baseline) const override;

 private:
  std::vector<std::unique_ptr<Row>> rows_;
  Frame card_;
  std::vector<Frame> rowFrames_;
  GtkWidget* anchorObject_ = nullptr;  // weak: cleared when the anchor goes
  std::function<void(std::optional<kit::Uuid>)> onPick_;
  Glib::RefPtr<Gtk::GestureClick> click_;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace orv::ui::stage
