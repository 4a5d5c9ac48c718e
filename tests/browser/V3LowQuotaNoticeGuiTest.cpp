#include <gtest/gtest.h>

#include "browser/V3LowQuotaNotice.h"
#include "browser/WebKitTestSupport.h"

namespace orv::browser {
namespace {

TEST(V3LowQuotaNoticeGuiTest, ThePanelListsOneNoticePerAccountSortedByName) {
  testing::initializeGtkOnce();
  const auto a = *kit::Uuid::parse("00000000-0000-4000-8000-00000000000A");
  const auto b = *kit::Uuid::parse("00000000-0000-4000-8000-00000000000B");
  auto notice = [](const kit::Uuid& id, const char* name, const char* actual) {
    return V3LowQuotaNotice{id, name, kit::Decimal::fromText(actual), kit::Decimal::fromText("1000")};
  };
  V3LowQuotaNoticePresenter presenter;
  presenter.enqueue({});
  presenter.enqueue({notice(a, "A", "1")}, [] { return false; });
  EXPECT_FALSE(presenter.isShowingForValidation());

  presenter.enqueue({notice(b, "B", "5")});
  presenter.enqueue({notice(a, "A", "1"), notice(a, "A", "2")});
  EXPECT_TRUE(presenter.isShowingForValidation());
  EXPECT_EQ(presenter.textForValidation(),
            V3LowQuotaNoticePresenter::message({notice(a, "A", "2"), notice(b, "B", "5")}));

  presenter.dismiss();
  EXPECT_FALSE(presenter.isShowingForValidation());
  presenter.enqueue({notice(b, "B", "7")});
  EXPECT_TRUE(presenter.isShowingForValidation());
  EXPECT_EQ(presenter.shownForValidation(), (std::vector<V3LowQuotaNotice>{notice(b, "B", "7")}));
  presenter.dismiss();
}

}  // namespace
}  // namespace orv::browser
