#include "browser/V3LowQuotaNotice.h"

#include <gtkmm.h>

#include <algorithm>
#include <set>

namespace orv::browser {

std::string plainAmountText(const kit::Decimal& amount) {
  std::string text = amount.toString();
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  if (text == "-0") text = "0";
  return text;
}

std::string V3LowQuotaNotice::message() const {
  return name + "：实际额度 " + plainAmountText(actual) + "，低于最低实际额度 " + plainAmountText(minimum) + "，已自动停用。";
}

std::vector<V3LowQuotaNotice> V3LowQuotaNoticeTracker::update(const std::vector<V3LowQuotaObservation>& observations) {
  std::set<kit::Uuid> enabled;
  for (const auto& observation : observations) {
    if (observation.enabled) enabled.insert(observation.accountID);
  }
  std::erase_if(notifiedMinimum_, [&enabled](const auto& entry) { return !enabled.contains(entry.first); });
  std::vector<V3LowQuotaNotice> notices;
  const kit::Decimal zero = kit::Decimal::zero();
  for (const auto& observation : observations) {
    if (!observation.enabled) continue;
    if (!(observation.minimum > zero)) {
      notifiedMinimum_.erase(observation.accountID);
      continue;
    }
    if (!observation.actual) continue;
    if (!(*observation.actual < observation.minimum)) {
      notifiedMinimum_.erase(observation.accountID);
      continue;
    }
    const auto it = notifiedMinimum_.find(observation.accountID);
    if (it != notifiedMinimum_.end() && it->second == observation.minimum) continue;
    notifiedMinimum_.insert_or_assign(observation.accountID, observation.minimum);
    notices.push_back({observation.accountID, observation.name, *observation.actual, observation.minimum});
  }
  return notices;
}

V3LowQuotaNoticePresenter::V3LowQuotaNoticePresenter() = default;
V3LowQuotaNoticePresenter::~V3LowQuotaNoticePresenter() = default;

V3LowQuotaNoticePresenter& V3LowQuotaNoticePresenter::shared() {
  static auto* presenter = new V3LowQuotaNoticePresenter();
  return *presenter;
}

std::string V3LowQuotaNoticePresenter::message(const std::vector<V3LowQuotaNotice>& notices) {
  std::string text;
  for (std::size_t i = 0; i < notices.size(); ++i) {
    if (i > 0) text += "\n";
    text += notices[i].message();
  }
  return text + "\n\n其他账号继续分销。额度补足后，请在账号卡上点「启用」恢复参与。";
}

void V3LowQuotaNoticePresenter::enqueue(const std::vector<V3LowQuotaNotice>& notices, std::function<bool()> isCurrent,
                                        Gtk::Window* parent) {
  if (!isCurrent || !isCurrent()) return;
  if (notices.empty()) return;
  isCurrent_ = std::move(isCurrent);
  for (const auto& notice : notices) shown_.insert_or_assign(notice.accountID, notice);
  present(parent);
}

std::vector<V3LowQuotaNotice> V3LowQuotaNoticePresenter::shownForValidation() const {
  std::vector<V3LowQuotaNotice> sorted;
  for (const auto& [id, notice] : shown_) sorted.push_back(notice);
  std::sort(sorted.begin(), sorted.end(),
                   [](const V3LowQuotaNotice& a, const V3LowQuotaNotice& b) {
              return a.name != b.name ? a.name < b.name : a.accountID < b.accountID;
            });
  return sorted;
}

std::string V3LowQuotaNoticePresenter::textForValidation() const {
  return text_ != nullptr ? std::string(text_->get_text()) : std::string();
}

bool V3LowQuotaNoticePresenter::isShowingForValidation() const { return panel_ && panel_->get_visible(); }

void V3LowQuotaNoticePresenter::present(Gtk::Window* parent) {
  if (!isCurrent_()) {
    close();
    return;
  }
  if (!panel_) {
    panel_ = std::make_unique<Gtk::Window>();
    panel_->set_title(kTitle);
    panel_->set_default_size(360, 160);
    panel_->set_resizable(false);
    panel_->set_hide_on_close(true);
    panel_->signal_close_request().connect(
        [this] {
          shown_.clear();
          return false;
        },
        false);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    box->set_margin_top(14);
    box->set_margin_bottom(14);
    box->set_margin_start(18);
    box->set_margin_end(18);
    text_ = Gtk::make_managed<Gtk::Label>("");
    text_->set_wrap(true);
    text_->set_xalign(0);
    text_->set_size_request(324, -1);
    text_->set_max_width_chars(40);
    auto* button = Gtk::make_managed<Gtk::Button>(kButton);
    button->set_halign(Gtk::Align::END);
    button->signal_clicked().connect([this] { dismiss(); });
    box->append(*text_);
    box->append(*button);
    panel_->set_child(*box);
    panel_->set_default_widget(*button);
  }
  if (parent != nullptr) panel_->set_transient_for(*parent);
  text_->set_text(message(shownForValidation()));
  panel_->present();
}

void V3LowQuotaNoticePresenter::close() {
  shown_.clear();
  if (panel_) panel_->set_visible(false);
}

void V3LowQuotaNoticePresenter::dismiss() { close(); }

}  // namespace orv::browser
