#include "browser/SchedulerPlatformDesignKit.h"

#include <gtest/gtest.h>

#include "WebKitTestSupport.h"

namespace orv::browser::platformkit {
namespace {

TEST(SchedulerPlatformDesignKit, ConstantsAndBuilders) {
  testing::initializeGtkOnce();
  EXPECT_DOUBLE_EQ(UIConstants::twoColumnsWidth, 1211);
  EXPECT_DOUBLE_EQ(UIConstants::threeColumnsWidth, 1512);
  EXPECT_TRUE(actionTitleIsDark(Rgba{1, 1, 1, 1}));
  EXPECT_FALSE(actionTitleIsDark(Theme::blue));
  EXPECT_FALSE(actionTitleIsDark(Rgba{1, 1, 1, 0.99}));
  SurfaceView bordered;
  EXPECT_NE(bordered.styleForValidation().find("border: 1px solid rgba(209,219,232,0.7)"), std::string::npos)
      << bordered.styleForValidation();
  EXPECT_NE(bordered.styleForValidation().find("border-radius: 14px"), std::string::npos);
  SurfaceView plain(Theme::canvas, 8, false);
  EXPECT_NE(plain.styleForValidation().find("border: none"), std::string::npos);
  auto* off = toggle(false);
  auto* knob = off->get_first_child();
  ASSERT_NE(knob, nullptr);
  EXPECT_EQ(knob->get_margin_start(), 3);  // the knob sits against the leading edge when off
  auto* on = toggle();
  EXPECT_NE(on->get_last_child(), nullptr);
  EXPECT_EQ(on->get_last_child()->get_width(), 0);  // not laid out yet; the knob comes last when on
  Gtk::Box holder;
  holder.append(*off);
  holder.append(*on);
  holder.append(*label("很长的标签文本"));
  holder.append(*pill("在线", Theme::green));
  holder.append(*actionButton("确定"));
  holder.append(*divider());
  holder.append(*flexibleSpace());
}

}  // namespace
}  // namespace orv::browser::platformkit
