// The main window shell's pure rules: the right column's width rule, Beijing date texts, and the
// keyboard navigation's candidates and reading order.

#include <gtest/gtest.h>

#include "ui/V3HomepageDisplayShell.h"
#include "ui/V3KeyboardNavigation.h"

namespace orv::ui {
namespace {

TEST(ShellColumnRule, RightColumnFollowsTheWidthTheWishAndTheBody) {
  struct Case {
    double width;
    bool requested, hasRight, hasBody;
    std::optional<V3ShellRightColumn> expected;
  };
  const Case cases[] = {
      {1510, true, true, false, V3ShellRightColumn{true, 300}},
      {1509.5, true, true, false, V3ShellRightColumn{false, 0}},
      {0, true, true, false, V3ShellRightColumn{false, 0}},
      {2400, false, true, false, V3ShellRightColumn{false, 0}},  // hidden by the user
      {2400, true, true, true, std::nullopt},                     // a centre body: never changes
      {2400, true, false, false, std::nullopt},                   // no right column
  };
  for (const auto& c : cases) {
    EXPECT_EQ(v3ResponsiveRightColumn(c.width, c.requested, c.hasRight, c.hasBody), c.expected) << c.width;
  }
}

TEST(ShellColumnRule, BeijingDateTexts) {
  const auto at = [](const char* iso) { return *kit::Instant::parseIso8601(iso); };
  EXPECT_EQ(v3BeijingText(at("2024-01-01T16:30:00Z"), "yyyy-MM-dd"), "2024-01-02");
  EXPECT_EQ(v3BeijingText(at("2024-01-01T15:59:59Z"), "yyyy-MM-dd"), "2024-01-01");
  EXPECT_EQ(v3BeijingText(at("2024-01-31T16:00:00Z"), "yyyy-MM"), "2024-02");
  EXPECT_EQ(v3BeijingText(at("1969-12-31T15:00:00Z"), "yyyy-MM-dd HH:mm:ss"), "1969-12-31 23:00:00");
}

V3NavigationNode field(double x, double y, int id) {
  V3NavigationNode node;
  node.kind = V3NavigationNode::Kind::textField;
  node.acceptsFocus = true;
  node.x = x;
  node.y = y;
  node.width = 100;
  node.height = 24;
  node.handle = reinterpret_cast<void*>(static_cast<std::intptr_t>(id));
  return node;
}

int idOf(const V3NavigationNode* node) { return static_cast<int>(reinterpret_cast<std::intptr_t>(node->handle)); }

std::vector<int> ids(const std::vector<const V3NavigationNode*>& nodes) {
  std::vector<int> out;
  for (const auto* node : nodes) out.push_back(idOf(node));
  return out;
}

TEST(KeyboardNavigationOrder, RowsWithinFourPointsReadLeftToRight) {
  // Midpoints 4 apart: one row, by left edge; 5 apart: two rows, the upper first.
  const std::vector<V3NavigationFrame> oneRow = {{200, 20, 100, 24}, {20, 24, 100, 24}};
  EXPECT_EQ(v3NavigationReadingOrder(oneRow), (std::vector<std::size_t>{1, 0}));
  const std::vector<V3NavigationFrame> twoRows = {{200, 20, 100, 24}, {20, 25, 100, 24}};
  EXPECT_EQ(v3NavigationReadingOrder(twoRows), (std::vector<std::size_t>{0, 1}));
  // A row is measured from its first member, not from its last.
  const std::vector<V3NavigationFrame> chain = {{0, 0, 10, 10}, {30, 3, 10, 10}, {60, 6, 10, 10}, {5, 40, 10, 10}};
  EXPECT_EQ(v3NavigationReadingOrder(chain), (std::vector<std::size_t>{0, 1, 2, 3}));
  const std::vector<V3NavigationFrame> chainLeft = {{60, 0, 10, 10}, {30, 3, 10, 10}, {0, 6, 10, 10}};
  EXPECT_EQ(v3NavigationReadingOrder(chainLeft), (std::vector<std::size_t>{1, 0, 2}));
  EXPECT_TRUE(v3NavigationReadingOrder({}).empty());
}

TEST(KeyboardNavigationOrder, VisitsWrapBothWays) {
  EXPECT_EQ(v3NavigationVisits(3, std::nullopt, false), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(v3NavigationVisits(3, std::nullopt, true), (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_EQ(v3NavigationVisits(3, 2, false), (std::vector<std::size_t>{0, 1, 2}));
  EXPECT_EQ(v3NavigationVisits(3, 0, true), (std::vector<std::size_t>{2, 1, 0}));
  EXPECT_TRUE(v3NavigationVisits(0, std::nullopt, false).empty());
}

TEST(KeyboardNavigationOrder, CandidatesSkipHiddenFaintDisabledAndWebSubtrees) {
  using Kind = V3NavigationNode::Kind;
  V3NavigationNode root;
  root.children.push_back(field(0, 0, 1));
  // A view of alpha 0.01 is skipped with everything inside it; 0.02 is not.
  V3NavigationNode faint;
  faint.alpha = 0.01;
  faint.children.push_back(field(0, 30, 2));
  root.children.push_back(faint);
  V3NavigationNode dim;
  dim.alpha = 0.02;
  dim.children.push_back(field(0, 60, 3));
  root.children.push_back(dim);
  V3NavigationNode hidden;
  hidden.hidden = true;
  hidden.children.push_back(field(0, 90, 4));
  root.children.push_back(hidden);
  // A disabled control's inside is not visited; a disabled field, button or switch is skipped.
  V3NavigationNode disabledControl;
  disabledControl.kind = Kind::control;
  disabledControl.enabled = false;
  disabledControl.children.push_back(field(0, 120, 5));
  root.children.push_back(disabledControl);
  auto disabledField = field(0, 150, 6);
  disabledField.enabled = false;
  root.children.push_back(disabledField);
  auto readOnly = field(0, 160, 13);
  readOnly.editable = false;
  root.children.push_back(readOnly);
  V3NavigationNode button;
  button.kind = Kind::button;
  button.handle = reinterpret_cast<void*>(7);
  root.children.push_back(button);
  V3NavigationNode offSwitch;
  offSwitch.kind = Kind::settingsSwitch;
  offSwitch.enabled = false;
  root.children.push_back(offSwitch);
  V3NavigationNode web;
  web.kind = Kind::webView;
  web.acceptsFocus = true;
  web.children.push_back(field(0, 180, 8));
  root.children.push_back(web);
  // A scroll view is never a candidate itself; what it holds is.
  V3NavigationNode scroller;
  scroller.kind = Kind::scrollView;
  scroller.acceptsFocus = true;
  scroller.children.push_back(field(0, 210, 9));
  root.children.push_back(scroller);
  // A focusable view is taken whole; its inside is not visited.
  V3NavigationNode focusable;
  focusable.acceptsFocus = true;
  focusable.handle = reinterpret_cast<void*>(10);
  focusable.children.push_back(field(0, 240, 11));
  root.children.push_back(focusable);
  V3NavigationNode textView;
  textView.kind = Kind::textView;
  textView.handle = reinterpret_cast<void*>(12);
  root.children.push_back(textView);
  EXPECT_EQ(ids(v3NavigationCandidates(root)), (std::vector<int>{1, 3, 7, 9, 10, 12}));
}

}  // namespace
}  // namespace orv::ui
