#include "ui/V3Dialog.h"

#include <glibmm/main.h>

#include <gtkmm/editable.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/snapshot.h>

#include <boost/asio/async_result.hpp>
#include <boost/asio/executor_work_guard.hpp>

#include <cmath>
#include <map>
#include <optional>

#include "ui/Kit.h"
#include "ui/Layout.h"

namespace orv::ui {

namespace {

const FontSpec kButtonFont{12.5, FontWeight::medium};

std::map<const V3Dialog*, std::shared_ptr<V3Dialog>>& activeDialogs() {
  static std::map<const V3Dialog*, std::shared_ptr<V3Dialog>> active;
  return active;
}

bool isNamedHostWindow(const Glib::ustring& name) {
  std::string text = name;
  return text.size() >= std::string("split--window").size() && text.rfind("split-", 0) == 0 &&
         text.compare(text.size() - 7, 7, "-window") == 0;
}

// The window an application-modal dialog belongs to: the first visible "split-…-window", else the
// active window, else any visible window.
Gtk::Window* modalParent(const Gtk::Window* except) {
  Gtk::Window* active = nullptr;
  Gtk::Window* visible = nullptr;
  for (Gtk::Window* window : Gtk::Window::list_toplevels()) {
    if (window == except || !window->get_visible()) continue;
    if (isNamedHostWindow(window->get_name())) return window;
    if (active == nullptr && window->is_active()) active = window;
    if (visible == nullptr) visible = window;
  }
  return active != nullptr ? active : visible;
}

}  // namespace

// --- Button --------------------------------------------------------------------------------------------

V3DialogButton::V3DialogButton(std::string title, bool primary)
    : Control(false, false), title_(std::move(title)), primary_(primary) {
  auto keys = Gtk::EventControllerKey::create();
  keys->signal_key_pressed().connect(
      [this](guint keyval, guint, Gdk::ModifierType state) {
        if (keyval != GDK_KEY_space || hasCommandModifier(state)) return false;
        performClick();
        return true;
      },
      false);
  add_controller(keys);
}

void V3DialogButton::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                   int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  if (orientation == Gtk::Orientation::VERTICAL) {
    minimum = natural = 32;
    return;
  }
  auto layout = makeLayout(const_cast<V3DialogButton&>(*this), title_, kButtonFont);
  minimum = natural = static_cast<int>(dialogButtonWidth(layoutWidth(layout)));
}

void V3DialogButton::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
  const double width = get_width();
  const double height = get_height();
  auto cr = cairoFor(snapshot, *this);
  const double alpha = isEnabled() ? 1 : 0.45;
  roundedRectangle(cr, 1, 1, width - 2, height - 2, V3StrategyModalStyle::radius);
  Rgba fill = primary_ ? V3SettingsStyle::accent.withAlpha(alpha) : Rgba{1, 1, 1, alpha};
  setSourceColor(cr, fill);
  cr->fill_preserve();
  if (!primary_ && isPressed()) {
    // The pressed secondary button: the quiet fill over its white.
    setSourceColor(cr, V3SettingsStyle::fill);
    cr->fill_preserve();
  }
  if (has_focus()) {
    setSourceColor(cr, V3SettingsStyle::accent);
    cr->set_line_width(2);
  } else {
    setSourceColor(cr, V3SettingsStyle::line);
    cr->set_line_width(1);
  }
  cr->stroke();
  auto layout = makeLayout(*this, title_, kButtonFont);
  Rgba ink = primary_ ? Rgba{1, 1, 1, alpha} : V3SettingsStyle::txt.withAlpha(alpha);
  setSourceColor(cr, ink);
  cr->move_to((width - layoutWidth(layout)) / 2, height / 2 - layoutHeight(layout) / 2);
  layout->show_in_cairo_context(cr);
}

// --- Dialog --------------------------------------------------------------------------------------------

std::shared_ptr<V3Dialog> V3Dialog::create() { return std::shared_ptr<V3Dialog>(new V3Dialog()); }

V3Dialog::V3Dialog() {
  installKit();
  card_.add_css_class("v3-dialog-card");
  heading_.set_xalign(0);
  heading_.set_wrap(true);
  heading_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  heading_.set_lines(2);
  heading_.set_ellipsize(Pango::EllipsizeMode::END);
  heading_.set_max_width_chars(1);
  styleLabel(heading_, {16, FontWeight::semibold}, V3SettingsStyle::txt);
  detail_.set_xalign(0);
  detail_.set_wrap(true);
  detail_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
  detail_.set_max_width_chars(1);
  detail_.set_visible(false);
  styleLabel(detail_, {13, FontWeight::regular}, V3SettingsStyle::txt2);
}

V3Dialog::~V3Dialog() {
  if (accessory_ != nullptr) accessory_->remove_destroy_notify_callback(&accessoryWatch_);
  if (accessory_ != nullptr && accessory_->get_parent() == &body_) body_.remove(*accessory_);
  if (modalWindow_) {
    modalWindow_->unset_child();
    // The dialog may go inside its own window's key or close handler (its completion dropped the last
    // reference): the window leaves its parent now and is deleted once that handler has returned, so
    // GTK never reaches it freed.
    modalWindow_->set_visible(false);
    modalWindow_->unset_transient_for();
    Glib::signal_idle().connect_once([window = std::shared_ptr<Gtk::Window>(std::move(modalWindow_))] {});
  }
}

void V3Dialog::setMessageText(std::string text) {
  messageText_ = std::move(text);
  heading_.set_text(messageText_);
}

void V3Dialog::setInformativeText(std::string text) {
  informativeText_ = std::move(text);
  detail_.set_text(informativeText_);
  detail_.set_visible(!informativeText_.empty());
  if (prepared_) card_.queue_resize();
}

void V3Dialog::setAccessoryView(Gtk::Widget* view) {
  if (accessory_ != nullptr) accessory_->remove_destroy_notify_callback(&accessoryWatch_);
  accessory_ = view;
  // Forget a caller's accessory that goes before the dialog.
  accessoryWatch_.slot = &accessory_;
  if (view != nullptr) {
    view->add_destroy_notify_callback(&accessoryWatch_, [](sigc::notifiable* data) {
      *static_cast<WidgetWatch*>(data)->slot = nullptr;
    });
  }
}

V3DialogButton& V3Dialog::addButton(const std::string& title) {
  bool primary = buttons_.empty();
  owned_.push_back(std::make_unique<V3DialogButton>(title, primary));
  auto* button = owned_.back().get();
  button->index_ = static_cast<int>(buttons_.size());
  button->signal_clicked().connect([this, index = button->index_] { chosen(index); });
  buttons_.push_back(button);
  return *button;
}

void V3Dialog::prepare() {
  if (prepared_) return;
  prepared_ = true;
  if (buttons_.empty()) addButton(kAcknowledgeTitle);
  if (!isCompact) card_.add_css_class("regular");
  const int headingTop = isCompact ? 16 : 20;
  heading_.set_margin_start(20);
  heading_.set_margin_end(20);
  heading_.set_margin_top(headingTop);
  heading_.set_text(messageText_);
  for (Gtk::Box* rule : {&upperRule_, &lowerRule_}) {
    rule->add_css_class("v3-dialog-rule");
    if (!isCompact) rule->add_css_class("regular");
    rule->set_size_request(-1, isCompact ? 0 : 1);
  }
  upperRule_.set_margin_top(isCompact ? 8 : 20);
  body_.set_spacing(10);
  body_.set_margin_start(20);
  body_.set_margin_end(20);
  body_.set_margin_top(isCompact ? 0 : 20);
  body_.append(detail_);
  double accessoryWidth = 0;
  if (accessory_ != nullptr) {
    int minimum = 0;
    int natural = 0;
    int baseline = 0;
    accessory_->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, baseline);
    accessoryWidth = std::max(natural, accessory_->get_width());
    if (auto* parent = accessory_->get_parent()) {
      g_object_ref(accessory_->gobj());
      accessory_->unparent();
      (void)parent;
      body_.append(*accessory_);
      g_object_unref(accessory_->gobj());
    } else {
      body_.append(*accessory_);
    }
    accessory_->set_halign(Gtk::Align::START);
    // Editable fields of the accessory show their text centred, as every input of the application.
    std::function<void(Gtk::Widget&)> styleFields = [&](Gtk::Widget& widget) {
      if (auto* editable = dynamic_cast<Gtk::Editable*>(&widget)) {
        if (editable->get_editable()) editable->set_alignment(0.5);
      }
      for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
        styleFields(*child);
      }
    };
    styleFields(*accessory_);
  }
  lowerRule_.set_margin_top(isCompact ? 12 : 24);
  buttonRow_.set_spacing(8);
  buttonRow_.set_halign(Gtk::Align::END);
  buttonRow_.set_margin_end(16);
  buttonRow_.set_margin_top(isCompact ? 0 : 14);
  buttonRow_.set_margin_bottom(14);
  std::vector<double> widths;
  for (auto it = buttons_.rbegin(); it != buttons_.rend(); ++it) buttonRow_.append(**it);
  for (auto* button : buttons_) {
    int minimum = 0;
    int natural = 0;
    int baseline = 0;
    button->measure(Gtk::Orientation::HORIZONTAL, -1, minimum, natural, baseline, baseline);
    widths.push_back(natural);
  }
  const double width = dialogWidth(isCompact, accessoryWidth, widths);
  card_.set_size_request(static_cast<int>(std::ceil(width)), -1);
  card_.append(heading_);
  card_.append(upperRule_);
  card_.append(body_);
  card_.append(lowerRule_);
  card_.append(buttonRow_);
  detail_.set_visible(!informativeText_.empty());
}

void V3Dialog::beginSheetModal(SheetHost& host, std::function<void(int)> handler) {
  prepare();
  auto self = shared_from_this();
  activeDialogs()[this] = self;
  sheetHost_ = &host;
  std::weak_ptr<V3Dialog> weak = self;
  host.beginSheet(
      card_,
      [weak, handler = std::move(handler)](int code) {
        auto dialog = weak.lock();
        if (dialog) dialog->sheetHost_ = nullptr;
        if (handler) handler(code);
        if (dialog) activeDialogs().erase(dialog.get());
      },
      [weak](guint keyval, Gdk::ModifierType state, bool capture) {
        auto dialog = weak.lock();
        return dialog && capture && dialog->handleKey(keyval, state);
      });
}

void V3Dialog::presentModal(std::function<void(int)> completion) {
  prepare();
  modalCompletion_ = std::move(completion);
  if (!modalWindow_) {
    modalWindow_ = std::make_unique<Gtk::Window>();
    modalWindow_->add_css_class("v3-modal");
    modalWindow_->set_decorated(false);
    modalWindow_->set_resizable(false);
    modalWindow_->set_modal(true);
    modalWindow_->set_child(card_);
    auto keys = Gtk::EventControllerKey::create();
    keys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType state) { return handleKey(keyval, state); }, false);
    modalWindow_->add_controller(keys);
    modalWindow_->signal_close_request().connect(
        [this] {
          cancel();
          return true;
        },
        false);
  }
  modalWindow_->set_title(messageText_);
  if (auto* parent = modalParent(modalWindow_.get())) modalWindow_->set_transient_for(*parent);
  else modalWindow_->unset_transient_for();
  modalWindow_->present();
  modalWindow_->unset_focus();
}

asio::awaitable<int> V3Dialog::runModal() {
  auto self = shared_from_this();
  return awaitAnswer([self](std::function<void(int)> done) { self->presentModal(std::move(done)); });
}

asio::awaitable<int> awaitAnswer(std::function<void(std::function<void(int)>)> present) {
  auto initiation = [present = std::move(present)](auto handler) {
    using Handler = decltype(handler);
    struct Pending {
      Handler handler;
      asio::executor_work_guard<asio::associated_executor_t<Handler>> work;
    };
    auto work = asio::make_work_guard(asio::get_associated_executor(handler));
    auto pending = std::make_shared<std::optional<Pending>>(Pending{std::move(handler), std::move(work)});
    present([pending](int code) {
      if (!pending->has_value()) return;
      Pending taken = std::move(**pending);
      pending->reset();
      auto executor = taken.work.get_executor();
      asio::post(executor, [handler = std::move(taken.handler), code]() mutable { std::move(handler)(code); });
    });
  };
  co_return co_await asio::async_initiate<const asio::use_awaitable_t<>, void(int)>(initiation, asio::use_awaitable);
}

void V3Dialog::chosen(int index) { finish(kFirstButtonResponse + index); }

void V3Dialog::finish(int code) {
  if (sheetHost_ != nullptr) {
    sheetHost_->endSheet(card_, code);
    return;
  }
  if (modalWindow_ && modalWindow_->get_visible()) {
    auto self = shared_from_this();  // the completion may drop the caller's last reference
    modalWindow_->set_visible(false);
    auto completion = std::move(modalCompletion_);
    modalCompletion_ = nullptr;
    if (completion) completion(code);
  }
}

void V3Dialog::cancel() {
  std::vector<DialogButtonState> states;
  for (auto* button : buttons_) states.push_back({button->title(), button->isEnabled()});
  if (auto index = dialogEscapeButton(states)) buttons_[static_cast<std::size_t>(*index)]->performClick();
}

void V3Dialog::confirm() {
  std::vector<DialogButtonState> states;
  for (auto* button : buttons_) states.push_back({button->title(), button->isEnabled(), button->answersReturn()});
  if (auto index = dialogReturnButton(states)) buttons_[static_cast<std::size_t>(*index)]->performClick();
}

bool V3Dialog::handleKey(guint keyval, Gdk::ModifierType state) {
  if (hasCommandModifier(state)) return false;
  switch (keyval) {
    case GDK_KEY_Tab:
    case GDK_KEY_KP_Tab:
    case GDK_KEY_ISO_Left_Tab:
      advanceFocus(keyval == GDK_KEY_ISO_Left_Tab ||
                   (state & Gdk::ModifierType::SHIFT_MASK) == Gdk::ModifierType::SHIFT_MASK);
      return true;
    case GDK_KEY_Return:
    case GDK_KEY_KP_Enter:
    case GDK_KEY_ISO_Enter:
      confirm();
      return true;
    case GDK_KEY_Escape:
      cancel();
      return true;
    default:
      return false;
  }
}

std::vector<Gtk::Widget*> V3Dialog::focusCandidates() {
  std::vector<Gtk::Widget*> found;
  std::function<void(Gtk::Widget&)> visit = [&](Gtk::Widget& widget) {
    if (!widget.get_visible()) return;
    if (auto* editable = dynamic_cast<Gtk::Editable*>(&widget)) {
      if (editable->get_editable() && widget.is_sensitive()) {
        found.push_back(&widget);
        return;
      }
    } else if (widget.get_focusable() && widget.is_sensitive()) {
      found.push_back(&widget);
      return;
    }
    for (Gtk::Widget* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) {
      visit(*child);
    }
  };
  visit(card_);
  return found;
}

void V3Dialog::advanceFocus(bool backwards) {
  auto candidates = focusCandidates();
  if (candidates.empty()) return;
  auto* root = card_.get_root();
  Gtk::Widget* focus = root != nullptr ? root->get_focus() : nullptr;
  std::optional<int> current;
  for (std::size_t i = 0; i < candidates.size() && focus != nullptr; ++i) {
    if (focus == candidates[i] || focus->is_ancestor(*candidates[i])) {
      current = static_cast<int>(i);
      break;
    }
  }
  auto next = nextFocusIndex(current, static_cast<int>(candidates.size()), backwards);
  if (!next) return;
  Gtk::Widget* target = candidates[static_cast<std::size_t>(*next)];
  target->grab_focus();
  if (auto* editable = dynamic_cast<Gtk::Editable*>(target)) editable->select_region(0, -1);
  for (auto* candidate : candidates) candidate->queue_draw();
}

std::size_t V3Dialog::activeCount() { return activeDialogs().size(); }

}  // namespace orv::ui
