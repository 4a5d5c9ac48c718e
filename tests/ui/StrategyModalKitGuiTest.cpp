#include <gdk/gdkkeysyms.h>
#include <gtest/gtest.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "UiGuiSupport.h"
#include "ui/SettingsViews.h"
#include "ui/SheetHost.h"
#include "ui/V3EditPanel.h"
#include "ui/V3ModalPanel.h"
#include "ui/V3StrategyCenteredFieldCell.h"
#include "ui/V3StrategyModalControls.h"

namespace orv::ui {
namespace {

struct ModalHostWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box content{Gtk::Orientation::VERTICAL};
  ModalHostWindow() {
    window.set_default_size(900, 700);
    window.set_child(content);
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
  }
};

GdkModifierType modalMods(std::initializer_list<GdkModifierType> bits) {
  int mask = 0;
  for (auto bit : bits) mask |= bit;
  return static_cast<GdkModifierType>(mask);
}

TEST(StrategyModalKitGui, CloseKeysAskTheOwnerAndLeaveASheetAboveAlone) {
  ModalHostWindow fixture;
  struct KeyCase {
    const char* name;
    guint keyval;
    GdkModifierType state;
    bool closes;
  };
  const KeyCase cases[] = {
      {"Escape", GDK_KEY_Escape, modalMods({}), true},
      {"Shift-Escape", GDK_KEY_Escape, modalMods({GDK_SHIFT_MASK}), false},
      {"Control-Escape", GDK_KEY_Escape, modalMods({GDK_CONTROL_MASK}), false},
      {"Alt-Escape", GDK_KEY_Escape, modalMods({GDK_ALT_MASK}), false},
      {"Control-W", GDK_KEY_w, modalMods({GDK_CONTROL_MASK}), true},
      {"Control-Shift-W", GDK_KEY_W, modalMods({GDK_CONTROL_MASK, GDK_SHIFT_MASK}), true},
      {"Caps Lock Control-W", GDK_KEY_W, modalMods({GDK_CONTROL_MASK, GDK_LOCK_MASK}), true},
      {"W alone", GDK_KEY_w, modalMods({}), false},
  };
  for (bool sheetAbove : {false, true}) {
    for (const auto& key : cases) {
      SCOPED_TRACE(std::string(key.name) + (sheetAbove ? ", sheet above" : ""));
      auto* body = Gtk::make_managed<Gtk::Box>();
      body->set_size_request(200, 120);
      auto panel = V3ModalPanel::create(320, 200, *body);
      int asked = 0;
      panel->shouldClose = [&] {
        ++asked;
        return true;
      };
      panel->present(&fixture.window);
      ASSERT_TRUE(panel->isShown());
      Gtk::Box question;
      auto& host = SheetHost::of(fixture.window);
      if (sheetAbove) host.beginSheet(question, [](int) {});
      testing::pressKey(fixture.window, key.keyval, key.state);
      const bool closes = key.closes && !sheetAbove;
      EXPECT_EQ(asked, closes ? 1 : 0);
      EXPECT_EQ(panel->isShown(), !closes);
      if (sheetAbove) host.endSheet(question, 0);
      panel->close();
      EXPECT_FALSE(host.hasAttachedSheet());
    }
  }
}

TEST(StrategyModalKitGui, AnOwnerThatSaysNoKeepsThePanelOnEveryPath) {
  ModalHostWindow fixture;
  auto* body = Gtk::make_managed<Gtk::Box>();
  auto panel = V3ModalPanel::create(300, 200, *body);
  int closed = 0;
  panel->shouldClose = [] { return false; };
  panel->onClosed = [&] { ++closed; };
  panel->present(&fixture.window);
  EXPECT_TRUE(testing::pressKey(fixture.window, GDK_KEY_Escape));
  EXPECT_TRUE(testing::pressKey(fixture.window, GDK_KEY_w, GDK_CONTROL_MASK));
  panel->requestClose();
  EXPECT_TRUE(panel->isShown());
  EXPECT_EQ(closed, 0);
  // The card layer is the panel's white surface around the content.
  EXPECT_EQ(SheetHost::find(fixture.window)->attachedSheet(), &panel->surface());
  EXPECT_TRUE(panel->surface().has_css_class("v3-modal-panel"));
  EXPECT_EQ(body->get_parent(), &panel->surface());
  // Without an owner's answer it closes at once, and it can be shown again.
  panel->shouldClose = nullptr;
  panel->requestClose();
  EXPECT_FALSE(panel->isShown());
  EXPECT_EQ(closed, 1);
  panel->present(&fixture.window);
  EXPECT_TRUE(panel->isShown());
  panel->close();

  // Without a host window: a transient modal window of its own, whose close request asks the owner.
  auto alone = V3ModalPanel::create(300, 200, *Gtk::make_managed<Gtk::Box>());
  alone->title = "新建代理";
  bool agree = false;
  alone->shouldClose = [&] { return agree; };
  alone->present(nullptr);
  auto* own = alone->windowForValidation();
  ASSERT_NE(own, nullptr);
  EXPECT_TRUE(own->get_modal());
  EXPECT_EQ(own->get_title(), "新建代理");
  EXPECT_EQ(own->get_transient_for(), &fixture.window);
  own->close();
  testing::settle();
  EXPECT_TRUE(alone->isShown());
  // A sheet on its own window takes the keys first.
  Gtk::Box question;
  SheetHost::of(*own).beginSheet(question, [](int) {});
  agree = true;
  testing::pressKey(*own, GDK_KEY_Escape);
  EXPECT_TRUE(alone->isShown());
  SheetHost::of(*own).endSheet(question, 0);
  testing::pressKey(*own, GDK_KEY_Escape);
  EXPECT_FALSE(alone->isShown());
  EXPECT_FALSE(own->get_visible());
}

TEST(StrategyModalKitGui, AnEditPanelIsAModalPanelThatAQuestionSheetKeeps) {
  ModalHostWindow fixture;
  Gtk::Box form{Gtk::Orientation::VERTICAL};
  form.set_size_request(-1, 200);
  auto controller = V3EditPanelController::create();
  controller->present("编辑代理节点", "", form, 440, 800, &fixture.window, true, [] {});
  ASSERT_NE(controller->modalPanel(), nullptr);
  EXPECT_EQ(SheetHost::find(fixture.window)->attachedSheet(), &controller->modalPanel()->surface());
  Gtk::Box question;
  auto& host = SheetHost::of(fixture.window);
  host.beginSheet(question, [](int) {});
  testing::pressKey(fixture.window, GDK_KEY_Escape);
  testing::pressKey(fixture.window, GDK_KEY_w, GDK_CONTROL_MASK);
  EXPECT_TRUE(controller->isOpen());
  host.endSheet(question, 0);
  EXPECT_TRUE(testing::pressKey(fixture.window, GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_FALSE(controller->isOpen());
  controller->present("编辑代理节点", "", form, 440, 800, &fixture.window, true, [] {});
  EXPECT_TRUE(testing::pressKey(fixture.window, GDK_KEY_Escape));
  EXPECT_FALSE(controller->isOpen());
  EXPECT_EQ(V3EditPanelController::openCount(), 0u);
}

TEST(StrategyModalKitGui, ScrollWrapIsAsTallAsItsContentUpToTheLimit) {
  ModalHostWindow fixture;
  for (auto [content, expected] : {std::pair{100, 112}, std::pair{600, 252}}) {
    SCOPED_TRACE(content);
    auto* inner = Gtk::make_managed<Gtk::Box>();
    inner->set_size_request(200, content);
    auto* wrapper = V3StrategyModalScroll::wrap(*inner, 240, 12);
    wrapper->set_valign(Gtk::Align::START);
    fixture.content.append(*wrapper);
    testing::settle();
    EXPECT_EQ(wrapper->get_height(), expected);
    int minimum = 0, natural = 0, baseline = 0;
    wrapper->measure(Gtk::Orientation::VERTICAL, -1, minimum, natural, baseline, baseline);
    EXPECT_EQ(natural, expected);
    auto* scroll = dynamic_cast<Gtk::ScrolledWindow*>(wrapper->get_first_child());
    ASSERT_NE(scroll, nullptr);
    auto adjustment = scroll->get_vadjustment();
    EXPECT_EQ(adjustment->get_upper() > adjustment->get_page_size() + 1, content > 240);
    EXPECT_EQ(inner->get_margin_end(), 9);
    fixture.content.remove(*wrapper);
  }
}

TEST(StrategyModalKitGui, ButtonsActOnThePressAndDisabledOnesDoNothing) {
  ModalHostWindow fixture;
  V3StrategyModalButton primary("使用", V3StrategyModalButton::Style::primary);
  V3StrategyModalButton ghost("修改", V3StrategyModalButton::Style::ghost, 30, 14);
  fixture.content.append(primary);
  fixture.content.append(ghost);
  testing::settle();
  EXPECT_EQ(primary.get_height(), 32);
  EXPECT_EQ(testing::outerHeight(ghost), 30);
  int clicks = 0;
  primary.onClick = [&] { ++clicks; };
  testing::click(primary, -1, -1, false);  // the press alone acts
  EXPECT_EQ(clicks, 1);
  testing::hover(primary, true);
  EXPECT_TRUE(primary.has_css_class("hover"));
  testing::hover(primary, false);
  EXPECT_FALSE(primary.has_css_class("hover"));

  primary.setEnabled(false);
  primary.trigger();
  testing::click(primary);
  EXPECT_EQ(clicks, 1);
  EXPECT_NEAR(primary.get_opacity(), 0.45, 0.005);
  testing::hover(primary, true);
  EXPECT_FALSE(primary.has_css_class("hover"));  // no tint
  EXPECT_FALSE(primary.get_cursor());            // no pointing hand
  primary.setEnabled(true);
  EXPECT_DOUBLE_EQ(primary.get_opacity(), 1.0);
  EXPECT_TRUE(primary.has_css_class("hover"));
  primary.trigger();
  EXPECT_EQ(clicks, 2);

  const int before = ghost.get_width();
  ghost.setTitle("保存修改内容");
  testing::settle();
  EXPECT_GT(ghost.get_width(), before);
  EXPECT_EQ(testing::outerHeight(ghost), 30);

  // Rows pick on every click, also when selected; a hovered selected row keeps the selection wash.
  V3StrategyModalRow row;
  int picks = 0;
  row.onPick = [&] { ++picks; };
  row.setSelected(true);
  testing::click(row);
  row.trigger();
  EXPECT_EQ(picks, 2);
  testing::hover(row, true);
  EXPECT_TRUE(row.has_css_class("selected"));
}

TEST(StrategyModalKitGui, CentredFieldInsetsItsText) {
  ModalHostWindow fixture;
  V3StrategyCenteredFieldCell field("28");
  field.set_size_request(-1, 40);
  field.set_hexpand(true);
  Gtk::Box strip{Gtk::Orientation::HORIZONTAL};
  strip.set_size_request(300, -1);
  strip.set_halign(Gtk::Align::START);
  strip.append(field);
  fixture.content.append(strip);
  testing::settle();
  const V3TextRect plain = field.textRect();
  field.setInset(2);
  testing::settle();
  const V3TextRect inset = field.textRect();
  EXPECT_DOUBLE_EQ(field.inset(), 2);
  EXPECT_NEAR(inset.x, plain.x + 2, 0.5);
  EXPECT_NEAR(inset.width, plain.width - 4, 0.5);
  EXPECT_NEAR(inset.y, plain.y, 0.5);
}

TEST(StrategyModalKitGui, ControlsMatchTheirPictures) {
  ModalHostWindow fixture;
  auto* sheet = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
  sheet->set_margin_start(20);
  sheet->set_margin_top(20);
  sheet->set_margin_end(20);
  sheet->set_margin_bottom(20);
  auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
  auto* use = Gtk::make_managed<V3StrategyModalButton>("使用", V3StrategyModalButton::Style::primary);
  auto* edit = Gtk::make_managed<V3StrategyModalButton>("修改", V3StrategyModalButton::Style::ghost);
  auto* off = Gtk::make_managed<V3StrategyModalButton>("删除", V3StrategyModalButton::Style::primary, 30, 14);
  off->setEnabled(false);
  for (auto* b : {use, edit, off}) buttons->append(*b);
  sheet->append(*buttons);
  for (bool selected : {true, false}) {
    auto* row = Gtk::make_managed<V3StrategyModalRow>();
    row->setSelected(selected);
    row->set_size_request(300, 40);
    auto* dot = Gtk::make_managed<V3StrategyRadioDot>(selected);
    dot->set_margin_start(12);
    row->append(*dot);
    sheet->append(*row);
  }
  auto* text = Gtk::make_managed<V3StrategyModalTextField>("策略名称");
  text->set_size_request(300, 34);
  sheet->append(*text);
  sheet->append(*V3StrategyModalParts::sectionTitle("已保存的策略"));
  auto* summary = ViewBuilders::label("共 3 个", 12.5);
  sheet->append(*V3StrategyModalParts::footer(*summary, {Gtk::make_managed<V3StrategyModalButton>(
                                                            "关闭", V3StrategyModalButton::Style::ghost)}));
  sheet->set_halign(Gtk::Align::START);
  sheet->set_valign(Gtk::Align::START);
  fixture.content.append(*sheet);
  testing::expectMatchesGolden(*sheet, "strategy-modal-controls");
}

}  // namespace
}  // namespace orv::ui

namespace orv::ui {
namespace {

TEST(StrategyModalKitGui, APanelOutlivesItsHostWindow) {
  testing::initializeGtkOnce();
  auto panel = V3ModalPanel::create(300, 200, *Gtk::make_managed<Gtk::Box>());
  int closed = 0;
  panel->onClosed = [&] { ++closed; };
  {
    Gtk::Window host;
    host.set_child(*Gtk::make_managed<Gtk::Box>());
    host.present();
    panel->present(&host);
    EXPECT_EQ(panel->shownWindow(), &host);
  }
  testing::settle();
  EXPECT_FALSE(panel->sheetAbove());
  panel->requestClose();  // the sheets went with the window: nothing to end there
  EXPECT_FALSE(panel->isShown());
  EXPECT_EQ(closed, 1);
  panel.reset();
}

}  // namespace
}  // namespace orv::ui
