// The account card's pure rules: name, status and proxy line, amounts and their colours, the frames
// of a card, the common amount size, panel states and lamp looks, and the face drawn into an image.

#include <gtest/gtest.h>

#include <cairo.h>

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "ui/sidebar/V3AccountCardView.h"
#include "ui/sidebar/V3FloatingMenu.h"

namespace orv::ui {
namespace {

namespace proxy = executor::account_card_proxy;
using executor::AccountCardVisualState;
using Card = V3AccountCardView;

executor::AccountCardPresentationSnapshot rulesCard() {
  return {foundation::AccountID(kit::Uuid::random()), "", "", "", "", "", "", "", "", "",
          AccountCardVisualState::offline, false, false, false, false, "", proxy::NotChecked{}};
}

TEST(V3AccountCardRules, NameAndStatusLine) {
  EXPECT_EQ(Card::nameText("甲", "9"), "甲-9");
  EXPECT_EQ(Card::nameText("甲", "—"), "甲");
  EXPECT_EQ(Card::nameText("甲", ""), "甲");

  executor::AccountCardPresentationSnapshot s = rulesCard();
  s.statusText = "在线";
  EXPECT_EQ(Card::statusLine(s), "在线");
  s.requiresManualAssistance = s.hasSyncFailure = s.missedCurrentDistribution = true;
  EXPECT_EQ(Card::statusLine(s), "在线 · 需要人工协助 · 同步失败 · 本期未分销");
  s.statusText.clear();
  s.requiresManualAssistance = false;
  EXPECT_EQ(Card::statusLine(s), "同步失败 · 本期未分销");
}

TEST(V3AccountCardRules, ProxyLinePartsColoursAndCheckability) {
  struct Case {
    std::string text;
    executor::AccountCardProxyStatus status;
    std::vector<V3ProxyLinePart> parts;
    bool checkable;
  };
  const auto regular = FontWeight::regular;
  const auto semibold = FontWeight::semibold;
  const Case cases[] = {
      {"代理A", proxy::Connected{300}, {{"代理A ", regular, Card::proxyDefault}, {"300ms", semibold, Card::proxyGreen}}, true},
      {"代理A", proxy::Connected{301}, {{"代理A ", regular, Card::proxyDefault}, {"301ms", semibold, Card::proxyRed}}, true},
      {"", proxy::Connected{300}, {{" ", regular, Card::proxyDefault}, {"300ms", semibold, Card::proxyGreen}}, true},
      {"代理A", proxy::Failed{"连接失败"}, {{"代理A ", regular, Card::proxyDefault}, {"连接失败", semibold, Card::proxyRed}}, true},
      {"", proxy::Failed{"连接失败"}, {{"连接失败", semibold, Card::proxyRed}}, true},
      {"代理A", proxy::Direct{}, {{"本地网络", regular, Card::proxyDefault}}, false},
      {"代理A", proxy::NotChecked{}, {{"未检测", regular, Card::proxyDefault}}, true},
      {"代理A", proxy::Checking{}, {{"检测中…", regular, Card::proxyDefault}}, false},
  };
  for (const auto& c : cases) {
    const V3ProxyLine line = Card::proxyLine(c.text, c.status);
    EXPECT_EQ(line.parts, c.parts) << c.text << " / " << c.status.index();
    EXPECT_EQ(line.checkable, c.checkable) << c.status.index();
  }
}

TEST(V3AccountCardRules, AmountsAreCleanedReadExactlyAndSigned) {
  struct Case {
    const char* text;
    bool isSigned;
    const char* shown;
  };
  const Case cases[] = {
      {"1,234.50", false, "1234.50"},
      {"1,234.50", true, "+1234.50"},
      {"12", true, "+12"},
      {"+12", true, "+12"},
      {"+12", false, "12"},
      {"-5", true, "-5"},
      {"-5", false, "-5"},
      {"0", true, "0"},
      {"0.00", true, "0.00"},
      {"—", true, ""},
      {"", false, ""},
      {"abc", true, "abc"},
      // A plus sign or comma anywhere else is not a number: shown as it came.
      {"1+2", false, "1+2"},
      {"12+", true, "12+"},
      {"1,,2", false, "1,,2"},
      {",12", false, ",12"},
      {"1.2.3", false, "1.2.3"},
      {"1e5", true, "1e5"},
      {"１２", false, "１２"},
      {"\u22125", true, "\u22125"},
      {"1.", false, "1."},
      {"++1", true, "++1"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(Card::formatAmount(c.text, c.isSigned), c.shown) << c.text << (c.isSigned ? " signed" : "");
  }
}

TEST(V3AccountCardRules, ProfitColourFollowsTheSign) {
  const Rgba white = Rgba::grey(1);
  EXPECT_EQ(Card::profitColor("+1", white), Card::profitUpColor);
  EXPECT_EQ(Card::profitColor("-1", white), Card::profitDownColor);
  EXPECT_EQ(Card::profitColor("\u22121", white), Card::profitDownColor);
  EXPECT_EQ(Card::profitColor("1", white), white);
  EXPECT_EQ(Card::profitColor("", white), white);
}

TEST(V3AccountCardRules, FramesOfAStandardCard) {
  const V3AccountCardFrames f = Card::cardFrames(268, 160, 40, 30, 20, 14);
  const double x[4] = {10, 70.75, 131.5, 192.25};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(f.buttons[i], (V3Frame{x[i], 89, 55.75, 22})) << i;
    EXPECT_EQ(f.rows[i], (V3Frame{10, -7 + 23.0 * i, 238, 23})) << i;
  }
  EXPECT_EQ(f.toggle, (V3Frame{206, 8.5, 54, 20}));
  EXPECT_EQ(f.panel, (V3Frame{5, 37, 258, 118}));
  EXPECT_EQ(f.lamp, (V3Frame{116, 0, 36, 4}));
  EXPECT_EQ(f.assistanceLamp.x - f.lamp.x, 42);
  // The proxy line ends 3 before the toggle; the name stops 4 before it.
  EXPECT_TRUE(f.proxyShown);
  EXPECT_EQ(f.proxy, (V3Frame{206 - 3 - 34, (37 - 14) / 2.0 + 1, 34, 14}));
  EXPECT_EQ(f.name, (V3Frame{9, 8.5, 44, 20}));

  // Without a proxy line the name may reach 6 before the toggle; a long one is cut there; a long
  // proxy text is held to 90.
  const V3AccountCardFrames bare = Card::cardFrames(268, 160, 1000, 0);
  EXPECT_FALSE(bare.proxyShown);
  EXPECT_EQ(bare.name.width, 206 - 6 - 9);
  EXPECT_EQ(Card::cardFrames(268, 160, 10, 500).proxy.width, 90);
  // A name limit below 9 gives a zero-wide name; the lamp's x rounds half away from zero.
  EXPECT_EQ(Card::cardFrames(60, 160, 50, 80).name.width, 0);
  EXPECT_EQ(Card::cardFrames(269, 160, 1, 1).lamp.x, 117);
}

TEST(V3AccountCardRules, AmountRowsShareOneSizeFromSixteenDownToTen) {
  // A measure of width = characters × size × factor (prefixes of 4 characters).
  auto measure = [](const std::string& text, double px, int weight) {
    return static_cast<double>(text.size()) * px * (weight == FontWeight::medium ? 0.6 : 0.5);
  };
  auto rows = [](const std::string& value) {
    return std::array<std::pair<std::string, std::string>, 4>{
        {{"abcd", "1"}, {"abcd", value}, {"abcd", "2"}, {"abcd", "3"}}};
  };
  EXPECT_EQ(Card::commonAmountSize(rows("12"), 234, measure), 16);
  // 4·s·0.5 + 12·s·0.6 + 18 ≤ 120 → s ≤ 11.08: the first size that fits is 11.
  EXPECT_EQ(Card::commonAmountSize(rows("123456789012"), 120, measure), 11);
  EXPECT_EQ(Card::commonAmountSize(rows(std::string(60, '9')), 120, measure), 10);
}

TEST(V3AccountCardRules, PanelStatesAndLampLooks) {
  struct Case {
    bool enabled;
    AccountCardVisualState state;
    V3WalletArt::PanelState panel;
  };
  using P = V3WalletArt::PanelState;
  const Case cases[] = {
      {false, AccountCardVisualState::online, P::disabled},     {true, AccountCardVisualState::online, P::online},
      {true, AccountCardVisualState::offline, P::disconnected}, {true, AccountCardVisualState::loggedOut, P::disconnected},
      {true, AccountCardVisualState::disabled, P::offline},     {true, AccountCardVisualState::needsAssistance, P::offline},
  };
  for (const auto& c : cases) {
    executor::AccountCardPresentationSnapshot s = rulesCard();
    s.isUserEnabled = c.enabled;
    s.visualState = c.state;
    EXPECT_EQ(Card::panelState(s), c.panel) << static_cast<int>(c.state) << c.enabled;
  }
  EXPECT_EQ(Card::lampLook(AccountCardVisualState::online), (Card::LampLook{Rgba::bytes(43, 216, 107), 0.75}));
  EXPECT_EQ(Card::lampLook(AccountCardVisualState::loggedOut), (Card::LampLook{Rgba::bytes(255, 69, 58), 0.6}));
  EXPECT_EQ(Card::lampLook(AccountCardVisualState::needsAssistance), (Card::LampLook{Rgba::bytes(255, 159, 10), 0.6}));
  EXPECT_EQ(Card::lampLook(AccountCardVisualState::offline).glow, 0);
  // The breathing lamp: full at the cycle's start, 0.35 at its middle, full again at its end.
  EXPECT_DOUBLE_EQ(Card::lampOpacity(0), 1);
  EXPECT_NEAR(Card::lampOpacity(0.7), 0.35, 1e-9);
  EXPECT_NEAR(Card::lampOpacity(1.4), 1, 1e-9);
  EXPECT_NEAR(Card::lampOpacity(0.35), Card::lampOpacity(1.05), 1e-9);
}

// The face drawn into an image of 268 × 160.
struct FaceImage {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 268, 160);
  FaceImage(bool enabled, AccountCardVisualState state, const std::string& mark) {
    cairo_t* cr = cairo_create(surface);
    Card::drawFace(cr, 268, 160, enabled, state, mark);
    cairo_destroy(cr);
    cairo_surface_flush(surface);
  }
  ~FaceImage() { cairo_surface_destroy(surface); }
  std::array<int, 3> at(int x, int y) const {
    const auto* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const auto pixel = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
    return {static_cast<int>((pixel >> 16) & 0xff), static_cast<int>((pixel >> 8) & 0xff),
            static_cast<int>(pixel & 0xff)};
  }
  bool sameAs(const FaceImage& other) const {
    const int size = cairo_image_surface_get_stride(surface) * 160;
    return std::memcmp(cairo_image_surface_get_data(surface), cairo_image_surface_get_data(other.surface),
                       static_cast<std::size_t>(size)) == 0;
  }
};

TEST(V3AccountCardRules, FaceRunsFromTheTopStopToTheBottomStopUnderAGloss) {
  struct Case {
    bool enabled;
    AccountCardVisualState state;
  };
  const Case cases[] = {{false, AccountCardVisualState::online},
                        {true, AccountCardVisualState::online},
                        {true, AccountCardVisualState::loggedOut}};
  for (const auto& c : cases) {
    const auto colors = Card::faceColors(c.enabled, c.state);
    const FaceImage face(c.enabled, c.state, "");
    auto near = [](const std::array<int, 3>& pixel, const Rgba& color, double whiteOver) {
      for (int i = 0; i < 3; ++i) {
        const double base = (i == 0 ? color.red : i == 1 ? color.green : color.blue) * 255;
        const double expected = base + (255 - base) * whiteOver;
        if (std::abs(pixel[static_cast<std::size_t>(i)] - expected) > 3) return false;
      }
      return true;
    };
    // The top row is colour 1 under the gloss's 0.3 of white; the bottom row is colour 4.
    EXPECT_TRUE(near(face.at(134, 0), colors[0], 0.3)) << c.enabled;
    EXPECT_TRUE(near(face.at(134, 159), colors[3], 0)) << c.enabled;
  }
  // The enabled online face is near black, a disabled one red, any other enabled one purple.
  EXPECT_EQ(Card::faceColors(true, AccountCardVisualState::online)[3], Rgba::bytes(8, 8, 10));
  EXPECT_EQ(Card::faceColors(false, AccountCardVisualState::offline)[3], Rgba::bytes(168, 18, 31));
  EXPECT_EQ(Card::faceColors(true, AccountCardVisualState::needsAssistance)[3], Rgba::bytes(38, 36, 62));
}

TEST(V3AccountCardRules, WatermarkOnlyForARealMark) {
  const FaceImage plain(true, AccountCardVisualState::online, "");
  EXPECT_TRUE(FaceImage(true, AccountCardVisualState::online, "—").sameAs(plain));
  EXPECT_TRUE(FaceImage(true, AccountCardVisualState::online, "  \n").sameAs(plain));
  const FaceImage marked(true, AccountCardVisualState::online, "A");
  EXPECT_FALSE(marked.sameAs(plain));
  // Faint: the mark lifts the face by a few levels at most.
  const auto centre = marked.at(134, 80 - 17);
  const auto under = plain.at(134, 80 - 17);
  for (int i = 0; i < 3; ++i) EXPECT_LE(centre[static_cast<std::size_t>(i)] - under[static_cast<std::size_t>(i)], 20);
}

}  // namespace
}  // namespace orv::ui

namespace orv::ui {
namespace {

TEST(V3SidebarMenuPlacement, UserMenuSpansTheColumnAboveItsAnchor) {
  struct Case {
    V3Frame anchor;
    std::optional<V3Frame> column;
    double containerWidth;
    V3Frame card;
  };
  const Case cases[] = {
      // The footer's row in a 300 column: the column less 8 a side, 8 above the row.
      {{8, 660, 242, 34}, V3Frame{0, 0, 300, 700}, 1200, {8, 660 - 8 - 200, 284, 200}},
      // No column: the anchor's own width less 16, from 8 right of its left edge.
      {{100, 500, 120, 30}, std::nullopt, 1200, {108, 292, 104, 200}},
      // A column narrower than 16: no width.
      {{0, 500, 10, 30}, V3Frame{0, 0, 12, 700}, 1200, {8, 292, 0, 200}},
      // A container narrower than the card and 16: at x 8.
      {{400, 500, 120, 30}, V3Frame{400, 0, 300, 700}, 250, {8, 292, 284, 200}},
      // Pulled left to keep 8 at the right.
      {{600, 500, 120, 30}, V3Frame{600, 0, 300, 700}, 800, {508, 292, 284, 200}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(V3MenuPlacement::userMenu(c.anchor, c.column, c.containerWidth, 200), c.card) << c.anchor.x;
  }
  EXPECT_EQ(V3MenuPlacement::productMenu({20, 20, 120, 36}, 252, 120), (V3Frame{20, 64, 252, 120}));
}

}  // namespace
}  // namespace orv::ui
