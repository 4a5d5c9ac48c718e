// The readiness strip on a real display (dots drawn by the style sheet, tooltips, item reuse) and the
// draw sound as the program plays it.

#include <gtest/gtest.h>
#include <gtkmm/window.h>

#include <giomm/resource.h>

#include <memory>
#include <string>
#include <vector>

#include "UiGuiSupport.h"
#include "kit/Channel.h"
#include "ui/V3DrawSound.h"
#include "ui/V3HairlineView.h"
#include "ui/Resources.h"
#include "ui/V3ReadinessStripView.h"

namespace orv::ui {
namespace {

using Level = V3ReadinessLamp::Level;

struct ReadinessStripFixture : testing::GtkReady {
  Gtk::Window window;
  V3ReadinessStripView strip{10, 6, 3};

  ReadinessStripFixture() {
    window.set_default_size(320, 40);
    window.set_child(strip);
    window.present();
    EXPECT_TRUE(testing::runUntil([&] { return window.get_mapped() && strip.get_width() > 0; }));
    testing::settle();
  }
  ~ReadinessStripFixture() { window.destroy(); }

  std::vector<std::string> names() const {
    std::vector<std::string> out;
    for (const auto& item : strip.items()) out.push_back(item.label->get_text());
    return out;
  }
  // The colour at the centre of item i's dot, in the strip's own picture.
  testing::Picture::Channels dotCentre(std::size_t i) {
    const auto picture = testing::screenshot(strip);
    graphene_rect_t bounds;
    EXPECT_TRUE(gtk_widget_compute_bounds(strip.items()[i].dot->gobj(), GTK_WIDGET(strip.gobj()), &bounds));
    const int x = static_cast<int>(bounds.origin.x + bounds.size.width / 2);
    const int y = static_cast<int>(bounds.origin.y + bounds.size.height / 2);
    return picture.channels(x, y);
  }
};

TEST(ReadinessStripGuiTest, StartsWithTheThreeChainNamesUnknownAndShowsEachLampsColourAndLine) {
  ReadinessStripFixture f;
  EXPECT_EQ(f.names(), V3ReadinessLamp::chainNames());
  EXPECT_EQ(f.strip.get_tooltip_text(), "策略机\n分销机\n调度机");
  for (const auto& item : f.strip.items()) {
    EXPECT_TRUE(item.dot->has_css_class("v3-readiness-unknown"));
    EXPECT_EQ(item.dot->get_width(), 7);
    EXPECT_EQ(item.dot->get_height(), 7);
  }

  const std::vector<V3ReadinessLamp> lamps = {V3ReadinessLamp::part("策略机", true, true, "就绪"),
                                              V3ReadinessLamp::part("分销机", true, false, "等待回报"),
                                              V3ReadinessLamp{"调度机", Level::offline, ""}};
  const auto firstDot = f.strip.items()[0].dot;
  f.strip.apply(lamps);
  testing::settle();
  EXPECT_EQ(f.strip.items()[0].dot, firstDot);  // same length: the items stay
  EXPECT_EQ(f.strip.items()[1].box->get_tooltip_text(), "分销机：等待回报");
  EXPECT_EQ(f.strip.items()[2].box->get_tooltip_text(), "调度机");
  EXPECT_EQ(f.strip.get_tooltip_text(), "策略机：就绪\n分销机：等待回报\n调度机");
  const Level levels[] = {Level::ok, Level::partial, Level::offline};
  for (std::size_t i = 0; i < 3; ++i) {
    const auto expected = V3ReadinessStripView::color(levels[i]);
    const auto seen = f.dotCentre(i);
    EXPECT_NEAR(seen.red, expected.red * 255, 2) << i;
    EXPECT_NEAR(seen.green, expected.green * 255, 2) << i;
    EXPECT_NEAR(seen.blue, expected.blue * 255, 2) << i;
    EXPECT_EQ(seen.alpha, 255) << i;
  }
  testing::screenshot(f.window, (std::filesystem::temp_directory_path() / "orv-ui-readiness-strip.png").string());
}

TEST(ReadinessStripGuiTest, AnotherLengthRebuildsTheItemsAndAnEmptyListClearsTheStrip) {
  ReadinessStripFixture f;
  const auto lamps = V3ReadinessLamp::disconnected("调度机", "未连接");
  f.strip.apply(lamps);
  const auto dot = f.strip.items()[0].dot;
  f.strip.apply(lamps);  // unchanged: nothing touched
  EXPECT_EQ(f.strip.items()[0].dot, dot);

  // Held, so that its memory cannot come back as a new item's.
  GtkWidget* oldBox = GTK_WIDGET(g_object_ref(f.strip.items()[0].box->gobj()));
  auto four = lamps;
  four.push_back(V3ReadinessLamp{"调度机 2/3", Level::ok, ""});
  f.strip.apply(four);
  ASSERT_EQ(f.strip.items().size(), 4u);
  EXPECT_EQ(gtk_widget_get_parent(oldBox), nullptr);
  EXPECT_NE(GTK_WIDGET(f.strip.items()[0].box->gobj()), oldBox);
  g_object_unref(oldBox);

  f.strip.apply({});
  EXPECT_TRUE(f.strip.items().empty());
  EXPECT_EQ(f.strip.get_tooltip_text(), "");
  EXPECT_TRUE(f.strip.lamps().empty());
}

TEST(ReadinessStripGuiTest, AClickRunsTheActionWhenThereIsOne) {
  ReadinessStripFixture f;
  testing::click(f.strip);  // none set: nothing happens
  int clicks = 0;
  f.strip.onClick = [&] { ++clicks; };
  testing::click(f.strip);
  EXPECT_EQ(clicks, 1);
}

TEST(DrawSoundGuiTest, OurWavIsCompiledInAndPlaysThroughTheSystemSound) {
  testing::GtkReady ready;
  registerResources();
  const auto bytes = Gio::Resource::lookup_data_global(drawSoundResourcePath());
  gsize size = 0;
  const auto* data = static_cast<const char*>(bytes->get_data(size));
  ASSERT_GT(size, 44u);
  EXPECT_EQ(std::string(data, 4), "RIFF");
  EXPECT_EQ(std::string(data + 8, 4), "WAVE");

  // Headers 1000 then 1001 reach the sound once; a second period restarts it.
  auto sound = makeSystemDrawSound();
  auto previous = V3HomepageDisplayModel::installDrawSound(sound);
  auto model = V3HomepageDisplayModel::create(executor::HomepageDisplayConnection::disconnected());
  auto channel = std::make_shared<kit::Channel<executor::HomepageHeaderSnapshot>>();
  model->bindPublicDraw(V3PublicDrawConnection(history::V3DrawTimingConnection::disconnected(),
                                               [channel] { return HomepageHeaderSnapshotStream::queued(channel); }));
  for (const char* period : {"1000", "1001", "1002"}) {
    executor::HomepageHeaderSnapshot header;
    header.currentPeriodText = period;
    header.isDrawSoundEnabled = true;
    channel->trySend(header);
    ASSERT_TRUE(testing::runUntil([&] { return model->publicHeader() && model->publicHeader()->currentPeriodText == period; }));
    if (std::string(period) == "1000") EXPECT_EQ(sound->lastRoute(), V3SystemDrawSound::Route::none);
  }
  EXPECT_NE(sound->lastRoute(), V3SystemDrawSound::Route::none);
  testing::settle();
  V3HomepageDisplayModel::installDrawSound(previous);
}

TEST(HairlineGuiTest, FillsItsAllocationWithBlackAtOneTenth) {
  testing::GtkReady ready;
  Gtk::Window window;
  V3HairlineView line;
  line.set_size_request(40, 2);
  window.set_child(line);
  window.present();
  ASSERT_TRUE(testing::runUntil([&] { return window.get_mapped() && line.get_width() > 0; }));
  testing::settle();
  const auto picture = testing::screenshot(line);
  const auto c = picture.channels(picture.width / 2, 0);
  EXPECT_NEAR(c.alpha, 26, 1);
  EXPECT_EQ(c.red, 0);
  window.destroy();
}

}  // namespace
}  // namespace orv::ui
