#include <gtest/gtest.h>

#include <optional>

#include "UiGuiSupport.h"
#include "kit/DiagnosticLog.h"
#include "ui/SettingsControls.h"
#include "ui/SettingsViews.h"
#include "ui/V3EditPanel.h"
#include "ui/Layout.h"
#include "ui/Resources.h"
#include "ui/V3SettingsInput.h"

namespace orv::ui {
namespace {

using testing::pressKey;

struct PartsWindow : testing::GtkReady {
  Gtk::Window window;
  Gtk::Box box{Gtk::Orientation::VERTICAL, 8};
  explicit PartsWindow(int width = 520) {
    window.set_default_size(width, 400);
    box.set_margin_start(20);
    box.set_margin_end(20);
    box.set_margin_top(20);
    window.set_child(box);
  }
  void show() {
    window.present();
    testing::runUntil([this] { return window.get_mapped(); });
    testing::settle();
  }
};

TEST(SettingsPartsGui, PillSelectorPicksWithTheSlideAndSelectsSilently) {
  PartsWindow fixture;
  V3PillSelector pill({"奥凡2.0", "奥凡网盘", "全部"}, 80, 30);
  pill.set_halign(Gtk::Align::START);
  fixture.box.append(pill);
  fixture.show();
  EXPECT_EQ(pill.get_width(), 240);
  std::vector<int> picked;
  pill.onSelectionChanged = [&](int index) { picked.push_back(index); };
  testing::click(pill, 2 * 80 + 10, 15);
  EXPECT_EQ(picked, std::vector<int>{2});
  EXPECT_EQ(pill.selectedTitle(), "全部");
  // The thumb slides (0.112 s on the frame clock) and ends under the segment.
  ASSERT_TRUE(testing::runUntil([&] { return pill.thumbX() == 160; }, std::chrono::seconds(3)));
  testing::click(pill, 2 * 80 + 10, 15);  // the selected segment reports again
  EXPECT_EQ(picked, (std::vector<int>{2, 2}));
  pill.select(1);
  EXPECT_EQ(pill.thumbX(), 80);
  pill.select(3);
  pill.select(-2);
  EXPECT_EQ(pill.selectedIndex(), 1);
  pill.select(std::optional<std::string>("不存在"));
  EXPECT_EQ(pill.selectedIndex(), -1);
  EXPECT_EQ(pill.selectedTitle(), std::nullopt);
  pill.setSelectionEnabled(false);
  EXPECT_NEAR(pill.get_opacity(), 0.72, 0.01);
  testing::click(pill, 10, 15);
  EXPECT_EQ(picked.size(), 2u);
  EXPECT_EQ(pill.selectedIndex(), -1);
  EXPECT_EQ(picked.size(), 2u);
}

// A managed pill selector and switch that GTK destroys mid-slide (their window goes): their slides end
// with them, without a critical from removing a tick callback of a widget that is gone.
TEST(SettingsPartsGui, ControlsDestroyedMidSlideEndTheirSlidesQuietly) {
  testing::initializeGtkOnce();
  auto* window = new Gtk::Window();
  auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
  auto* pill = Gtk::make_managed<V3PillSelector>(std::vector<std::string>{"奥凡2.0", "奥凡网盘", "全部"}, 80, 30);
  auto* toggle = Gtk::make_managed<V3SettingsSwitch>(false);
  pill->set_halign(Gtk::Align::START);
  toggle->set_halign(Gtk::Align::START);
  box->append(*pill);
  box->append(*toggle);
  window->set_child(*box);
  window->present();
  ASSERT_TRUE(testing::runUntil([&] { return pill->get_mapped() && pill->get_width() > 0; }));
  testing::settle();
  // Both slides begin on the next frame: the window goes before it.
  pill->pick(2);
  testing::click(*toggle, 10, 10, false);
  ASSERT_EQ(pill->thumbX(), 0);
  ASSERT_TRUE(toggle->isOn());
  ASSERT_LT(toggle->knobX(), 16);
  gtk_window_destroy(window->gobj());
  delete window;
  testing::settle();
}

TEST(SettingsPartsGui, SwitchTogglesOnPressAndKeysButNotFromCode) {
  PartsWindow fixture;
  V3SettingsSwitch toggle(false);
  toggle.set_halign(Gtk::Align::START);
  fixture.box.append(toggle);
  fixture.show();
  EXPECT_EQ(toggle.get_width(), 34);
  EXPECT_EQ(toggle.get_height(), 20);
  std::vector<bool> changes;
  toggle.onChange = [&](bool on) { changes.push_back(on); };
  testing::click(toggle, 10, 10, false);  // the press alone toggles
  EXPECT_TRUE(toggle.isOn());
  ASSERT_TRUE(testing::runUntil([&] { return toggle.knobX() == 16; }, std::chrono::seconds(3)));
  testing::click(toggle, 10, 10, false);
  EXPECT_EQ(changes, (std::vector<bool>{true, false}));
  EXPECT_TRUE(pressKey(toggle, GDK_KEY_space));
  EXPECT_TRUE(pressKey(toggle, GDK_KEY_KP_Enter));
  EXPECT_FALSE(pressKey(toggle, GDK_KEY_a));
  EXPECT_EQ(changes.size(), 4u);
  toggle.setOn(true);
  EXPECT_EQ(changes.size(), 4u);
  EXPECT_EQ(toggle.knobX(), 16);
  toggle.setEnabled(false);
  EXPECT_FALSE(toggle.get_focusable());
  EXPECT_NEAR(toggle.get_opacity(), 0.55, 0.01);
  testing::click(toggle, 10, 10, false);
  pressKey(toggle, GDK_KEY_space);
  EXPECT_TRUE(toggle.isOn());
  EXPECT_EQ(changes.size(), 4u);
}

TEST(SettingsPartsGui, InputRingTabsSubmitsAndLeavesComposingToTheInputMethod) {
  PartsWindow fixture;
  V3SettingsInput name(200, "名称");
  V3SettingsInput host(200, "地址");
  V3SettingsInput password(260, "", false, true);
  V3SettingsInput seconds(120, "", true, false, "秒");
  for (Gtk::Widget* input : std::vector<Gtk::Widget*>{&name, &host, &password, &seconds}) {
    input->set_halign(Gtk::Align::START);
    fixture.box.append(*input);
  }
  fixture.show();
  EXPECT_EQ(name.placeholder(), "名称");
  EXPECT_EQ(V3SettingsInput(100).placeholder(), "");
  EXPECT_EQ(password.get_width(), 260);
  EXPECT_EQ(password.get_height(), 34);
  EXPECT_EQ(password.editorForValidation().get_width(), 214);
  // The suffix sits 12 from the right end and the text stops 4 before it.
  Gtk::Widget* suffix = seconds.editorForValidation().get_next_sibling();
  ASSERT_NE(suffix, nullptr);
  double suffixX = 0, y = 0;
  suffix->translate_coordinates(seconds, 0, 0, suffixX, y);
  EXPECT_EQ(static_cast<int>(suffixX) + suffix->get_width(), 120 - 12);
  EXPECT_NEAR(12 + seconds.editorForValidation().get_width(), suffixX - 4, 1);

  int submits = 0;
  V3SettingsInput::connectKeyboard({&name, &host, &password}, [&] { ++submits; });
  name.setText("甲");
  host.setText("127.0.0.1");
  password.setText("secret");
  password.focusAndSelectAll();
  EXPECT_TRUE(pressKey(password, GDK_KEY_Tab));
  EXPECT_EQ(fixture.window.get_focus(), &name.editorForValidation());
  int start = 0, end = 0;
  EXPECT_TRUE(name.editorForValidation().get_selection_bounds(start, end));
  EXPECT_EQ(end - start, 1);
  EXPECT_TRUE(pressKey(name, GDK_KEY_ISO_Left_Tab, GDK_SHIFT_MASK));
  EXPECT_EQ(fixture.window.get_focus(), &password.editorForValidation());
  // A disabled input is passed over.
  host.setEnabled(false);
  EXPECT_NEAR(host.get_opacity(), 0.6, 0.01);
  name.focusAndSelectAll();
  pressKey(name, GDK_KEY_Tab);
  EXPECT_EQ(fixture.window.get_focus(), &password.editorForValidation());
  host.setEnabled(true);
  // Return and Control-S submit; Control-Shift-S does not; composing Return is the input method's.
  EXPECT_TRUE(pressKey(password, GDK_KEY_Return));
  EXPECT_TRUE(pressKey(password, GDK_KEY_s, GDK_CONTROL_MASK));
  EXPECT_FALSE(pressKey(password, GDK_KEY_S, GdkModifierType(GDK_CONTROL_MASK | GDK_SHIFT_MASK)));
  EXPECT_EQ(submits, 2);
  g_signal_emit_by_name(password.editorForValidation().gobj(), "preedit-changed", "mi");
  EXPECT_TRUE(password.isComposing());
  EXPECT_FALSE(pressKey(password, GDK_KEY_Return));
  EXPECT_FALSE(pressKey(password, GDK_KEY_s, GDK_CONTROL_MASK));
  EXPECT_EQ(submits, 2);
  g_signal_emit_by_name(password.editorForValidation().gobj(), "preedit-changed", "");
  // Without a ring Return is left alone; a one-input ring leaves Tab alone.
  EXPECT_FALSE(pressKey(seconds, GDK_KEY_Return));
  V3SettingsInput::connectKeyboard({&seconds}, [] {});
  EXPECT_FALSE(pressKey(seconds, GDK_KEY_Tab));

  // Reveal: the eye shows the value; edits made while revealed survive masking.
  int reveals = 0;
  password.onReveal = [&] { ++reveals; };
  EXPECT_FALSE(password.editorForValidation().get_visibility());
  ASSERT_NE(password.eyeButton(), nullptr);
  testing::click(*password.eyeButton());
  EXPECT_TRUE(password.isPasswordRevealedForValidation());
  EXPECT_TRUE(password.editorForValidation().get_visibility());
  EXPECT_EQ(reveals, 1);
  password.setRevealed(true);
  EXPECT_EQ(reveals, 1);
  password.setText("changed");
  testing::click(*password.eyeButton());
  EXPECT_FALSE(password.isPasswordRevealedForValidation());
  EXPECT_EQ(password.text(), "changed");
  EXPECT_EQ(reveals, 1);
  name.setRevealed(true);
  EXPECT_FALSE(name.isPasswordRevealedForValidation());
  int edits = 0;
  name.onTextChange = [&] { ++edits; };
  name.setText("乙");
  EXPECT_EQ(edits, 0);
  int position = 0;
  name.editorForValidation().insert_text("丙", -1, position);  // one typed character
  EXPECT_EQ(edits, 1);
}

TEST(SettingsPartsGui, RowsCardsAndButtonsTakeTheirSizes) {
  PartsWindow fixture(560);
  auto* input = Gtk::make_managed<V3SettingsInput>(160);
  auto* row = Gtk::make_managed<V3SettingsRow>("开奖提前", "", std::vector<Gtk::Widget*>{input});
  auto* noted = Gtk::make_managed<V3SettingsRow>(
      "这是一个非常非常非常非常非常非常非常非常非常非常非常非常非常非常长的标题", "说明", std::vector<Gtk::Widget*>{});
  auto* last = Gtk::make_managed<V3SettingsRow>("最后", "", std::vector<Gtk::Widget*>{});
  V3SettingsCard card({row, noted, last});
  fixture.box.append(card);
  V3SettingsNoteCard empty({});
  fixture.box.append(empty);
  V3SettingsActionButton button("测试连接", V3SettingsActionButton::Kind::primary);
  button.set_halign(Gtk::Align::START);
  fixture.box.append(button);
  V3SettingsTag tag("在线", V3SettingsStyle::green);
  tag.set_halign(Gtk::Align::START);
  fixture.box.append(tag);
  fixture.show();
  EXPECT_EQ(row->get_height(), 48);
  EXPECT_FALSE(row->isLast());
  EXPECT_FALSE(noted->isLast());
  EXPECT_TRUE(last->isLast());
  EXPECT_LE(noted->textColumn().get_width(), 0.62 * noted->get_width() + 0.5);
  EXPECT_EQ(testing::outerHeight(empty), 36);
  EXPECT_EQ(button.get_height(), 30);
  auto layout = button.create_pango_layout("测试连接");
  EXPECT_GT(button.get_width(), 26);
  EXPECT_EQ(tag.get_width(), static_cast<int>(tag.fittingTextWidth()));
  EXPECT_EQ(tag.get_tooltip_text(), "在线");
  // Hover changes the fill; a disabled button still follows the pointer at 0.55.
  EXPECT_EQ(button.currentFill(), V3SettingsStyle::accent);
  testing::hover(button, true);
  EXPECT_EQ(button.currentFill(), V3SettingsStyle::accent.withAlpha(0.86));
  button.setEnabled(false);
  EXPECT_NEAR(button.get_opacity(), 0.55, 0.01);
  EXPECT_FALSE(button.get_focusable());
  testing::hover(button, false);
  EXPECT_EQ(button.currentFill(), V3SettingsStyle::accent);
  int clicks = 0;
  button.signal_clicked().connect([&] { ++clicks; });
  testing::click(button);
  EXPECT_EQ(clicks, 0);
  button.setEnabled(true);
  testing::click(button);
  EXPECT_EQ(clicks, 1);
}

TEST(SettingsPartsGui, SettingsAlertIsASheetAndWithoutAWindowALogLine) {
  PartsWindow fixture;
  fixture.show();
  V3SettingsAlert::presentSaveFailure("保存代理节点", &fixture.window, std::nullopt);
  auto* host = SheetHost::find(fixture.window);
  ASSERT_NE(host, nullptr);
  ASSERT_TRUE(host->hasAttachedSheet());
  EXPECT_EQ(V3Dialog::activeCount(), 1u);
  testing::settle();
  // The heading and the default detail, in the dialog's card.
  std::vector<std::string> texts;
  std::function<void(Gtk::Widget&)> collect = [&](Gtk::Widget& widget) {
    if (auto* label = dynamic_cast<Gtk::Label*>(&widget); label != nullptr && label->get_visible()) {
      texts.push_back(label->get_text());
      EXPECT_EQ(pango_layout_get_unknown_glyphs_count(label->get_layout()->gobj()), 0) << label->get_text();
    }
    for (auto* child = widget.get_first_child(); child != nullptr; child = child->get_next_sibling()) collect(*child);
  };
  collect(*host->attachedSheet());
  EXPECT_EQ(texts, (std::vector<std::string>{"保存代理节点失败", V3SettingsAlert::kDefaultSaveFailureDetail}));
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Return));
  EXPECT_FALSE(host->hasAttachedSheet());
  EXPECT_EQ(V3Dialog::activeCount(), 0u);

  std::vector<std::string> lines;
  auto previous = kit::replaceLogOutput({[&](std::string_view line) { lines.emplace_back(line); }, nullptr});
  V3SettingsAlert::presentSaveFailure("保存账号", nullptr, std::string("名称重复"));
  kit::replaceLogOutput(previous);
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find("[v3-settings-alert] 保存账号失败 名称重复"), std::string::npos) << lines[0];
}

TEST(SettingsPartsGui, EditPanelSavesThroughTheRingAndClosesOnEscape) {
  PartsWindow fixture(900);
  fixture.window.set_default_size(900, 700);
  fixture.show();
  Gtk::Box form{Gtk::Orientation::VERTICAL, 8};
  form.set_size_request(-1, 300);
  V3SettingsInput first(200);
  V3SettingsInput second(200);
  form.append(first);
  form.append(second);
  int saves = 0;
  std::weak_ptr<V3EditPanelController> weak;
  {
    auto controller = V3EditPanelController::create();
    weak = controller;
    controller->present("编辑代理节点", "节点 A", form, 440, 800, &fixture.window, true, [&] { ++saves; });
  }
  ASSERT_FALSE(weak.expired());  // kept alive while open
  auto panel = weak.lock();
  EXPECT_EQ(V3EditPanelController::openCount(), 1u);
  EXPECT_DOUBLE_EQ(panel->cardHeight(), 440);
  testing::settle();
  EXPECT_NEAR(panel->panelForValidation()->get_height(), 440, 1);
  // The whole form shows: nothing to scroll.
  EXPECT_EQ(form.get_height(), 300);
  EXPECT_GE(form.get_parent()->get_height(), 300);
  EXPECT_EQ(panel->cancelButton()->title(), "取消");
  // Return in an input saves through the ring; the panel stays.
  first.focusAndSelectAll();
  EXPECT_TRUE(pressKey(first, GDK_KEY_Return));
  testing::click(*panel->saveButton());
  EXPECT_EQ(saves, 2);
  EXPECT_TRUE(panel->isOpen());
  EXPECT_TRUE(pressKey(first, GDK_KEY_Tab));
  EXPECT_EQ(fixture.window.get_focus(), &second.editorForValidation());
  // Escape closes.
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Escape));
  EXPECT_FALSE(panel->isOpen());
  EXPECT_EQ(V3EditPanelController::openCount(), 0u);
  panel.reset();
  EXPECT_TRUE(weak.expired());

  // Without a handler "保存" is disabled and Return does nothing; read-only shows only "关闭".
  Gtk::Box otherForm{Gtk::Orientation::VERTICAL};
  otherForm.set_size_request(-1, 120);
  auto readOnly = V3EditPanelController::create();
  readOnly->present("个人资讯", "", otherForm, 440, 800, &fixture.window, false, nullptr);
  EXPECT_EQ(readOnly->cancelButton()->title(), "关闭");
  EXPECT_FALSE(readOnly->saveButton()->get_visible());
  EXPECT_FALSE(readOnly->saveButton()->isEnabled());
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_Return));
  EXPECT_TRUE(readOnly->isOpen());
  EXPECT_TRUE(pressKey(fixture.window, GDK_KEY_w, GDK_CONTROL_MASK));
  EXPECT_FALSE(readOnly->isOpen());
  readOnly->close();  // harmless twice

  // A second present closes the earlier panel first.
  auto twice = V3EditPanelController::create();
  twice->present("编辑账号 · 甲", "", form, 440, 200, &fixture.window, true, [] {});
  EXPECT_DOUBLE_EQ(twice->cardHeight(), 340);
  twice->present("编辑账号 · 乙", "", form, 440, 800, &fixture.window, true, [] {});
  auto* host = SheetHost::find(fixture.window);
  ASSERT_NE(host, nullptr);
  EXPECT_EQ(host->attachedSheet(), twice->panelForValidation());
  twice->close();
  EXPECT_FALSE(host->hasAttachedSheet());
  EXPECT_EQ(V3EditPanelController::openCount(), 0u);

  // Without a parent: a transient modal window of its own.
  auto alone = V3EditPanelController::create();
  alone->present("编辑采集代理节点", "", form, 440, 800, nullptr, true, [&] { ++saves; });
  ASSERT_NE(alone->windowForValidation(), nullptr);
  EXPECT_TRUE(alone->windowForValidation()->get_modal());
  EXPECT_EQ(alone->windowForValidation()->get_transient_for(), &fixture.window);
  EXPECT_TRUE(pressKey(*alone->windowForValidation(), GDK_KEY_Escape));
  EXPECT_FALSE(alone->windowForValidation()->get_visible());
  EXPECT_EQ(V3EditPanelController::openCount(), 0u);
}

TEST(SettingsPartsGui, PairRowSplitsAndInfoCardKeepsItsValueLabels) {
  PartsWindow fixture(600);
  auto* a = Gtk::make_managed<V3SettingsInput>(80);
  auto* b = Gtk::make_managed<V3SettingsInput>(60);
  V3SettingsPairRow pair({"份额", "", {a}}, {"上限", "每期", {b}});
  fixture.box.append(pair);
  auto* edit = Gtk::make_managed<V3SettingsActionButton>("编辑", V3SettingsActionButton::Kind::normal);
  auto* remove = Gtk::make_managed<V3SettingsActionButton>("删除", V3SettingsActionButton::Kind::danger);
  auto* test = Gtk::make_managed<V3SettingsActionButton>("测试连接", V3SettingsActionButton::Kind::normal);
  V3SettingsInfoCard info("香港节点", "SOCKS5", V3SettingsStyle::blue,
                          {{"地址", "127.0.0.1:1080"}, {"账号", "一个非常非常长的账号名称，只显示末尾的部分"}}, nullptr,
                          nullptr, {{}, {edit, remove, test}});
  fixture.box.append(info);
  fixture.show();
  const int width = pair.get_width();
  auto split = pairRowSplit(width);
  EXPECT_NEAR(pair.left().get_width(), split.left, 1);
  EXPECT_NEAR(pair.right().get_width(), split.right, 1);
  double leftX = 0, rightX = 0, y = 0;
  pair.left().translate_coordinates(pair, 0, 0, leftX, y);
  pair.right().translate_coordinates(pair, 0, 0, rightX, y);
  EXPECT_EQ(leftX, 16);
  EXPECT_NEAR(rightX - (leftX + pair.left().get_width()), 24, 1);
  EXPECT_EQ(pair.get_height(), pair.left().get_height() + 18);
  ASSERT_EQ(info.valueLabels().size(), 2u);
  EXPECT_EQ(std::string(info.valueLabels()[1]->get_text()), "一个非常非常长的账号名称，只显示末尾的部分");
  EXPECT_EQ(info.valueLabels()[1]->get_ellipsize(), Pango::EllipsizeMode::START);
  // The three buttons of one action row share its width, 6 apart.
  EXPECT_EQ(edit->get_width(), test->get_width());
  EXPECT_EQ(remove->get_width(), test->get_width());
  double editX = 0, removeX = 0;
  edit->translate_coordinates(info, 0, 0, editX, y);
  remove->translate_coordinates(info, 0, 0, removeX, y);
  EXPECT_EQ(removeX - editX - edit->get_width(), 6);
}

TEST(SettingsPartsGui, ApplicationFontsAreAddedFromFiles) {
  testing::initializeGtkOnce();
  EXPECT_TRUE(addApplicationFont("/usr/share/fonts/opentype/noto/NotoSansCJK-Regular.ttc"));
  EXPECT_FALSE(addApplicationFont("/nonexistent/font.ttf"));
}

}  // namespace
}  // namespace orv::ui
