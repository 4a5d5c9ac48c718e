#include "ui/V3AccountInfoCards.h"

#include <pango/pango.h>

#include <charconv>
#include <cmath>
#include <variant>

#include "kit/Text.h"
#include "ui/Kit.h"

namespace orv::ui {

namespace {

constexpr const char* kTestingText = "检测中…";
constexpr double kButtonHeight = 26;
constexpr double kButtonPadding = 9;

V3SettingsActionButton* cardButton(const std::string& title, V3SettingsActionButton::Kind kind) {
  return Gtk::make_managed<V3SettingsActionButton>(title, kind, kButtonHeight, kButtonPadding);
}

void pinInside(Gtk::Box& view, Gtk::Widget& card) {
  card.set_hexpand(true);
  card.set_vexpand(true);
  card.set_halign(Gtk::Align::FILL);
  card.set_valign(Gtk::Align::FILL);
  view.append(card);
}

}  // namespace

void setLabelColor(Gtk::Label& label, const Rgba& color) {
  PangoAttrList* existing = gtk_label_get_attributes(label.gobj());
  PangoAttrList* list = existing != nullptr ? pango_attr_list_copy(existing) : pango_attr_list_new();
  auto channel = [](double value) { return static_cast<guint16>(std::lround(value * 65535)); };
  pango_attr_list_change(list, pango_attr_foreground_new(channel(color.red), channel(color.green), channel(color.blue)));
  pango_attr_list_change(list, pango_attr_foreground_alpha_new(channel(color.alpha)));
  gtk_label_set_attributes(label.gobj(), list);
  pango_attr_list_unref(list);
}

std::optional<Rgba> labelColor(const Gtk::Label& label) {
  PangoAttrList* list = gtk_label_get_attributes(const_cast<GtkLabel*>(label.gobj()));
  if (list == nullptr) return std::nullopt;
  std::optional<Rgba> color;
  double alpha = 1;
  GSList* attributes = pango_attr_list_get_attributes(list);
  for (GSList* item = attributes; item != nullptr; item = item->next) {
    auto* attribute = static_cast<PangoAttribute*>(item->data);
    if (attribute->klass->type == PANGO_ATTR_FOREGROUND) {
      const PangoColor& c = reinterpret_cast<PangoAttrColor*>(attribute)->color;
      color = Rgba{c.red / 65535.0, c.green / 65535.0, c.blue / 65535.0, 1};
    } else if (attribute->klass->type == PANGO_ATTR_FOREGROUND_ALPHA) {
      alpha = reinterpret_cast<PangoAttrInt*>(attribute)->value / 65535.0;
    }
  }
  g_slist_free_full(attributes, reinterpret_cast<GDestroyNotify>(pango_attribute_destroy));
  if (color) color->alpha = alpha;
  return color;
}

std::string connectivityOutcomeText(const executor::V3ProxyConnectivityDisplayOutcome& outcome) {
  if (auto ms = outcome.milliseconds()) return std::to_string(*ms) + "ms";
  if (outcome.isResultNotSaved()) return "检测完成，结果未保存";
  if (outcome.isTimedOut()) return "检测超时";
  return "连接失败";
}

// --- Proxy card ------------------------------------------------------------------------------------------

std::optional<std::int64_t> V3ProxyInfoCardView::latencyMilliseconds(std::string_view text) {
  const auto at = text.find("ms");
  if (at == std::string_view::npos) return std::nullopt;
  const std::u32string before = kit::text::codePoints(text.substr(0, at));
  std::size_t start = before.size();
  while (start > 0 && kit::text::isUnicodeNumeric(before[start - 1])) --start;
  if (start == before.size()) return std::nullopt;
  std::string digits;
  for (std::size_t i = start; i < before.size(); ++i) {
    // Other numeric characters ("٣", "½", "五") are no decimal digits of a latency.
    if (!kit::text::isAsciiDigit(before[i])) return std::nullopt;
    digits.push_back(static_cast<char>(before[i]));
  }
  std::int64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

void V3ProxyInfoCardView::applyStatusPresentation(Gtk::Label& field) {
  const std::string text = field.get_text();
  if (auto latency = latencyMilliseconds(text)) {
    setLabelColor(field, *latency <= 300 ? V3SettingsStyle::green : V3SettingsStyle::danger);
    return;
  }
  setLabelColor(field, text == "连接失败" || text == "检测超时" ? V3SettingsStyle::danger : V3SettingsStyle::txt2);
}

V3ProxyInfoCardView::V3ProxyInfoCardView(const executor::V3ProxyNodeSnapshot& node)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      testButton_(cardButton("检测", V3SettingsActionButton::Kind::normal)),
      editButton_(cardButton("编辑", V3SettingsActionButton::Kind::normal)),
      deleteButton_(cardButton("删除", V3SettingsActionButton::Kind::dangerSolid)),
      status_(V3SettingsLabel(node.checkedText.value_or("未检测"), 11.5, FontWeight::regular, V3SettingsStyle::txt2)) {
  status_->set_xalign(1);
  applyStatusPresentation(*status_);
  testButton_->signal_clicked().connect([this] {
    if (onTest) onTest();
  });
  editButton_->signal_clicked().connect([this] {
    if (onEdit) onEdit();
  });
  deleteButton_->signal_clicked().connect([this] {
    if (onDelete) onDelete();
  });
  const std::string address = node.port.empty() ? node.host : node.host + ":" + node.port;
  const std::pair<std::string, Gtk::Widget*> statusRow{"检测状态", status_};
  card_ = Gtk::make_managed<V3SettingsInfoCard>(
      node.name, node.isHistoryDedicated ? "历史采集专用" : "已保存", V3SettingsStyle::blue,
      std::vector<std::pair<std::string, std::string>>{{node.kind, address},
                                                       {"代理鉴权", node.hasCredential ? "已保存" : "无"}},
      nullptr, &statusRow, std::vector<std::vector<Gtk::Widget*>>{{testButton_, editButton_, deleteButton_}});
  pinInside(*this, *card_);
}

void V3ProxyInfoCardView::showTesting() {
  status_->set_text(kTestingText);
  setLabelColor(*status_, V3SettingsStyle::txt2);
  testButton_->setEnabled(false);
}

void V3ProxyInfoCardView::applyTestOutcome(const executor::V3ProxyConnectivityDisplayOutcome& outcome) {
  status_->set_text(connectivityOutcomeText(outcome));
  applyStatusPresentation(*status_);
  testButton_->setEnabled(true);
}

void V3ProxyInfoCardView::discardStaleTest() { testButton_->setEnabled(true); }

// --- Account card ----------------------------------------------------------------------------------------

V3AccountInfoCardView::V3AccountInfoCardView(const executor::V3AccountInfoSnapshot& snapshot)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 0),
      toggle_(Gtk::make_managed<V3SettingsSwitch>(snapshot.enabled)),
      testButton_(cardButton("检测", V3SettingsActionButton::Kind::normal)),
      editButton_(cardButton("编辑", V3SettingsActionButton::Kind::normal)),
      deleteButton_(cardButton("删除", V3SettingsActionButton::Kind::dangerSolid)),
      proxyName_(snapshot.proxy) {
  // The switch is the card's child: it never outlives the card it reports to.
  toggle_->onChange = [this](bool on) {
    if (onToggle) onToggle(on);
  };
  testButton_->setEnabled(snapshot.proxyID.has_value());
  testButton_->signal_clicked().connect([this] {
    if (onTest) onTest();
  });
  editButton_->signal_clicked().connect([this] {
    if (onEdit) onEdit();
  });
  deleteButton_->signal_clicked().connect([this] {
    if (onDelete) onDelete();
  });
  card_ = Gtk::make_managed<V3SettingsInfoCard>(
      snapshot.name, snapshot.enabled ? "已启用" : "已停用",
      snapshot.enabled ? V3SettingsStyle::blue : V3SettingsStyle::txt3,
      std::vector<std::pair<std::string, std::string>>{{"实际成数", snapshot.share},
                                                       {"赔率来源", snapshot.oddsSource},
                                                       {"赔率核对", snapshot.oddsCheck},
                                                       {"代理", snapshot.proxy}},
      toggle_, nullptr, std::vector<std::vector<Gtk::Widget*>>{{testButton_, editButton_, deleteButton_}});
  if (!card_->valueLabels().empty()) proxyValue_ = card_->valueLabels().back();
  pinInside(*this, *card_);
}

void V3AccountInfoCardView::showTesting() {
  if (proxyValue_ != nullptr) {
    proxyValue_->set_text(proxyName_ + " · " + kTestingText);
    setLabelColor(*proxyValue_, V3SettingsStyle::txt2);
  }
  testButton_->setEnabled(false);
}

void V3AccountInfoCardView::applyTestOutcome(const executor::V3ProxyConnectivityDisplayOutcome& outcome) {
  const std::string text = connectivityOutcomeText(outcome);
  if (proxyValue_ != nullptr) {
    // The colour follows the outcome alone, not a latency-like number in the proxy's name.
    proxyValue_->set_text(text);
    V3ProxyInfoCardView::applyStatusPresentation(*proxyValue_);
    proxyValue_->set_text(proxyName_ + " · " + text);
  }
  testButton_->setEnabled(true);
}

void V3AccountInfoCardView::discardStaleTest() { testButton_->setEnabled(true); }

}  // namespace orv::ui
