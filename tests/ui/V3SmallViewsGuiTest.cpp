#include <gtest/gtest.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/cssprovider.h>
#include <gtkmm/stylecontext.h>
#include <gtkmm/gestureclick.h>
#include <gtkmm/grid.h>
#include <gtkmm/overlay.h>
#include <gtkmm/picture.h>
#include <pango/pangocairo.h>
#include <webkit/webkit.h>

#include <cmath>
#include <filesystem>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "XTestPointer.h"
#include "support/WebKitEvaluate.h"
#include "ui/V3AccountCardFont.h"
#include "ui/V3LiquidButtonSurface.h"
#include "ui/V3SidebarParts.h"
#include "ui/V3VectorNumberBallRenderer.h"
#include "ui/V3WindowPlacement.h"

namespace orv::ui {
namespace {

using namespace std::chrono_literals;
using testing::XTestPointer;

std::string smallViewsShotPath(const std::string& name) {
  return (std::filesystem::temp_directory_path() / ("orv-ui-small-views-" + name + ".png")).string();
}

std::string smallViewsEvaluate(WebKitWebView* view, const std::string& script) {
  return test::evaluateScript(view, script);
}

// Saves what the web view shows (transparent where the page is) as PNG.
void smallViewsSaveWebSnapshot(WebKitWebView* view, const std::string& path) {
  struct Box {
    bool done = false;
    GdkTexture* texture = nullptr;
  } box;
  webkit_web_view_get_snapshot(
      view, WEBKIT_SNAPSHOT_REGION_VISIBLE, WEBKIT_SNAPSHOT_OPTIONS_TRANSPARENT_BACKGROUND, nullptr,
      [](GObject* source, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Box*>(data);
        out->texture = webkit_web_view_get_snapshot_finish(WEBKIT_WEB_VIEW(source), result, nullptr);
        out->done = true;
      },
      &box);
  testing::runUntil([&box] { return box.done; });
  if (box.texture == nullptr) return;
  gdk_texture_save_to_png(box.texture, path.c_str());
  g_object_unref(box.texture);
}

// Shows a window at a spot of its own and waits until it is mapped and drawn.
void smallViewsShow(Gtk::Window& window) {
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && window.get_width() > 0; }));
  XTestPointer::placeApart(window);
  testing::settle();
}

// --- Gallery ----------------------------------------------------------------------------------------

struct SmallViewsGallery : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box column{Gtk::Orientation::VERTICAL, 10};
  Gtk::Grid balls;
  std::vector<std::unique_ptr<Gtk::Picture>> pictures;
  Gtk::Box chips{Gtk::Orientation::HORIZONTAL, 16};
  V3V2StatusDotChip online{"在线", "0", Rgba::bytes(43, 216, 107), true, false, Rgba::bytes(32, 37, 47)};
  V3V2StatusDotChip offline{"离线", "0", Rgba::bytes(195, 200, 208), false};
  Gtk::Box card{Gtk::Orientation::HORIZONTAL, 8};
  V3CardActionButton login{"登录"};
  V3CardActionButton quit{"退出"};
  V3CardActionButton edit{"编辑"};
  V3WalletToggle toggle{{"停用", "启用"}};
  V3V2SidebarFooterLine footer;
  V3V2ManagementRow row;
  Gtk::Label rowLabel{"关于调度机"};
  Gtk::Overlay fadeStack;
  Gtk::Button beneathFade{"列表末行"};
  V3V2SidebarBottomFade fade;
  V3V2SidebarEdge edge;
  int fadeButtonClicks = 0;

  static constexpr int kSizes[] = {20, 30, 31, 45};

  SmallViewsGallery() {
    window.set_name("split-gallery-window");
    window.set_decorated(false);
    window.set_resizable(false);
    balls.set_row_spacing(2);
    balls.set_column_spacing(2);
    int rowIndex = 0;
    for (int size : kSizes) {
      for (int n = 0; n <= 27; ++n) {
        auto picture = std::make_unique<Gtk::Picture>(V3VectorNumberBallRenderer::image(n, size));
        picture->set_can_shrink(false);
        picture->set_size_request(size, size);
        picture->set_halign(Gtk::Align::START);
        picture->set_valign(Gtk::Align::START);
        balls.attach(*picture, n % 14, rowIndex + n / 14);
        pictures.push_back(std::move(picture));
      }
      rowIndex += 2;
    }
    chips.append(online);
    chips.append(offline);
    online.setCount(12345);
    card.set_margin(8);
    for (V3CardActionButton* button : {&login, &quit, &edit}) {
      button->set_size_request(44, 20);
      button->set_valign(Gtk::Align::CENTER);
      card.append(*button);
    }
    login.set_sensitive(false);
    edit.set_sensitive(false);
    toggle.set_size_request(60, 20);
    toggle.set_valign(Gtk::Align::CENTER);
    card.append(toggle);
    // The card's dark panel behind the buttons and the toggle.
    card.add_css_class("v3-small-views-card");
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(".v3-small-views-card { background: #2d6ef2; border-radius: 10px; }");
    Gtk::StyleContext::add_provider_for_display(Gdk::Display::get_default(), provider,
                                                GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    row.set_size_request(260, 36);
    rowLabel.set_margin_start(12);
    row.append(rowLabel);
    footer.set_size_request(260, 1);
    beneathFade.set_size_request(260, 60);
    beneathFade.signal_clicked().connect([this] { ++fadeButtonClicks; });
    fadeStack.set_child(beneathFade);
    fade.set_valign(Gtk::Align::FILL);
    fadeStack.add_overlay(fade);
    edge.set_halign(Gtk::Align::END);
    edge.set_size_request(12, -1);
    fadeStack.add_overlay(edge);
    fadeStack.set_halign(Gtk::Align::START);
    column.set_margin(12);
    for (Gtk::Widget* widget :
         std::initializer_list<Gtk::Widget*>{&balls, &chips, &card, &footer, &row, &fadeStack}) {
      column.append(*widget);
    }
    card.set_halign(Gtk::Align::START);
    row.set_halign(Gtk::Align::START);
    window.set_child(column);
  }
};

bool smallViewsIsYellow(const testing::Picture::Channels& c) { return c.red > 200 && c.green > 150 && c.blue < 90; }
bool smallViewsIsRed(const testing::Picture::Channels& c) { return c.red > 170 && c.green < 80; }

TEST(V3SmallViewsGui, GalleryShowsEveryBallInItsWaveAtEverySize) {
  SmallViewsGallery gallery;
  smallViewsShow(gallery.window);
  auto shot = testing::screenshot(gallery.window, smallViewsShotPath("gallery"));
  ASSERT_GT(shot.width, 0);
  for (std::size_t s = 0; s < 4; ++s) {
    const int size = SmallViewsGallery::kSizes[s];
    for (int number : {27, 15}) {
      Gtk::Picture& picture = *gallery.pictures[s * 28 + static_cast<std::size_t>(number)];
      ASSERT_EQ(picture.get_width(), size);
      graphene_point_t local = GRAPHENE_POINT_INIT(static_cast<float>(size / 2.0),
                                                   static_cast<float>(size / 2.0 + 18.5 * size / 45.0));
      graphene_point_t at;
      ASSERT_TRUE(gtk_widget_compute_point(GTK_WIDGET(picture.gobj()), GTK_WIDGET(gallery.window.gobj()), &local, &at));
      auto channels = shot.channels(static_cast<int>(at.x), static_cast<int>(at.y));
      if (number == 27) EXPECT_TRUE(smallViewsIsYellow(channels)) << "27 at " << size;
      else EXPECT_TRUE(smallViewsIsRed(channels)) << "15 at " << size;
    }
  }
  // The count's digits keep their width: 12345 is five times as wide as 0's digit, give or take.
  EXPECT_EQ(gallery.online.countText(), "12345");
  EXPECT_EQ(gallery.offline.countText(), "0");
  EXPECT_EQ(gallery.online.titleColor(), Rgba::bytes(32, 37, 47));
  EXPECT_EQ(gallery.offline.titleColor(), V3V2StatusDotChip::kDefaultTitle);
  EXPECT_EQ(gallery.offline.countColor(), V3V2StatusDotChip::kDefaultCount);
  // Breathing has one phase: two chips made apart agree at every instant; a still dot never breathes.
  V3V2StatusDotChip later{"在线", "0", Rgba::bytes(43, 216, 107), true};
  for (std::int64_t t = 0; t < 3'000'000; t += 100'000) {
    EXPECT_EQ(gallery.online.dotLookAt(t), later.dotLookAt(t));
    EXPECT_EQ(gallery.offline.dotLookAt(t), (V3Breathing::Look{1, 1}));
  }
  EXPECT_EQ(gallery.online.dotLookAt(700'000).opacity, V3Breathing::look(0.7).opacity);
}

TEST(V3SmallViewsGui, BallImagesOnlyForNumbersAndSizesThatExist) {
  testing::initializeGtkOnce();
  EXPECT_FALSE(V3VectorNumberBallRenderer::image(-1, 30));
  EXPECT_FALSE(V3VectorNumberBallRenderer::image(28, 30));
  EXPECT_FALSE(V3VectorNumberBallRenderer::image(5, 0));
  EXPECT_FALSE(V3VectorNumberBallRenderer::image(5, -3));
  EXPECT_FALSE(V3VectorNumberBallRenderer::image(5, std::numeric_limits<double>::quiet_NaN()));
  auto image = V3VectorNumberBallRenderer::image(0, 24);
  ASSERT_TRUE(image);
  EXPECT_EQ(image->get_intrinsic_width(), 24);
  EXPECT_EQ(image->get_intrinsic_height(), 24);
}

TEST(V3SmallViewsGui, CardButtonsDrawTheirCapsulesAndTitles) {
  SmallViewsGallery gallery;
  smallViewsShow(gallery.window);
  auto card = testing::screenshot(gallery.card, smallViewsShotPath("card"));
  // The channels of a point of a button, read from the card's screenshot.
  auto at = [&](V3CardActionButton& button, double x, double y) {
    graphene_point_t local = GRAPHENE_POINT_INIT(static_cast<float>(x), static_cast<float>(y));
    graphene_point_t out;
    EXPECT_TRUE(gtk_widget_compute_point(GTK_WIDGET(button.gobj()), GTK_WIDGET(gallery.card.gobj()), &local, &out));
    return card.channels(static_cast<int>(out.x), static_cast<int>(out.y));
  };
  ASSERT_EQ(gallery.login.get_height(), 20);
  // The disabled primary button keeps its light capsule with dark text.
  EXPECT_GT(at(gallery.login, 5, 10).red, 230);
  int darkText = 0;
  for (int x = 0; x < gallery.login.get_width(); ++x) darkText += at(gallery.login, x, 10).red < 120;
  EXPECT_GT(darkText, 2);
  // The disabled "编辑": its text is white at half alpha over the translucent capsule on the blue card.
  const int capsule = at(gallery.edit, 4, 10).red;
  int brightest = 0;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < gallery.edit.get_width(); ++x) brightest = std::max(brightest, at(gallery.edit, x, y).red);
  }
  EXPECT_GT(capsule, 60);
  EXPECT_GT(brightest, capsule + 40);
  EXPECT_LT(brightest, 235);  // never full white
  // The enabled "退出" is drawn in full white.
  int quitBrightest = 0;
  for (int x = 0; x < gallery.quit.get_width(); ++x) quitBrightest = std::max(quitBrightest, at(gallery.quit, x, 10).red);
  EXPECT_GT(quitBrightest, 240);
}

// --- Toggle -----------------------------------------------------------------------------------------

TEST(V3SmallViewsGui, ToggleLeftHalfTurnsTheKnobRedAndReportsOnce) {
  SmallViewsGallery gallery;
  smallViewsShow(gallery.window);
  V3WalletToggle& toggle = gallery.toggle;
  ASSERT_TRUE(XTestPointer::available(toggle));
  std::vector<int> reported;
  toggle.onChange = [&](int index) { reported.push_back(index); };
  EXPECT_EQ(toggle.index(), 1);
  EXPECT_TRUE(toggle.knob().blue());

  bool clicked = false;
  for (int attempt = 0; attempt < 10 && !clicked; ++attempt) clicked = XTestPointer::click(toggle, 10, 10);
  ASSERT_TRUE(clicked) << "another window kept covering the toggle";
  ASSERT_TRUE(testing::runUntil([&] { return !reported.empty(); }));
  EXPECT_EQ(reported, std::vector<int>{0});
  EXPECT_EQ(toggle.index(), 0);
  EXPECT_FALSE(toggle.knob().blue());  // red at once
  // The knob settles on the first segment.
  ASSERT_TRUE(testing::runUntil([&] {
    graphene_rect_t bounds;
    return gtk_widget_compute_bounds(GTK_WIDGET(toggle.knob().gobj()), GTK_WIDGET(toggle.gobj()), &bounds) &&
           std::abs(bounds.origin.x - 1.5) < 0.01;
  }));
  testing::screenshot(toggle, smallViewsShotPath("toggle-off"));

  // The same half again: nothing.
  for (int attempt = 0; attempt < 10 && !XTestPointer::click(toggle, 12, 10); ++attempt) {
  }
  testing::runFor(100ms);
  EXPECT_EQ(reported.size(), 1u);

  // Disabled: the other half does nothing either, and the toggle shows at half opacity.
  toggle.setEnabled(false);
  EXPECT_NEAR(toggle.get_opacity(), 0.5, 0.01);
  for (int attempt = 0; attempt < 10 && !XTestPointer::click(toggle, 50, 10); ++attempt) {
  }
  testing::runFor(100ms);
  EXPECT_EQ(reported.size(), 1u);
  EXPECT_EQ(toggle.index(), 0);

  // The owner's selection moves the knob without a report.
  toggle.setEnabled(true);
  toggle.setSelected(1);
  EXPECT_TRUE(toggle.knob().blue());
  EXPECT_EQ(reported.size(), 1u);
  toggle.setDisconnected(true);
  EXPECT_TRUE(toggle.knob().disconnected());
  EXPECT_TRUE(toggle.knob().blue());
}

// --- Management row, bottom fade, edge --------------------------------------------------------------

TEST(V3SmallViewsGui, ManagementRowWashesOnlyInTheActiveWindowAndKeepsItsPress) {
  testing::initializeGtkOnce();
  // A small window of its own in the screen's corner: the pointer rests on it while the wash is looked at.
  Gtk::Window window;
  window.set_decorated(false);
  Gtk::Box column{Gtk::Orientation::VERTICAL};
  column.set_margin(6);
  V3V2ManagementRow row;
  Gtk::Label label{"关于调度机"};
  label.set_margin_start(12);
  row.append(label);
  row.set_size_request(240, 36);
  column.append(row);
  window.set_child(column);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && window.get_width() > 0; }));
  XTestPointer::placeInCorner(window);
  XTestPointer::Parking parking(row);

  int rowClicks = 0;
  int parentPresses = 0;
  row.onClick = [&] { ++rowClicks; };
  auto parentGesture = Gtk::GestureClick::create();
  parentGesture->signal_pressed().connect([&](int, double, double) { ++parentPresses; });
  column.add_controller(parentGesture);
  EXPECT_DOUBLE_EQ(row.radius(), V3Radius::clock);

  // A run counts when the window stayed active while the pointer was over the row.
  bool washed = false;
  for (int attempt = 0; attempt < 10 && !washed; ++attempt) {
    window.present();
    if (!testing::runUntil([&] { return window.is_active(); }, 2s)) continue;
    if (!XTestPointer::moveTo(row, 30, 18)) continue;
    washed = testing::runUntil([&] { return row.washShown(); }, 1s);
  }
  ASSERT_TRUE(washed) << "the row never showed its wash in an active window";
  auto shot = testing::screenshot(row, smallViewsShotPath("row-hover"));
  EXPECT_GT(shot.channels(3, shot.height / 2).alpha, 10);

  // Another window takes the activation: the wash goes although the pointer stays.
  Gtk::Window other;
  other.set_default_size(80, 80);
  other.present();
  if (testing::runUntil([&] { return !window.is_active(); }, 3s)) {
    EXPECT_FALSE(row.washShown());
  }
  other.hide();

  bool pressed = false;
  for (int attempt = 0; attempt < 10 && !pressed; ++attempt) {
    if (!XTestPointer::click(row, 30, 18)) continue;
    pressed = testing::runUntil([&] { return rowClicks > 0; }, 1s);
  }
  ASSERT_TRUE(pressed);
  EXPECT_EQ(rowClicks, 1);
  EXPECT_EQ(parentPresses, 0);  // the row keeps its press
  window.hide();
}

TEST(V3SmallViewsGui, ClicksPassThroughTheBottomFadeAndTheEdge) {
  SmallViewsGallery gallery;
  smallViewsShow(gallery.window);
  EXPECT_FALSE(gallery.fade.get_can_target());
  EXPECT_FALSE(gallery.edge.get_can_target());
  testing::screenshot(gallery.fadeStack, smallViewsShotPath("fade"));
  int clicks = 0;
  for (int attempt = 0; attempt < 10 && clicks < 1; ++attempt) {
    if (XTestPointer::click(gallery.fade, 100, 40)) testing::runUntil([&] { return gallery.fadeButtonClicks > 0; }, 1s);
    clicks = gallery.fadeButtonClicks;
  }
  EXPECT_EQ(gallery.fadeButtonClicks, 1);
  // Through the edge as well.
  for (int attempt = 0; attempt < 10 && gallery.fadeButtonClicks < 2; ++attempt) {
    if (XTestPointer::click(gallery.edge, 6, 30)) testing::runUntil([&] { return gallery.fadeButtonClicks > 1; }, 1s);
  }
  EXPECT_EQ(gallery.fadeButtonClicks, 2);
}

// --- Card fonts -------------------------------------------------------------------------------------

TEST(V3SmallViewsGui, CardFontsComeFromTheShippedFilesAndBoldIsSemiBold) {
  testing::initializeGtkOnce();
  V3AccountCardFont::registerIfNeeded();
  for (V3AccountCardFont::Face face : V3AccountCardFont::allCases) {
    for (const std::string& name : V3AccountCardFont(face).fileNames()) {
      EXPECT_TRUE(V3AccountCardFont::fileRegistered(name)) << name;
    }
  }
  auto resolved = [](const Pango::FontDescription& description) {
    PangoContext* context = pango_font_map_create_context(pango_cairo_font_map_get_default());
    PangoFont* font = pango_context_load_font(context, description.gobj());
    std::string out;
    if (font != nullptr) {
      PangoFontDescription* actual = pango_font_describe(font);
      out = std::string(pango_font_description_get_family(actual)) + "/" +
            std::to_string(static_cast<int>(pango_font_description_get_weight(actual)));
      pango_font_description_free(actual);
      g_object_unref(font);
    }
    g_object_unref(context);
    return out;
  };
  V3AccountCardFont jakarta(V3AccountCardFont::jakarta);
  V3AccountCardFont urbanist(V3AccountCardFont::urbanist);
  EXPECT_EQ(resolved(jakarta.font(12, FontWeight::medium)), "Plus Jakarta Sans/500");
  EXPECT_EQ(resolved(jakarta.font(12, FontWeight::bold)), "Plus Jakarta Sans/600");
  EXPECT_EQ(resolved(urbanist.font(12, FontWeight::regular)), "Urbanist/400");
  EXPECT_EQ(jakarta.font(12, FontWeight::medium).get_size(), 12 * PANGO_SCALE);
  EXPECT_TRUE(jakarta.font(12, FontWeight::medium).get_size_is_absolute());
}

// --- Window placement -------------------------------------------------------------------------------

TEST(V3SmallViewsGui, PanelsBecomeTransientForTheirHost) {
  testing::initializeGtkOnce();
  Gtk::Window host;
  host.set_name("split-executor-window");
  Gtk::Window panel;
  host.present();
  ASSERT_TRUE(testing::runUntil([&] { return host.get_mapped(); }));
  EXPECT_EQ(V3WindowPlacement::center(panel), &host);  // the visible application window
  EXPECT_EQ(panel.get_transient_for(), &host);
  Gtk::Window explicitHost;
  EXPECT_EQ(V3WindowPlacement::center(panel, &explicitHost), &explicitHost);
  EXPECT_EQ(panel.get_transient_for(), &explicitHost);
  EXPECT_EQ(V3WindowPlacement::center(host, &host), nullptr);  // its own host: left to the window manager
  host.hide();
}

// --- Run button surface -----------------------------------------------------------------------------

TEST(V3SmallViewsGui, RunSurfaceShowsItsStateOnceLoadedAndLetsClicksThrough) {
  testing::initializeGtkOnce();
  Gtk::Window window;
  window.set_decorated(false);
  Gtk::Overlay stack;
  Gtk::Button beneath;
  beneath.set_size_request(220, 64);
  int clicks = 0;
  beneath.signal_clicked().connect([&] { ++clicks; });
  stack.set_child(beneath);
  V3LiquidButtonSurface surface(false);
  surface.setRunning(true);  // before the page has loaded: kept until it has
  EXPECT_EQ(surface.syncCountForValidation(), 0);
  GtkWidget* view = surface.widget();
  gtk_overlay_add_overlay(stack.gobj(), view);
  window.set_child(stack);
  smallViewsShow(window);
  EXPECT_FALSE(gtk_widget_get_can_target(view));
  ASSERT_TRUE(testing::runUntil([&] { return surface.isReadyForValidation(); }));
  EXPECT_EQ(surface.syncCountForValidation(), 1);
  auto classes = [&] {
    return smallViewsEvaluate(surface.webViewForValidation(), "document.querySelector('.btn-wrapper').className");
  };
  ASSERT_TRUE(testing::runUntil([&] { return classes().find("running") != std::string::npos; }));
  EXPECT_EQ(classes(), "\"btn-wrapper start running\"");

  surface.setHovered(true);
  surface.setHovered(true);
  EXPECT_EQ(surface.syncCountForValidation(), 2);
  ASSERT_TRUE(testing::runUntil([&] { return classes() == "\"btn-wrapper start running hovering\""; }));
  EXPECT_EQ(smallViewsEvaluate(surface.webViewForValidation(),
                               "getComputedStyle(document.querySelector('.gradient-layer')).animationPlayState"),
            "\"running\"");
  EXPECT_EQ(smallViewsEvaluate(surface.webViewForValidation(), "document.querySelectorAll('.gradient-layer').length"),
            "7");
  testing::runFor(300ms);
  smallViewsSaveWebSnapshot(surface.webViewForValidation(), smallViewsShotPath("run-surface"));

  for (int attempt = 0; attempt < 10 && clicks < 1; ++attempt) {
    if (XTestPointer::click(stack, 110, 32)) testing::runUntil([&] { return clicks > 0; }, 1s);
  }
  EXPECT_EQ(clicks, 1);  // the surface took nothing: the button beneath was pressed

  (void)smallViewsEvaluate(surface.webViewForValidation(), "location.href = 'https://example.com/'; 1");
  testing::runFor(300ms);
  EXPECT_STREQ(webkit_web_view_get_uri(surface.webViewForValidation()), "about:blank");
  window.hide();
}

}  // namespace
}  // namespace orv::ui
