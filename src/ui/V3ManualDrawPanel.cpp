#include "ui/V3ManualDrawPanel.h"

#include <glibmm/main.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/overlay.h>
#include <gtkmm/window.h>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>
#include <map>

#include "kit/MainThread.h"
#include "ui/Kit.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3DrawRecordTexts.h"
#include "ui/V3HeaderPillControl.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3ManualDrawRules.h"

namespace orv::ui {

namespace manualRules = V3ManualDrawRules;

namespace {

constexpr const char* kManualHint = "仅填写 Q1、Q2、Q3，软件自动求和。";

// The open panels by the scopeID of their draw history runtime.
std::map<kit::Uuid, V3ManualDrawPanel*>& manualDrawPanels() {
  static auto* panels = new std::map<kit::Uuid, V3ManualDrawPanel*>();  // lives for the process
  return *panels;
}

std::string manualFailureText(std::exception_ptr error) { return V3HomepageDisplayModel::errorDescription(error); }

}  // namespace

V3ManualDrawPanel::V3ManualDrawPanel() : Gtk::Box(Gtk::Orientation::VERTICAL), loading_(kit::mainthread::executor()) {
  set_name("v3-manual-draw-panel");
}

V3ManualDrawPanel::V3ManualDrawPanel(history::V3HistoryRuntimeConnection connection)
    : Gtk::Box(Gtk::Orientation::VERTICAL),
      connection_(std::move(connection)),
      scope_(connection_->scopeID),
      loading_(kit::mainthread::executor()) {
  set_name("v3-manual-draw-panel");
  installKit();
  buildCard();
  // A press outside the card closes the panel and reaches nothing beneath it.
  auto press = Gtk::GestureClick::create();
  press->set_button(0);
  press->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
  press->signal_pressed().connect([this, press](int, double x, double y) {
    double cardX = 0, cardY = 0;
    if (translate_coordinates(*card_, x, y, cardX, cardY) && card_->contains(cardX, cardY)) return;
    press->set_state(Gtk::EventSequenceState::CLAIMED);
    dismiss();
  });
  add_controller(press);
  signal_unmap().connect([this] { leave(); });
}

V3ManualDrawPanel::~V3ManualDrawPanel() {
  lifeline_.end();
  leave();
}

void V3ManualDrawPanel::buildCard() {
  card_ = Gtk::make_managed<V3PeriodCard>();
  card_->set_size_request(static_cast<int>(manualRules::kCardWidth), static_cast<int>(manualRules::kCardHeight));
  card_->set_halign(Gtk::Align::START);
  card_->set_valign(Gtk::Align::START);

  auto* title = V3SettingsLabel("手动开奖", 15, FontWeight::semibold);
  period_ = V3SettingsLabel("读取开奖钟…", 13);
  time_ = V3SettingsLabel("", 13);
  sum_ = V3SettingsLabel("和值：—", 13);
  status_ = V3SettingsLabel(kManualHint, 12, FontWeight::regular, V3SettingsStyle::txt2);
  status_->set_wrap(true);
  status_->set_ellipsize(Pango::EllipsizeMode::NONE);
  status_->set_max_width_chars(1);
  status_->set_hexpand(true);
  for (auto* label : {title, period_, time_, sum_, status_}) label->set_xalign(0);

  auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 16);
  for (int i = 0; i < 3; ++i) {
    const std::string number = std::to_string(i + 1);
    auto* field = Gtk::make_managed<Gtk::Entry>();
    field->set_name("v3-manual-q" + number);
    field->set_alignment(0.5);
    field->set_size_request(80, 40);
    field->set_hexpand(false);
    field->set_width_chars(1);
    field->set_max_width_chars(1);
    Pango::AttrList attributes;
    auto size = Pango::Attribute::create_attr_size(24 * PANGO_SCALE);
    auto weight = Pango::Attribute::create_attr_weight(Pango::Weight::SEMIBOLD);
    auto figures = Pango::Attribute::create_attr_font_features("tnum");
    attributes.insert(size);
    attributes.insert(weight);
    attributes.insert(figures);
    field->set_attributes(attributes);
    gtk_accessible_update_property(GTK_ACCESSIBLE(field->gobj()), GTK_ACCESSIBLE_PROPERTY_LABEL, ("Q" + number).c_str(), -1);
    field->signal_changed().connect([this] { updateSum(); });
    fields_[static_cast<std::size_t>(i)] = field;
    auto* label = V3SettingsLabel("Q" + number, 13);
    label->set_xalign(0);
    row->append(*V3SettingsLayout::vStack({label, field}, 5));
  }

  confirm_ = Gtk::make_managed<V3SettingsActionButton>("确认开奖", V3SettingsActionButton::Kind::primary);
  confirm_->setEnabled(false);
  confirm_->signal_clicked().connect([this] { submit(); });

  auto* stack = V3SettingsLayout::vStack({title, period_, time_, row, sum_, status_, confirm_}, 13);
  stack->set_margin_top(20);
  stack->set_margin_start(24);
  stack->set_margin_end(24);
  stack->set_margin_bottom(18);
  stack->set_halign(Gtk::Align::FILL);
  card_->append(*stack);
  append(*card_);
}

void V3ManualDrawPanel::show(const history::V3HistoryRuntimeConnection& connection, Gtk::Widget& anchor) {
  auto* window = dynamic_cast<Gtk::Window*>(anchor.get_root());
  if (window == nullptr || window->get_child() == nullptr) return;
  auto& panels = manualDrawPanels();
  if (auto found = panels.find(connection.scopeID); found != panels.end()) {
    found->second->dismiss();
    return;
  }
  // The card's place, fixed once from the anchor and the content's size (before the window's sheet
  // overlay may be made around the content).
  Gtk::Widget& content = *window->get_child();
  const double width = content.get_width();
  const double height = content.get_height();
  double midX = width / 2, bottom = 0;
  double anchorX = 0, anchorY = 0;
  if (anchor.translate_coordinates(content, 0, 0, anchorX, anchorY)) {
    midX = anchorX + anchor.get_width() / 2.0;
    bottom = anchorY + anchor.get_height();
  }
  const auto origin = manualRules::cardOrigin(midX, bottom, width, height);
  auto& overlay = SheetHost::of(*window).overlay();
  auto* panel = Gtk::make_managed<V3ManualDrawPanel>(connection);
  panels[connection.scopeID] = panel;
  // A content smaller than the card starts it at its edge.
  panel->card_->set_margin_start(std::max(0, static_cast<int>(origin.x)));
  panel->card_->set_margin_top(std::max(0, static_cast<int>(origin.y)));
  panel->set_halign(Gtk::Align::FILL);
  panel->set_valign(Gtk::Align::FILL);
  overlay.add_overlay(*panel);
  panel->load();
}

V3ManualDrawPanel* V3ManualDrawPanel::openPanelForValidation(Gtk::Widget& anchor) {
  for (const auto& [scope, panel] : manualDrawPanels()) {
    if (panel->get_root() == anchor.get_root() && panel->get_visible()) return panel;
  }
  return nullptr;
}

void V3ManualDrawPanel::leave() {
  loadingStopped_ = true;
  loading_.cancelAll();
  if (!scope_) return;
  auto& panels = manualDrawPanels();
  if (auto found = panels.find(*scope_); found != panels.end() && found->second == this) panels.erase(found);
}

void V3ManualDrawPanel::dismiss() {
  if (dismissed_) return;
  dismissed_ = true;
  // Ends any editing in the fields.
  if (auto* window = dynamic_cast<Gtk::Window*>(get_root())) window->set_focus(*window->get_child());
  leave();
  set_visible(false);
  // Leaves the overlay at the next turn: this may run inside the panel's own event handlers.
  reference();
  Glib::signal_idle().connect_once([this] {
    if (auto* overlay = dynamic_cast<Gtk::Overlay*>(get_parent())) overlay->remove_overlay(*this);
    unreference();
  });
}

void V3ManualDrawPanel::load() {
  if (!connection_) return;
  loading_.spawn(this, "manualDraw.load", &V3ManualDrawPanel::loadBody, *connection_);
}

asio::awaitable<void> V3ManualDrawPanel::loadBody(kit::OwnerRef<V3ManualDrawPanel> self,
                                                  history::V3HistoryRuntimeConnection connection) {
  history::V3ManualDrawTicket ticket;
  std::exception_ptr failure;
  try {
    ticket = co_await connection.beginManualDraw();
  } catch (...) {
    failure = std::current_exception();
  }
  // A stopped load (the panel closed or left its window) touches nothing.
  if (!self || self->loadingStopped_) co_return;
  if (failure) {
    self->period_->set_text(manualRules::loadFailureSummary(failure));
    self->status_->set_text(manualFailureText(failure));
    for (auto* field : self->fields_) field->set_sensitive(false);
    co_return;
  }
  if (!self) co_return;
  self->ticket_ = ticket;
  self->period_->set_text("期号：" + std::to_string(ticket.period));
  self->time_->set_text("开奖时间：" + V3ShanghaiCalendar::shared().dateTimeText(ticket.openAt));
  self->confirm_->setEnabled(true);
  if (!connection.snapshots) co_return;
  auto stream = connection.snapshots();
  while (true) {
    auto next = co_await stream.next();
    if (!next || !self || self->loadingStopped_) co_return;
    self->applySnapshot(*next);
  }
}

void V3ManualDrawPanel::applySnapshot(const history::V3HistoryRuntimeSnapshot& snapshot) {
  if (!ticket_) return;
  if (snapshot.activeUserID != ticket_->userID) {
    confirm_->setEnabled(false);
    status_->set_text("登录用户已变更，请关闭后重新打开。");
    return;
  }
  const std::int64_t latest = snapshot.latestRecord ? snapshot.latestRecord->period : 0;
  if (latest < ticket_->period) return;
  confirm_->setEnabled(false);
  const history::V3HistoryRecord* record = nullptr;
  if (snapshot.latestRecord && snapshot.latestRecord->period == ticket_->period) {
    record = &*snapshot.latestRecord;
  } else {
    for (const auto& corrected : snapshot.correctedManualDraws) {
      if (corrected.period == ticket_->period) {
        record = &corrected;
        break;
      }
    }
  }
  if (record != nullptr && record->source != "manual-pending") {
    const std::array<std::int64_t, 3> balls = {record->ball1, record->ball2, record->ball3};
    for (std::size_t i = 0; i < 3; ++i) fields_[i]->set_text(std::to_string(balls[i]));
    sum_->set_text("和值：" + std::to_string(record->sum));
  }
  status_->set_text("本期已开奖，无需再次提交。");
}

void V3ManualDrawPanel::updateSum() {
  sum_->set_text(manualRules::sumText({fields_[0]->get_text(), fields_[1]->get_text(), fields_[2]->get_text()}));
}

void V3ManualDrawPanel::submit() {
  if (!ticket_ || !connection_) return;
  const auto balls = manualRules::strictBalls({fields_[0]->get_text(), fields_[1]->get_text(), fields_[2]->get_text()});
  if (!balls) {
    status_->set_text(std::string(history::description(history::V3ManualDrawFailure::invalidBalls)));
    return;
  }
  confirm_->setEnabled(false);
  asio::co_spawn(kit::mainthread::executor(),
                 submitBody(kit::OwnerRef<V3ManualDrawPanel>(this, lifeline_.token()), *connection_, *ticket_,
                            {(*balls)[0], (*balls)[1], (*balls)[2]}),
                 asio::detached);
}

asio::awaitable<void> V3ManualDrawPanel::submitBody(kit::OwnerRef<V3ManualDrawPanel> self,
                                                    history::V3HistoryRuntimeConnection connection,
                                                    history::V3ManualDrawTicket ticket, std::vector<std::int64_t> balls) {
  std::exception_ptr failure;
  try {
    co_await connection.submitManualDraw(ticket, std::move(balls));
  } catch (...) {
    failure = std::current_exception();
  }
  if (!self) co_return;
  if (!failure) {
    self->dismiss();
    co_return;
  }
  self->status_->set_text(manualFailureText(failure));
}

}  // namespace orv::ui
