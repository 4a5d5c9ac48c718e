#include "ui/V3ConnectedHistoryProxyPicker.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>

#include <algorithm>

#include "kit/MainThread.h"
#include "ui/V3HistoryCollectionRules.h"

namespace orv::ui {

namespace collectionRules = V3HistoryCollectionRules;

namespace {
constexpr int kPickerMinimumWidth = 230;
constexpr int kPickerRowHeight = 26;
}  // namespace

V3ConnectedHistoryProxyPicker::V3ConnectedHistoryProxyPicker(history::V3HistoryRuntimeConnection connection)
    : Gtk::Box(Gtk::Orientation::HORIZONTAL), connection_(std::move(connection)) {
  set_name("v3-history-proxy-picker");
  button_.setFont(FontSpec{12.5, FontWeight::medium});
  button_.setFixedSize(-1, 34);
  button_.addItem("尚未选择");
  button_.set_hexpand(true);
  button_.menuWillOpen = [this] { menuWillOpen(); };
  set_size_request(kPickerMinimumWidth, 34);
  append(button_);
}

V3ConnectedHistoryProxyPicker::~V3ConnectedHistoryProxyPicker() {
  lifeline_.end();
  button_.closeList();
  button_.removeAllItems();
}

std::vector<kit::Uuid> V3ConnectedHistoryProxyPicker::chosen() const {
  if (sent_) return *sent_;
  return snapshot_ ? collectionRules::chosenNodes(*snapshot_) : std::vector<kit::Uuid>{};
}

void V3ConnectedHistoryProxyPicker::apply(const history::V3HistoryRuntimeSnapshot& snapshot) {
  snapshot_ = snapshot;
  // A snapshot that comes after every send was answered shows the runtime's stored choice.
  if (sent_ && sendsOnTheirWay_ == 0 && answeredSinceSnapshot_) sent_.reset();
  answeredSinceSnapshot_ = false;
  const auto title = collectionRules::pickerTitle(snapshot, collectionRules::chosenNodes(snapshot));
  if (button_.items().empty()) button_.addItem(title.title);
  button_.items().front().title = title.title;
  button_.setEnabled(title.enabled);
  button_.queue_draw();
}

void V3ConnectedHistoryProxyPicker::menuWillOpen() {
  if (!snapshot_) return;
  const std::string title = button_.items().empty() ? std::string("尚未选择") : button_.items().front().title;
  button_.removeAllItems();
  button_.addItem(title);
  rows_.clear();
  boxes_.clear();
  const auto list = chosen();
  const int width = std::max(get_width(), kPickerMinimumWidth);
  for (const auto& node : snapshot_->availableProxyNodes) {
    const bool on = std::find(list.begin(), list.end(), node.id) != list.end();
    auto box = std::make_unique<V3DialogCheckbox>(node.displayName, on ? V3DialogCheckbox::State::on
                                                                       : V3DialogCheckbox::State::off);
    box->set_name(node.id.upperString());
    box->set_size_request(width - 30, 24);
    V3DialogCheckbox* sender = box.get();
    box->signal_toggled().connect([this, sender] { toggleNode(*sender); });
    auto row = std::make_unique<Gtk::Fixed>();
    row->set_size_request(width, kPickerRowHeight);
    row->put(*box, 16, 1);
    button_.addItem(node.displayName);
    button_.items().back().view = row.get();
    rows_.push_back(std::move(row));
    boxes_.push_back(std::move(box));
  }
}

std::vector<V3DialogCheckbox*> V3ConnectedHistoryProxyPicker::checkboxesForValidation() const {
  std::vector<V3DialogCheckbox*> out;
  for (const auto& box : boxes_) out.push_back(box.get());
  return out;
}

void V3ConnectedHistoryProxyPicker::toggleNode(const V3DialogCheckbox& sender) {
  const auto id = kit::Uuid::parse(std::string(sender.get_name()));
  if (!id || !snapshot_) return;
  auto list = collectionRules::toggled(chosen(), *id);
  sent_ = list;
  ++sendsOnTheirWay_;
  asio::co_spawn(kit::mainthread::executor(),
                 send(kit::OwnerRef<V3ConnectedHistoryProxyPicker>(this, lifeline_.token()), connection_, std::move(list)),
                 asio::detached);
}

asio::awaitable<void> V3ConnectedHistoryProxyPicker::send(kit::OwnerRef<V3ConnectedHistoryProxyPicker> self,
                                                          history::V3HistoryRuntimeConnection connection,
                                                          std::vector<kit::Uuid> list) {
  try {
    co_await connection.selectProxyNodes(std::move(list));
  } catch (...) {
    // The runtime's next snapshot shows what it holds; nothing else is reported.
  }
  if (!self) co_return;
  --self->sendsOnTheirWay_;
  self->answeredSinceSnapshot_ = true;
}

}  // namespace orv::ui
