#include "ui/V3HomepageDisplayShell.h"

#include <gtk/gtk.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <glibmm/main.h>

#include <algorithm>
#include <chrono>
#include <cmath>

#include "browser/V3BrowserChrome.h"
#include "kit/TimeZone.h"
#include "ui/DesignTokens.h"
#include "ui/V3HairlineView.h"
#include "ui/V3HomepageDisplayModel.h"
#include "ui/V3HomepagePublicHeaderView.h"
#include "ui/V3HomepageStrategySidebarView.h"
#include "ui/V3SettingsPage.h"
#include "ui/V3V2SidebarColumn.h"

namespace orv::ui {

namespace {

constexpr double kLeftWidth = UIConstants::leftWidth;
constexpr double kCenterMinimum = UIConstants::centerWidth;
constexpr double kRightWidth = UIConstants::rightWidth;

void installShellStyle() {
  installStyle(".v3-shell-white { background-color: white; }\n");
}

void measureChild(Gtk::Widget& child, Gtk::Orientation orientation, int forSize, int& minimum, int& natural) {
  int min = 0, nat = 0, minBase = -1, natBase = -1;
  child.measure(orientation, forSize, min, nat, minBase, natBase);
  minimum = min;
  natural = nat;
}

}  // namespace

std::optional<V3ShellRightColumn> v3ResponsiveRightColumn(double shellWidth, bool requestedRightVisible,
                                                          bool hasRightColumn, bool hasCustomBody) {
  if (hasCustomBody || !hasRightColumn) return std::nullopt;
  // The left width counts whether or not the left column is shown.
  const bool fits = shellWidth >= kLeftWidth + kCenterMinimum + kRightWidth;
  const bool show = requestedRightVisible && fits;
  return V3ShellRightColumn{show, show ? kRightWidth : 0};
}

std::string v3BeijingText(kit::Instant instant, const std::string& format) {
  auto seconds = static_cast<std::int64_t>(std::floor(instant.secondsSince1970));
  std::int64_t local = seconds;
  try {
    static const kit::TimeZone beijing = kit::TimeZone::locate("Asia/Shanghai");
    local = beijing.localTime(seconds);
  } catch (const std::exception&) {
    // The program never runs without the zone (it stops at start-up); UTC keeps this total.
  }
  using namespace std::chrono;
  const auto days = static_cast<std::int64_t>(std::floor(static_cast<double>(local) / 86400.0));
  const year_month_day date{sys_days{std::chrono::days{days}}};
  const std::int64_t inDay = local - days * 86400;
  auto two = [](long value) { return (value < 10 ? "0" : "") + std::to_string(value); };
  std::string out;
  for (std::size_t i = 0; i < format.size();) {
    if (format.compare(i, 4, "yyyy") == 0) {
      out += std::to_string(static_cast<int>(date.year()));
      i += 4;
    } else if (format.compare(i, 2, "MM") == 0) {
      out += two(static_cast<long>(static_cast<unsigned>(date.month())));
      i += 2;
    } else if (format.compare(i, 2, "dd") == 0) {
      out += two(static_cast<long>(static_cast<unsigned>(date.day())));
      i += 2;
    } else if (format.compare(i, 2, "HH") == 0) {
      out += two(static_cast<long>(inDay / 3600));
      i += 2;
    } else if (format.compare(i, 2, "mm") == 0) {
      out += two(static_cast<long>(inDay / 60 % 60));
      i += 2;
    } else if (format.compare(i, 2, "ss") == 0) {
      out += two(static_cast<long>(inDay % 60));
      i += 2;
    } else {
      out += format[i++];
    }
  }
  return out;
}

// The row of columns: the left column, the centre (the workspace, or the centre column with the body)
// and, without a body, the right host. Widths: left 300 (0 while hidden), right 300 while shown, the
// centre the rest.
class V3HomepageDisplayShell::Row : public Gtk::Widget {
 public:
  explicit Row(V3HomepageDisplayShell& shell) : shell_(shell) {}
  ~Row() override {
    while (Gtk::Widget* child = get_first_child()) child->unparent();
  }
  Gtk::Widget* left = nullptr;
  Gtk::Widget* centre = nullptr;
  Gtk::Widget* right = nullptr;
  int widths[3] = {0, 0, 0};

 protected:
  Gtk::SizeRequestMode get_request_mode_vfunc() const override { return Gtk::SizeRequestMode::CONSTANT_SIZE; }
  void measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural, int& minimumBaseline,
                     int& naturalBaseline) const override {
    minimumBaseline = naturalBaseline = -1;
    const double leftWidth = shell_.isLeftVisible_ ? kLeftWidth : 0;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
      // The right column never holds the row wide: it collapses instead.
      minimum = static_cast<int>(leftWidth + kCenterMinimum);
      natural = static_cast<int>(leftWidth + kCenterMinimum +
                                 (right != nullptr && shell_.requestedRightVisible_ ? kRightWidth : 0));
      return;
    }
    minimum = natural = 0;
    for (Gtk::Widget* child : {left, centre, right}) {
      if (child == nullptr || !child->get_visible()) continue;
      int min = 0, nat = 0;
      measureChild(*child, orientation, -1, min, nat);
      minimum = std::max(minimum, min);
      natural = std::max(natural, nat);
    }
  }
  void size_allocate_vfunc(int width, int height, int) override {
    const int leftWidth = shell_.isLeftVisible_ ? static_cast<int>(kLeftWidth) : 0;
    const bool rightShown = right != nullptr && shell_.isRightVisible_;
    if (right != nullptr) right->set_child_visible(rightShown);
    const int rightWidth = rightShown ? static_cast<int>(shell_.rightWidth_) : 0;
    const int centreWidth = std::max(0, width - leftWidth - rightWidth);
    widths[0] = leftWidth;
    widths[1] = centreWidth;
    widths[2] = rightWidth;
    auto place = [height](Gtk::Widget* child, int x, int w) {
      if (child == nullptr || !child->get_visible() || !child->get_child_visible()) return;
      int min = 0, nat = 0;
      measureChild(*child, Gtk::Orientation::HORIZONTAL, height, min, nat);
      child->size_allocate(Gtk::Allocation(x, 0, w, height), -1);
    };
    if (leftWidth > 0) place(left, 0, leftWidth);
    place(centre, leftWidth, centreWidth);
    if (rightShown) place(right, leftWidth + centreWidth, rightWidth);
  }

 private:
  V3HomepageDisplayShell& shell_;
};

V3HomepageDisplayShell::V3HomepageDisplayShell(std::shared_ptr<V3HomepageDisplayModel> model,
                                               const std::string& userDisplayName, LocalCommandHandler onLocalCommand,
                                               std::shared_ptr<V3SidebarToggleHosting> leftColumn,
                                               std::shared_ptr<V3SidebarToggleHosting> rightColumn,
                                               bool hasRightColumn, Gtk::Widget* centerBody,
                                               Gtk::Widget* clockControls,
                                               std::vector<V3SettingsSection> sections,
                                               std::vector<V3CustomSettingsSection> customSections)
    : settingsSections(std::move(sections)),
      customSettingsSections(std::move(customSections)),
      model_(std::move(model)),
      hasRightColumn_(hasRightColumn),
      historyConnection_(history::V3HistoryRuntimeConnection::disconnected()),
      publicDrawConnection_(V3PublicDrawConnection::disconnected()),
      onLocalCommand_(std::move(onLocalCommand)) {
  installShellStyle();
  add_css_class("v3-homepage-display-shell");
  center_ = std::make_unique<V3HomepageStrategyWorkspaceView>(model_, centerBody, centerBody != nullptr, clockControls);
  left_ = leftColumn ? std::move(leftColumn) : std::make_shared<V3V2SidebarColumn>(model_, userDisplayName);
  if (hasRightColumn_) {
    right_ = rightColumn ? std::move(rightColumn) : std::make_shared<V3HomepageStrategySidebarView>(model_);
  }
  isRightVisible_ = requestedRightVisible_ = hasRightColumn_;
  rightHost_.add_css_class("v3-shell-white");
  if (right_) {
    right_->hostingView().set_hexpand(true);
    right_->hostingView().set_vexpand(true);
    rightHost_.append(right_->hostingView());
  }

  row_ = std::make_unique<Row>(*this);
  row_->left = &left_->hostingView();
  row_->left->set_parent(*row_);
  if (centerBody != nullptr) {
    // The centre column: the header band (the workspace, then the right host), a hairline, the body.
    centerColumn_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
    centerColumn_->add_css_class("v3-shell-white");
    band_ = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    band_->set_size_request(-1, static_cast<int>(V3HomepagePublicHeaderView::height));
    band_->set_vexpand(false);  // the body takes the height
    center_->set_hexpand(true);
    band_->append(*center_);
    if (right_) {
      rightHost_.set_size_request(static_cast<int>(kRightWidth), -1);
      band_->append(rightHost_);
    }
    hairline_ = std::make_unique<V3HairlineView>();
    hairline_->set_size_request(-1, 1);
    centerBody->set_vexpand(true);
    centerColumn_->append(*band_);
    centerColumn_->append(*hairline_);
    centerColumn_->append(*centerBody);
    row_->centre = centerColumn_.get();
  } else {
    row_->centre = center_.get();
    if (right_) row_->right = &rightHost_;
  }
  row_->centre->set_parent(*row_);
  if (row_->right != nullptr) row_->right->set_parent(*row_);
  row_->set_parent(*this);

  std::weak_ptr<bool> alive = alive_;
  toggle_.onClick = [this, alive] {
    if (!alive.expired()) setRightVisible(!isRightVisible_);
  };
  leftToggle_.onClick = [this, alive] {
    if (!alive.expired()) setLeftVisible(!isLeftVisible_);
  };
  model_->localCommandHandler = [this, alive](const executor::HomepageUICommand& command) {
    return !alive.expired() && handle(command);
  };
  strategyDialogs_ = std::make_shared<V3HomepageStrategyDialogController>(model_);
  model_->onOpenRunSettings = [this, alive](const executor::HomepageStrategyLibraryItem& item) {
    if (!alive.expired()) strategyDialogs_->presentRunSettings(item, window());
  };
  if (right_) park(toggle_, right_->toggleParkingHost());
  toggle_.set_visible(!center_->hasCustomBody());
  park(leftToggle_, left_->toggleParkingHost());
  updateResponsiveSidebar(0, false);
}

V3HomepageDisplayShell::~V3HomepageDisplayShell() {
  alive_.reset();
  // Pages and the row leave the shell before the members they hold go.
  while (Gtk::Widget* child = get_first_child()) child->unparent();
  for (auto* toggle : {&toggle_, &leftToggle_}) {
    if (auto* parent = dynamic_cast<Gtk::Box*>(toggle->get_parent())) parent->remove(*toggle);
  }
  row_.reset();
  if (band_) {
    if (center_->get_parent() == band_.get()) band_->remove(*center_);
    if (rightHost_.get_parent() == band_.get()) band_->remove(rightHost_);
  }
  if (right_ && right_->hostingView().get_parent() == &rightHost_) rightHost_.remove(right_->hostingView());
}

bool V3HomepageDisplayShell::hasCollapsibleRightSidebar() const {
  return hasRightColumn_ && !center_->hasCustomBody();
}

Gtk::SizeRequestMode V3HomepageDisplayShell::get_request_mode_vfunc() const {
  return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void V3HomepageDisplayShell::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                           int& minimumBaseline, int& naturalBaseline) const {
  minimumBaseline = naturalBaseline = -1;
  minimum = natural = 0;
  for (Gtk::Widget* child = const_cast<V3HomepageDisplayShell*>(this)->get_first_child(); child != nullptr;
       child = child->get_next_sibling()) {
    if (!child->get_visible()) continue;
    int min = 0, nat = 0;
    measureChild(*child, orientation, -1, min, nat);
    minimum = std::max(minimum, min);
    natural = std::max(natural, nat);
  }
}

void V3HomepageDisplayShell::size_allocate_vfunc(int width, int height, int) {
  // The rule first, with the new width, so that the row lays its columns out by it.
  updateResponsiveSidebar(width, true);
  for (Gtk::Widget* child = get_first_child(); child != nullptr; child = child->get_next_sibling()) {
    if (!child->get_visible()) continue;
    int min = 0, nat = 0;
    measureChild(*child, Gtk::Orientation::HORIZONTAL, height, min, nat);
    child->size_allocate(Gtk::Allocation(0, 0, width, height), -1);
  }
}

void V3HomepageDisplayShell::setRightVisible(bool visible) {
  if (!hasCollapsibleRightSidebar()) return;
  requestedRightVisible_ = visible;
  updateResponsiveSidebar(get_width(), false);
}

void V3HomepageDisplayShell::updateResponsiveSidebar(double width, bool duringAllocation) {
  auto rule = v3ResponsiveRightColumn(width, requestedRightVisible_, right_ != nullptr, center_->hasCustomBody());
  if (!rule) return;
  if (isRightVisible_ == rule->shown && rightWidth_ == rule->width) return;
  isRightVisible_ = rule->shown;
  rightWidth_ = rule->width;
  toggle_.setCollapsed(!rule->shown);
  if (!duringAllocation) {
    parkRightToggle();
    row_->queue_resize();
    return;
  }
  // No tree changes during an allocation: the toggle moves at the next main-loop turn, to wherever the
  // column's state then says.
  if (reparkQueued_) return;
  reparkQueued_ = true;
  std::weak_ptr<bool> alive = alive_;
  Glib::signal_idle().connect_once([this, alive] {
    if (alive.expired()) return;
    reparkQueued_ = false;
    parkRightToggle();
  });
}

void V3HomepageDisplayShell::parkRightToggle() {
  if (!right_) return;
  Gtk::Box& host = isRightVisible_ ? right_->toggleParkingHost() : center_->toggleParkingHost();
  if (toggle_.get_parent() != &host) park(toggle_, host);
}

void V3HomepageDisplayShell::setLeftVisible(bool visible) {
  if (visible == isLeftVisible_) return;
  isLeftVisible_ = visible;
  left_->hostingView().set_visible(visible);
  center_->setLeftToggleParked(!visible);
  park(leftToggle_, visible ? left_->toggleParkingHost() : center_->leftToggleParkingHost());
  leftToggle_.setCollapsed(!visible);
  row_->queue_resize();
}

void V3HomepageDisplayShell::park(V3RightSidebarToggle& toggle, Gtk::Box& host) {
  if (auto* parent = dynamic_cast<Gtk::Box*>(toggle.get_parent())) parent->remove(toggle);
  toggle.set_size_request(30, 23);
  toggle.set_halign(Gtk::Align::CENTER);
  toggle.set_valign(Gtk::Align::CENTER);
  toggle.set_hexpand(true);
  host.append(toggle);
}

void V3HomepageDisplayShell::apply(std::optional<executor::HomepageDisplaySnapshot> snapshot) {
  model_->apply(std::move(snapshot));
}

void V3HomepageDisplayShell::applyBeijingClockText(const std::string& text) { center_->applyBeijingClockText(text); }

Gtk::Widget* V3HomepageDisplayShell::clockAccessory() const { return center_->clockAccessory(); }

void V3HomepageDisplayShell::setClockAccessory(Gtk::Widget* accessory) { center_->setClockAccessory(accessory); }

Gtk::Window* V3HomepageDisplayShell::window() { return dynamic_cast<Gtk::Window*>(get_root()); }

bool V3HomepageDisplayShell::handle(const executor::HomepageUICommand& command) {
  namespace cmd = executor::ui_command;
  namespace strategy = executor::strategy_command;
  if (onLocalCommand_ && onLocalCommand_(command)) return true;
  if (auto* day = std::get_if<cmd::SelectStatisticsDay>(&command)) {
    model_->sendStrategy(strategy::SelectStatisticsDay{v3BeijingText(day->date, "yyyy-MM-dd")});
    return true;
  }
  if (auto* month = std::get_if<cmd::SelectStatisticsMonth>(&command)) {
    model_->sendStrategy(strategy::SelectStatisticsMonth{v3BeijingText(month->date, "yyyy-MM")});
    return true;
  }
  if (std::holds_alternative<cmd::OpenUserSettings>(command)) {
    presentSettingsPage();
    return true;
  }
  if (std::holds_alternative<cmd::OpenStrategyLibrary>(command)) {
    (libraryDialogs ? libraryDialogs : strategyDialogs_)->presentLibrary(window());
    return true;
  }
  if (std::holds_alternative<cmd::OpenMonitorConfirmation>(command)) {
    strategyDialogs_->presentMonitor(window());
    return true;
  }
  if (std::holds_alternative<cmd::ImportStrategy>(command)) {
    (libraryDialogs ? libraryDialogs : strategyDialogs_)->presentImport(window());
    return true;
  }
  return false;
}

void V3HomepageDisplayShell::placePage(Gtk::Widget& page) {
  page.insert_after(*this, *row_);  // directly above the row
  row_->set_visible(false);
  // Each presentation keeps hover tips out of the window while the page is shown.
  if (auto* shown = window()) browser::V3HoverTip::setSuppressedWindow(shown);
  queue_resize();
}

void V3HomepageDisplayShell::presentSettingsPage() {
  if (settingsPage_) {
    if (executorSettingsPage_) executorSettingsPage_->set_visible(false);
    settingsPage_->set_visible(true);
    row_->set_visible(false);
    if (auto* shown = window()) browser::V3HoverTip::setSuppressedWindow(shown);
    return;
  }
  std::weak_ptr<V3HomepageDisplayModel> weakModel = model_;
  settingsPage_ = std::make_unique<V3SettingsPageView>(
      [weakModel] {
        auto model = weakModel.lock();
        return model ? model->settingsPageSource() : V3SettingsPageSource{};
      },
      V3SettingsSection::odds, settingsSections, customSettingsSections);
  settingsPage_->setHistoryConnection(historyConnection_);
  settingsPage_->setTimingConnection(publicDrawConnection_.timing());
  std::weak_ptr<bool> alive = alive_;
  settingsPage_->onBack = [this, alive] {
    if (!alive.expired()) dismissSettingsPage();
  };
  if (executorSettingsPage_) executorSettingsPage_->set_visible(false);
  placePage(*settingsPage_);
}

void V3HomepageDisplayShell::showExecutorSettings(V3ExecutorSettingsSection section) {
  if (executorSettingsPage_) {
    executorSettingsPage_->show(section);
    if (settingsPage_) settingsPage_->set_visible(false);
    executorSettingsPage_->set_visible(true);
    row_->set_visible(false);
    if (auto* shown = window()) browser::V3HoverTip::setSuppressedWindow(shown);
    return;
  }
  executorSettingsPage_ = std::make_unique<V3ExecutorSettingsPageView>(model_, section);
  executorSettingsPage_->accountBackend = executorAccountBackend_;
  executorSettingsPage_->proxyBackend = executorProxyBackend_;
  executorSettingsPage_->historyConnection = historyConnection_;
  executorSettingsPage_->timingConnection = publicDrawConnection_.timing();
  std::weak_ptr<bool> alive = alive_;
  executorSettingsPage_->onBack = [this, alive] {
    if (!alive.expired()) dismissSettingsPage();
  };
  if (settingsPage_) settingsPage_->set_visible(false);
  placePage(*executorSettingsPage_);
}

void V3HomepageDisplayShell::showSettings(const std::string& customID) {
  presentSettingsPage();
  settingsPage_->showCustom(customID);
}

void V3HomepageDisplayShell::dismissSettingsPage() {
  if (settingsPage_) settingsPage_->set_visible(false);
  if (executorSettingsPage_) executorSettingsPage_->set_visible(false);
  row_->set_visible(true);
  browser::V3HoverTip::setSuppressedWindow(nullptr);
}

void V3HomepageDisplayShell::showWorkspace() { dismissSettingsPage(); }

void V3HomepageDisplayShell::setExecutorAccountBackend(std::shared_ptr<executor::V3AccountSettingsBackend> backend) {
  executorAccountBackend_ = std::move(backend);
  if (executorSettingsPage_) executorSettingsPage_->accountBackend = executorAccountBackend_;
}

void V3HomepageDisplayShell::setExecutorProxyBackend(std::shared_ptr<executor::V3ProxySettingsBackend> backend) {
  executorProxyBackend_ = std::move(backend);
  if (executorSettingsPage_) executorSettingsPage_->proxyBackend = executorProxyBackend_;
}

void V3HomepageDisplayShell::setHistoryConnection(history::V3HistoryRuntimeConnection connection) {
  historyConnection_ = std::move(connection);
  if (settingsPage_) settingsPage_->setHistoryConnection(historyConnection_);
  if (executorSettingsPage_) executorSettingsPage_->historyConnection = historyConnection_;
}

void V3HomepageDisplayShell::setPublicDrawConnection(V3PublicDrawConnection connection) {
  publicDrawConnection_ = std::move(connection);
  model_->bindPublicDraw(publicDrawConnection_);
  if (settingsPage_) settingsPage_->setTimingConnection(publicDrawConnection_.timing());
  if (executorSettingsPage_) executorSettingsPage_->timingConnection = publicDrawConnection_.timing();
}

void V3HomepageDisplayShell::setStrategyLibraryModel(std::shared_ptr<V3HomepageDisplayModel> model) {
  // Kept for the settings page's strategy library column, which comes with the strategy panel.
  strategyLibraryModel_ = std::move(model);
}

std::unique_ptr<V3StrategyDayPopoverView> V3HomepageDisplayShell::calendarPreview(kit::Instant selected) {
  return std::make_unique<V3StrategyDayPopoverView>(selected, [](kit::Instant) {});
}

bool V3HomepageDisplayShell::isRowShownForValidation() const { return row_->get_visible(); }

std::vector<int> V3HomepageDisplayShell::validationColumnWidths() const {
  return {left_->hostingView().get_width(), row_->centre->get_width(), rightHost_.get_width()};
}

int V3HomepageDisplayShell::contentMaximumX() const {
  int maximum = 0;
  auto edge = [&](const Gtk::Widget& widget) {
    if (!widget.get_mapped()) return;
    graphene_rect_t bounds;
    if (gtk_widget_compute_bounds(const_cast<GtkWidget*>(widget.gobj()),
                                  const_cast<GtkWidget*>(GTK_WIDGET(gobj())), &bounds)) {
      maximum = std::max(maximum, static_cast<int>(std::lround(bounds.origin.x + bounds.size.width)));
    }
  };
  edge(left_->hostingView());
  edge(*row_->centre);
  if (right_) edge(rightHost_);
  return maximum;
}

}  // namespace orv::ui
