#include <gtest/gtest.h>

#include "ui/DesignTokens.h"
#include "ui/LoginStageLayout.h"

namespace orv::ui::stage {
namespace {

TEST(LoginStageLayoutTest, BothFormsComeToRestAtTheirFrames) {
  const std::vector<Frame> login{{75, 59, 300, 32},  {178, 117, 94, 40}, {75, 183, 300, 24}, {75, 221, 300, 80},
                                 {75, 321, 300, 80}, {75, 417, 300, 20}, {151, 443, 148, 72}};
  EXPECT_EQ(loginFormFrames(), login);
  const std::vector<Frame> signup{{75, 38, 300, 32},  {178, 84, 94, 40},  {75, 138, 300, 24},
                                  {75, 170, 300, 64}, {75, 242, 300, 64}, {75, 314, 300, 64},
                                  {75, 386, 300, 64}, {75, 454, 300, 16}, {151, 464, 148, 72}};
  EXPECT_EQ(signupFormFrames(), signup);
}

TEST(LoginStageLayoutTest, FormColumnCentresItsBlock) {
  FormColumn empty(300);
  EXPECT_TRUE(empty.place(450, 560).empty());

  FormColumn one(300);
  one.add(40);
  EXPECT_EQ(one.place(450, 560).at(0), (Frame{75, 260, 300, 40}));  // no gap counted for one item

  FormColumn three(300);
  three.add(40);
  three.add(24);
  three.add(44);
  auto frames = three.place(450, 560);
  EXPECT_EQ(frames.at(0).y, 212);  // (560 − 136) / 2
  EXPECT_EQ(frames.at(1).y, 266);
  EXPECT_EQ(frames.at(2).y, 304);

  FormColumn centred(300);
  centred.add(44, true, 120);
  EXPECT_EQ(centred.place(450, 100).at(0).x, 165);  // 75 + 90
}

TEST(LoginStageLayoutTest, PillsKeepTheirShadowMargins) {
  Pill pill = pillIn(148, 72, kPillButtonMargin);
  EXPECT_EQ(pill.rect, (Frame{14, 14, 120, 44}));
  EXPECT_EQ(pill.radius, 22);
  EXPECT_TRUE(pill.rect.contains(20, 36));
  EXPECT_FALSE(pill.rect.contains(5, 36));  // the margin belongs to the view underneath
  Pill dark = pillIn(180, 104, kDarkPillButtonMargin);
  EXPECT_EQ(dark.rect, (Frame{30, 30, 120, 44}));
}

TEST(LoginStageLayoutTest, UserListCardGrowsWithItsUsers) {
  auto card = userListCard(3);
  EXPECT_EQ(card.width, 300);
  EXPECT_EQ(card.height, 128);
  EXPECT_EQ(card.rowOffsetFromBottom, (std::vector<double>{8, 46, 84}));
  // The first user lies at the bottom, the last at the top, 6 below the card's top edge.
  EXPECT_EQ(card.rowFrames.at(0), (Frame{12, 84, 276, 36}));
  EXPECT_EQ(card.rowFrames.at(2), (Frame{12, 8, 276, 36}));
  EXPECT_EQ(userListCard(0).height, 14);
}

TEST(LoginStageLayoutTest, PillFieldPartsMakeRoomForEyeAndAccessory) {
  auto plain = pillFieldParts(300, 44, false, 0, false);
  EXPECT_EQ(plain.text, (Frame{20, 12, 260, 20}));
  auto secure = pillFieldParts(300, 44, true, 0, false);
  EXPECT_EQ(secure.text.width, 236);
  EXPECT_EQ(secure.eye, (Frame{260, 6, 32, 32}));
  auto code = pillFieldParts(300, 44, false, 59.2, true);
  EXPECT_EQ(code.accessory, (Frame{208, 10, 84, 24}));
  EXPECT_EQ(code.text.width, 176);
  // A shorter title narrows the accessory and widens the text.
  EXPECT_GT(pillFieldParts(300, 44, false, 30, true).text.width, code.text.width);
}

TEST(LoginStageLayoutTest, ToastSitsUnderTheVisibleForm) {
  EXPECT_EQ(toastFrame(900, 560, 100, false), (Frame{145, 492, 160, 40}));
  EXPECT_EQ(toastFrame(900, 560, 100, true), (Frame{595, 492, 160, 40}));
  EXPECT_EQ(toastFrame(900, 560, 0, false).width, 60);
}

TEST(LoginStageLayoutTest, SidesAndTheSlideBetweenThem) {
  auto login = sideLook(false);
  auto signup = sideLook(true);
  EXPECT_EQ(login.trackX + login.overlayX, 0);  // the overlay keeps its place on the stage
  EXPECT_EQ(signup.trackX + signup.overlayX, 0);
  EXPECT_EQ(signup.panelsX, 450);
  EXPECT_EQ(signup.overlayLeftX, 0);
  EXPECT_EQ(signup.overlayRightX, 540);
  auto half = sideBetween(login, signup, 0.5);
  EXPECT_EQ(half.panelsX, 225);
  EXPECT_EQ(half.loginAlpha, 0.5);
  EXPECT_NEAR(kSlideCurve.value(0), 0, 1e-9);
  EXPECT_NEAR(kSlideCurve.value(1), 1, 1e-9);
  double last = 0;
  for (double t = 0.05; t <= 1; t += 0.05) {  // slow start and end, never back
    EXPECT_GE(kSlideCurve.value(t), last) << t;
    last = kSlideCurve.value(t);
  }
  EXPECT_LT(kSlideCurve.value(0.1), 0.05);
}

TEST(LoginStageLayoutTest, EmailCheck) {
  for (const char* good : {"a@b.c", "user.name@mail.example.com", "张@例子.中国"}) EXPECT_TRUE(isEmail(good)) << good;
  for (const char* bad : {"", "a@b", "a@@b.c", "a b@c.d", "@b.c", "a@b.", "a@.c x"}) EXPECT_FALSE(isEmail(bad)) << bad;
}

TEST(LoginStageLayoutTest, StagePaletteIsExact) {
  EXPECT_EQ(StagePalette::ground, Rgba::bytes(228, 232, 239));
  EXPECT_EQ(StagePalette::hi, Rgba::grey(1));
  EXPECT_EQ(StagePalette::danger, Rgba::bytes(200, 64, 46));
}

}  // namespace
}  // namespace orv::ui::stage
