#include <gtest/gtest.h>

#include <cairo.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <memory>

#include "kit/SettingsStore.h"
#include "ui/V3AccountCardFont.h"
#include "ui/V3LiquidButtonSurface.h"
#include "ui/V3SidebarParts.h"
#include "ui/V3VectorNumberBallRenderer.h"
#include "ui/V3WalletArt.h"
#include "ui/V3WindowPlacement.h"

namespace orv::ui {
namespace {

using Ball = V3VectorNumberBallRenderer;

// --- Number balls -----------------------------------------------------------------------------------

TEST(V3SmallViewsBallTest, EveryNumberTakesItsWaveAndOthersNone) {
  const char* waves = "YGBRGBRGBRGBRYYRGBRGBRGBRGBY";  // 0 … 27
  for (int n = 0; n <= 27; ++n) {
    auto style = Ball::style(n);
    ASSERT_TRUE(style) << n;
    const char expected = waves[n];
    const char actual = *style == Ball::Style::yellow ? 'Y'
                        : *style == Ball::Style::green ? 'G'
                        : *style == Ball::Style::blue  ? 'B'
                                                       : 'R';
    EXPECT_EQ(actual, expected) << n;
  }
  EXPECT_FALSE(Ball::style(-1));
  EXPECT_FALSE(Ball::style(28));
  EXPECT_EQ(Ball::yellowBaseColor(), (Rgba{1, 0.89, 0.27, 1}));
  auto red = Ball::redPanelColors();
  EXPECT_EQ(red.top, (Rgba{1, 0.56, 0.59, 1}));
  EXPECT_EQ(red.middle, (Rgba{0.97, 0.13, 0.19, 1}));
  EXPECT_EQ(red.dark, (Rgba{0.85, 0.05, 0.1, 1}));
}

TEST(V3SmallViewsBallTest, MeasuresFollowTheUnitWithTheirMinimums) {
  auto nine = Ball::metrics(9, 45);
  EXPECT_DOUBLE_EQ(nine.unit, 1);
  EXPECT_DOUBLE_EQ(nine.fontSize, 25.5);
  EXPECT_DOUBLE_EQ(nine.fallbackFontSize, 24.5);
  EXPECT_DOUBLE_EQ(Ball::metrics(10, 45).fontSize, 22.5);
  EXPECT_DOUBLE_EQ(Ball::metrics(10, 90).fontSize, 45);
  EXPECT_DOUBLE_EQ(Ball::metrics(1, 30).shadowAlpha, 0.14);
  EXPECT_DOUBLE_EQ(Ball::metrics(1, 31).shadowAlpha, 0.18);
  EXPECT_DOUBLE_EQ(Ball::metrics(1, 45).shadowOffsetY, -0.9);
  auto tiny = Ball::metrics(3, 9);  // u = 0.2
  EXPECT_DOUBLE_EQ(tiny.rimWidth, 0.45);
  EXPECT_DOUBLE_EQ(tiny.discStrokeWidth, 0.45);
  EXPECT_DOUBLE_EQ(tiny.shadowBlur, 0.7);
  auto large = Ball::metrics(3, 90);
  EXPECT_DOUBLE_EQ(large.rimWidth, 1.3);
  EXPECT_DOUBLE_EQ(large.shadowBlur, 3.6);
  EXPECT_DOUBLE_EQ(large.discDiameter, 58);
}

// The un-premultiplied colour of a pixel of an ARGB32 surface.
struct SmallViewsPixel {
  int red, green, blue, alpha;
};
SmallViewsPixel smallViewsPixelAt(cairo_surface_t* surface, int x, int y) {
  cairo_surface_flush(surface);
  const unsigned char* row = cairo_image_surface_get_data(surface) + y * cairo_image_surface_get_stride(surface);
  std::uint32_t word;
  std::memcpy(&word, row + x * 4, 4);
  const int a = static_cast<int>(word >> 24);
  auto un = [a](std::uint32_t c) { return a == 0 ? 0 : static_cast<int>((c * 255 + a / 2) / a); };
  return {un((word >> 16) & 0xff), un((word >> 8) & 0xff), un(word & 0xff), a};
}

TEST(V3SmallViewsBallTest, TwentySevenIsYellowAndFifteenRedAtEverySize) {
  for (int size : {20, 24, 30, 31, 45}) {
    for (int number : {27, 15, 16, 17}) {
      cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, size, size);
      cairo_t* cr = cairo_create(surface);
      Ball::draw(cr, number, 0, 0, size, size);
      cairo_destroy(cr);
      const double u = size / 45.0;
      // Below the disc, above the rim, where no arc glows: the body's dark colour.
      auto body = smallViewsPixelAt(surface, size / 2, static_cast<int>(size / 2.0 + 18.5 * u));
      // The disc's middle holds the number: some dark ink there.
      SCOPED_TRACE(::testing::Message() << "number " << number << " at " << size);
      EXPECT_EQ(body.alpha, 255);
      if (number == 27) {
        EXPECT_GT(body.red, 200);
        EXPECT_GT(body.green, 150);
        EXPECT_LT(body.blue, 80);
      } else if (number == 15) {
        EXPECT_GT(body.red, 170);
        EXPECT_LT(body.green, 70);
      } else if (number == 16) {
        EXPECT_GT(body.green, 140);
        EXPECT_LT(body.red, 90);
      } else {
        EXPECT_GT(body.blue, 150);
        EXPECT_LT(body.red, 90);
      }
      // The corners stay clear, the shadow lies under the ball, not beside its top.
      EXPECT_EQ(smallViewsPixelAt(surface, 0, 0).alpha, 0);
      cairo_surface_destroy(surface);
    }
  }
}

TEST(V3SmallViewsBallTest, RepeatedBallsAreTheSamePixelsAsTheirVectors) {
  // Apart, so that no shadow reaches a neighbour (a ball's image ends at its rectangle).
  cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 30);
  cairo_surface_t* vectors = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 96, 30);
  cairo_t* cr = cairo_create(page);
  for (int i = 0; i < 3; ++i) Ball::draw(cr, 21, i * 32 + 3, 3, 24, 24);  // the first drawn, then repeated
  cairo_destroy(cr);
  cr = cairo_create(vectors);
  for (int i = 0; i < 3; ++i) {
    cairo_save(cr);
    cairo_rectangle(cr, i * 32 + 3, 3, 24, 24);
    cairo_clip(cr);
    Ball::drawVectors(cr, 21, i * 32 + 3, 3, 24, 24);
    cairo_restore(cr);
  }
  cairo_destroy(cr);
  int differing = 0;
  for (int y = 0; y < 30; ++y) {
    for (int x = 0; x < 96; ++x) {
      auto a = smallViewsPixelAt(page, x, y);
      auto b = smallViewsPixelAt(vectors, x, y);
      differing += std::abs(a.red - b.red) > 1 || std::abs(a.green - b.green) > 1 || std::abs(a.alpha - b.alpha) > 1;
    }
  }
  EXPECT_EQ(differing, 0);
  cairo_surface_destroy(page);
  cairo_surface_destroy(vectors);
}

TEST(V3SmallViewsBallTest, TheNumberIsInkedInsideTheDisc) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 90, 90);
  cairo_t* cr = cairo_create(surface);
  Ball::draw(cr, 8, 0, 0, 90, 90);
  cairo_destroy(cr);
  int dark = 0;
  int darkOutside = 0;
  for (int y = 0; y < 90; ++y) {
    for (int x = 0; x < 90; ++x) {
      auto p = smallViewsPixelAt(surface, x, y);
      if (p.alpha < 255 || p.red > 60 || p.green > 60 || p.blue > 60) continue;
      const double dx = x + 0.5 - 45;
      const double dy = y + 0.5 - (45 + 1.2);
      if (std::hypot(dx, dy) <= 29) ++dark;
      else ++darkOutside;
    }
  }
  EXPECT_GT(dark, 150);
  EXPECT_EQ(darkOutside, 0);
  cairo_surface_destroy(surface);
}

// --- Wallet art -------------------------------------------------------------------------------------

TEST(V3SmallViewsWalletArtTest, PillRadiusAndColoursAndStates) {
  EXPECT_DOUBLE_EQ(V3WalletArt::pillRadius(23), 7);
  EXPECT_DOUBLE_EQ(V3WalletArt::pillRadius(20), 6);
  EXPECT_DOUBLE_EQ(V3WalletArt::pillRadius(1), 0.5);
  EXPECT_DOUBLE_EQ(V3WalletArt::pillRadius(0), 0);
  EXPECT_EQ(V3WalletArt::color(0xFF2F8CFF), V3WalletArt::color(0x002F8CFF));
  EXPECT_EQ(V3WalletArt::color(0x78EBFF, 0.55), (Rgba{0x78 / 255.0, 0xEB / 255.0, 1, 0.55}));
  EXPECT_FALSE(V3WalletArt::panelState("Online"));
  EXPECT_EQ(V3WalletArt::panelState("disconnected"), V3WalletArt::PanelState::disconnected);
  EXPECT_EQ(V3WalletArt::rawValue(V3WalletArt::PanelState::stopped), "stopped");
  auto disconnected = V3WalletArt::palette(V3WalletArt::PanelState::disconnected);
  EXPECT_EQ(disconnected.c0, Ball::redPanelColors().middle);
  EXPECT_EQ(disconnected.r, Ball::redPanelColors().top.withAlpha(0.55));
}

TEST(V3SmallViewsWalletArtTest, GrainTileIsTheFixedGeneratorsOutput) {
  const auto& bytes = V3WalletArt::grainBytes();
  ASSERT_EQ(bytes.size(), 16384u);
  const int expected[3][3] = {{170, 102, 116}, {86, 136, 106}, {152, 85, 96}};
  for (int i = 0; i < 3; ++i) {
    for (int c = 0; c < 3; ++c) EXPECT_EQ(bytes[static_cast<std::size_t>(i * 4 + c)], expected[i][c]) << i << c;
  }
  for (std::size_t i = 0; i < bytes.size(); ++i) {
    if (i % 4 == 3) {
      ASSERT_EQ(bytes[i], 255);
    } else {
      ASSERT_GE(bytes[i], 77);
      ASSERT_LE(bytes[i], 178);
    }
  }
}

TEST(V3SmallViewsWalletArtTest, GrainTilesStartAtTheRectanglesOrigin) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 100);
  cairo_t* cr = cairo_create(surface);
  cairo_set_source_rgb(cr, 0.5, 0.5, 0.5);
  cairo_paint(cr);
  V3WalletArt::drawGrain(cr, 10, 10, 80, 80);
  cairo_destroy(cr);
  auto key = [&](int x, int y) {
    auto p = smallViewsPixelAt(surface, x, y);
    return p.red * 65536 + p.green * 256 + p.blue;
  };
  // A tile is 32 points: (10, 10) repeats at (42, 10) and (10, 42); outside the rectangle nothing changed.
  EXPECT_EQ(key(10, 10), key(42, 10));
  EXPECT_EQ(key(10, 10), key(10, 42));
  EXPECT_EQ(key(9, 9), key(95, 95));
  int varied = 0;
  for (int x = 10; x < 42; ++x) varied += key(x, 10) != key(10, 10);
  EXPECT_GT(varied, 8);
  cairo_surface_destroy(surface);
}

TEST(V3SmallViewsWalletArtTest, AuroraIsBuiltOncePerWholePointSizeAndState) {
  using State = V3WalletArt::PanelState;
  EXPECT_EQ(V3WalletArt::auroraKey(320, 180, State::online), "320x180-online");
  const std::size_t before = V3WalletArt::auroraCacheSize();
  auto image = V3WalletArt::auroraImage(320, 180, State::online);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->get_width(), 640);
  EXPECT_EQ(image->get_height(), 360);
  EXPECT_EQ(V3WalletArt::auroraImage(320, 180, State::online), image);
  EXPECT_EQ(V3WalletArt::auroraImage(320.6, 180, State::online), image);  // 641 pixels fresh; cached 640
  EXPECT_EQ(V3WalletArt::auroraCacheSize(), before + 1);
  EXPECT_FALSE(V3WalletArt::auroraImage(0.4, 50, State::running));
  EXPECT_EQ(V3WalletArt::auroraCacheSize(), before + 1);
  auto running = V3WalletArt::auroraImage(320, 180, State::running);
  ASSERT_TRUE(running);
  EXPECT_NE(running, image);
  EXPECT_EQ(V3WalletArt::auroraCacheSize(), before + 2);
  // Opaque everywhere (the base colour covers the panel), blue when online, green when running.
  auto centre = smallViewsPixelAt(image->cobj(), 320, 180);
  EXPECT_EQ(centre.alpha, 255);
  EXPECT_GT(centre.blue, centre.red);
  auto green = smallViewsPixelAt(running->cobj(), 40, 300);
  EXPECT_GT(green.green, green.red);
  EXPECT_EQ(smallViewsPixelAt(image->cobj(), 0, 0).alpha, 255);
}

TEST(V3SmallViewsWalletArtTest, ReflectionStaysInsideItsBandAndEmptyShadowDrawsNothing) {
  cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 100, 40);
  cairo_t* cr = cairo_create(surface);
  V3WalletArt::drawPillShadow(cr, 10, 10, 0, 20);
  cairo_surface_flush(surface);
  for (int x = 0; x < 100; ++x) ASSERT_EQ(smallViewsPixelAt(surface, x, 20).alpha, 0);
  V3WalletArt::drawDiagonalReflection(cr, 0, 0, 100, 40);
  cairo_destroy(cr);
  // Corner pixels lie before 30 % or after 68 % of the band's length: untouched.
  EXPECT_EQ(smallViewsPixelAt(surface, 0, 39).alpha, 0);
  EXPECT_EQ(smallViewsPixelAt(surface, 99, 0).alpha, 0);
  EXPECT_GT(smallViewsPixelAt(surface, 50, 20).alpha, 0);
  cairo_surface_destroy(surface);
}

TEST(V3SmallViewsWalletArtTest, PillColoursFollowBlueAndDisconnectedWithItsShadowBelow) {
  auto pill = [](bool blue, bool disconnected) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 80, 40);
    cairo_t* cr = cairo_create(surface);
    V3WalletArt::drawPillShadow(cr, 10, 8, 60, 23);
    V3WalletArt::drawGlossyPill(cr, 10, 8, 60, 23, blue, disconnected);
    cairo_destroy(cr);
    return surface;
  };
  cairo_surface_t* grey = pill(false, false);
  cairo_surface_t* greyDisconnected = pill(false, true);
  cairo_surface_t* blue = pill(true, false);
  cairo_surface_t* red = pill(true, true);
  cairo_surface_flush(grey);
  cairo_surface_flush(greyDisconnected);
  EXPECT_EQ(std::memcmp(cairo_image_surface_get_data(grey), cairo_image_surface_get_data(greyDisconnected),
                        static_cast<std::size_t>(cairo_image_surface_get_stride(grey)) * 40),
            0);
  auto middle = [](cairo_surface_t* s) { return smallViewsPixelAt(s, 40, 20); };
  EXPECT_NEAR(middle(grey).red, middle(grey).blue, 30);
  EXPECT_GT(middle(blue).blue, middle(blue).red + 100);
  EXPECT_GT(middle(red).red, middle(red).blue + 100);
  // The shadow shows below the pill (1.5 points down), hardly above it.
  EXPECT_GT(smallViewsPixelAt(grey, 40, 32).alpha, smallViewsPixelAt(grey, 40, 6).alpha);
  for (cairo_surface_t* s : {grey, greyDisconnected, blue, red}) cairo_surface_destroy(s);
}

// --- Toggle, button, chrome, breathing --------------------------------------------------------------

TEST(V3SmallViewsToggleTest, SegmentsKnobAndPressHalves) {
  EXPECT_DOUBLE_EQ(V3WalletToggle::segmentWidth(60, 2), 28.5);
  EXPECT_DOUBLE_EQ(V3WalletToggle::segmentWidth(60, 0), 57);
  auto knob = V3WalletToggle::knobFrame(60, 20, 1, 2);
  EXPECT_DOUBLE_EQ(knob.x, 30);
  EXPECT_DOUBLE_EQ(knob.x + knob.width, 58.5);
  EXPECT_DOUBLE_EQ(knob.y, 1.5);
  EXPECT_DOUBLE_EQ(knob.height, 17);
  EXPECT_EQ(V3WalletToggle::indexForPress(29.9, 60), 0);
  EXPECT_EQ(V3WalletToggle::indexForPress(30, 60), 1);
  EXPECT_EQ(V3WalletToggle::labelColors(0).selected, Rgba::grey(1));
  EXPECT_EQ(V3WalletToggle::labelColors(1).selected, Rgba::grey(0.12));
  EXPECT_EQ(V3WalletToggle::labelColors(1).other, Rgba::grey(1, 0.65));
}

TEST(V3SmallViewsCardButtonTest, OnlyTheExactLoginTitleIsPrimary) {
  auto login = V3CardActionButton::look("登录", false, 20);
  EXPECT_EQ(login.background, Rgba::grey(0.96));
  EXPECT_EQ(login.text, (Rgba{0.1, 0.2, 0.17, 1}));
  EXPECT_DOUBLE_EQ(login.radius, 10);
  EXPECT_EQ(V3CardActionButton::look("登录 ", true, 20).background, Rgba::grey(1, 0.22));
  EXPECT_EQ(V3CardActionButton::look("编辑", false, 20).text, Rgba::grey(1, 0.5));
  EXPECT_EQ(V3CardActionButton::look("编辑", true, 20).text, Rgba::grey(1, 1));
}

TEST(V3SmallViewsChromeTest, EdgeHairlineIsOneDevicePixel) {
  auto two = V3V2SidebarEdge::hairline(20, 100, 2);
  EXPECT_DOUBLE_EQ(two.width, 0.5);
  EXPECT_DOUBLE_EQ(two.x, 19.5);
  auto one = V3V2SidebarEdge::hairline(20, 100, 1);
  EXPECT_DOUBLE_EQ(one.width, 1);
  EXPECT_DOUBLE_EQ(one.x, 19);
  EXPECT_DOUBLE_EQ(V3V2SidebarEdge::hairline(20, 100, std::nullopt).width, 0.5);
  // Edges rounded to the pixel grid: a width of 20.3 at scale 1 puts the line on x 19 to 20.
  auto aligned = V3V2SidebarEdge::hairline(20.3, 100, 1);
  EXPECT_DOUBLE_EQ(aligned.x, 19);
  EXPECT_DOUBLE_EQ(aligned.width, 1);
}

TEST(V3SmallViewsBreathingTest, OnePhaseOnTheMonotonicClock) {
  EXPECT_DOUBLE_EQ(V3Breathing::duration, 0.7);
  EXPECT_DOUBLE_EQ(V3Breathing::phase(1'400'000), 0);
  EXPECT_DOUBLE_EQ(V3Breathing::phase(3'500'000), 0.7);
  EXPECT_EQ(V3Breathing::look(0), (V3Breathing::Look{1, 1}));
  auto faint = V3Breathing::look(0.7);
  EXPECT_NEAR(faint.opacity, 0.38, 1e-9);
  EXPECT_NEAR(faint.scale, 0.82, 1e-9);
  // Autoreverse: as far out at 0.3 s as at 1.1 s; ease-in-out: a quarter of the way is less than a quarter done.
  EXPECT_NEAR(V3Breathing::look(0.3).opacity, V3Breathing::look(1.1).opacity, 1e-9);
  EXPECT_GT(V3Breathing::look(0.175).opacity, 1 - 0.62 / 4);
}

// --- Card fonts -------------------------------------------------------------------------------------

struct SmallViewsFontStore {
  std::shared_ptr<kit::SettingsStore> store = std::make_shared<kit::SettingsStore>();
  SmallViewsFontStore() { V3AccountCardFont::useStore(store); }
  ~SmallViewsFontStore() { V3AccountCardFont::useStore(nullptr); }
};

TEST(V3SmallViewsFontTest, StoredChoiceParsesExactlyAndEveryWriteAnnounces) {
  SmallViewsFontStore fixture;
  EXPECT_EQ(V3AccountCardFont::current(), V3AccountCardFont::jakarta);
  fixture.store->set("V3AccountCardFont", "urbanist");
  EXPECT_EQ(V3AccountCardFont::current(), V3AccountCardFont::jakarta);
  fixture.store->set("V3AccountCardFont", "Urbanist");
  EXPECT_EQ(V3AccountCardFont::current(), V3AccountCardFont::urbanist);

  int announced = 0;
  auto connection = V3AccountCardFont::changed().connect([&] { ++announced; });
  V3AccountCardFont::setCurrent(V3AccountCardFont::jakarta);
  V3AccountCardFont::setCurrent(V3AccountCardFont::jakarta);
  connection.disconnect();
  EXPECT_EQ(announced, 2);
  EXPECT_EQ(fixture.store->string("V3AccountCardFont"), "PlusJakartaSans");
  EXPECT_EQ(V3AccountCardFont(V3AccountCardFont::urbanist).displayName(), "Urbanist");
  EXPECT_EQ(V3AccountCardFont(V3AccountCardFont::jakarta).displayName(), "Plus Jakarta Sans");
  EXPECT_EQ(V3AccountCardFont(V3AccountCardFont::urbanist).fileNames()[1], "Urbanist-Medium");
}

TEST(V3SmallViewsFontTest, WeightNames) {
  EXPECT_EQ(V3AccountCardFont::weightName(400), "Regular");
  EXPECT_EQ(V3AccountCardFont::weightName(500), "Medium");
  for (int weight : {100, 300, 600, 700, 900, 450}) EXPECT_EQ(V3AccountCardFont::weightName(weight), "SemiBold");
}

// --- Window placement -------------------------------------------------------------------------------

TEST(V3SmallViewsPlacementTest, HostChoiceAndTargetMaths) {
  using P = V3WindowPlacement;
  EXPECT_TRUE(P::isApplicationWindow("split-executor-window"));
  EXPECT_TRUE(P::isApplicationWindow("split-executor-login-window"));
  EXPECT_FALSE(P::isApplicationWindow("split-window"));
  EXPECT_FALSE(P::isApplicationWindow("executor-window"));
  EXPECT_FALSE(P::isApplicationWindow("split-executor"));
  std::vector<P::Candidate> windows = {{"split-a-window", true, true},
                                       {"split-b-window", false, false},
                                       {"panel", true, false},
                                       {"split-c-window", true, false}};
  EXPECT_EQ(P::fallbackHost(windows), 3u);
  windows.pop_back();
  EXPECT_FALSE(P::fallbackHost(windows));
  EXPECT_EQ(P::hostSource(true, true, true, true, true), P::HostSource::explicitHost);
  EXPECT_EQ(P::hostSource(false, true, true, true, true), P::HostSource::sheetParent);
  EXPECT_EQ(P::hostSource(false, false, true, true, true), P::HostSource::parent);
  EXPECT_EQ(P::hostSource(false, false, false, true, true), P::HostSource::fallback);
  EXPECT_EQ(P::hostSource(false, false, false, false, true), P::HostSource::mainWindow);
  EXPECT_EQ(P::hostSource(false, false, false, false, false), P::HostSource::none);
  auto target = P::target({100, 200, 800, 600}, 300, 200);
  EXPECT_EQ(target, (P::Point{350, 400}));
  EXPECT_FALSE(P::needsMove({350.5, 399.5}, target));
  EXPECT_TRUE(P::needsMove({350.51, 400}, target));
  EXPECT_TRUE(P::needsMove({350, 399.4}, target));
}

// --- Run button page --------------------------------------------------------------------------------

TEST(V3SmallViewsRunSurfaceTest, PageAndSyncScriptAreTheFixedTexts) {
  EXPECT_EQ(V3LiquidButtonSurface::syncScript(true, false),
            "document.querySelector('.btn-wrapper').classList.toggle('running', true); "
            "document.querySelector('.btn-wrapper').classList.toggle('hovering', false);");
  const std::string start = V3LiquidButtonSurface::pageText(false);
  const std::string stop = V3LiquidButtonSurface::pageText(true);
  const std::string header =
      "<!doctype html><meta charset=\"utf-8\"><meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
      "'none'; style-src 'unsafe-inline'; img-src data:; connect-src 'none'; frame-src 'none'; form-action "
      "'none'\"><style>";
  EXPECT_EQ(start.rfind(header, 0), 0u);
  EXPECT_NE(start.find("</style><div class=\"button-shell\"><div class=\"btn-wrapper start\" id=\"start\">"),
            std::string::npos);
  EXPECT_NE(stop.find("<div class=\"btn-wrapper stop\" id=\"stop\">"), std::string::npos);
  EXPECT_NE(start.find("aria-label=\"开始\""), std::string::npos);
  EXPECT_NE(stop.find("aria-label=\"停止\""), std::string::npos);
  std::size_t layers = 0;
  for (std::size_t at = start.find("class=\"gradient-layer\""); at != std::string::npos;
       at = start.find("class=\"gradient-layer\"", at + 1)) {
    ++layers;
  }
  EXPECT_EQ(layers, 7u);
  EXPECT_NE(start.find("animation-delay:0.53s;animation-duration:26.4s"), std::string::npos);
  EXPECT_NE(start.find("animation-delay:1.6s;animation-duration:29.2s"), std::string::npos);
  EXPECT_NE(start.find("src=\"data:image/png;base64,iVBORw0KGgo"), std::string::npos);
  EXPECT_NE(start.find("<div class=\"text-overlay\" aria-hidden=\"true\">"), std::string::npos);
  EXPECT_NE(V3LiquidButtonSurface::styles().find(".btn-wrapper.running *{animation-play-state:running}"),
            std::string::npos);
}

}  // namespace
}  // namespace orv::ui
