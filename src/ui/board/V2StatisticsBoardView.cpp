#include "ui/board/V2StatisticsBoardView.h"

#include <set>

namespace orv::ui {

namespace {

template <typename Board>
void statisticsApply(Board& board, const std::map<std::string, std::string>& amounts,
                     const std::map<std::string, std::string>& odds) {
  const auto& keys = Board::distributionStatisticsItemKeys();
  const std::set<std::string> known(keys.begin(), keys.end());
  std::vector<AccountPlanItem> items;
  for (const auto& [key, amount] : amounts) {
    if (amount.empty() || !known.count(key)) continue;
    auto it = odds.find(key);
    items.push_back({key, key, it == odds.end() ? std::string() : it->second, amount, amount});
  }
  board.applyPlanItems(items, std::set<std::string>{});
}

}  // namespace

V2StatisticsBoardView::V2StatisticsBoardView()
    : main_(std::make_unique<MainBoardView>(BoardMode::board)),
      single_(std::make_unique<SingleBallBoardView>(BoardMode::board)) {
  for (BoardView* board : {static_cast<BoardView*>(main_.get()), static_cast<BoardView*>(single_.get())}) {
    board->configureHomepageActualOnlyAmounts();
    board->lockAmountFieldsForStatistics();
  }
}

V2StatisticsBoardView::~V2StatisticsBoardView() = default;

void V2StatisticsBoardView::apply(const std::map<std::string, std::string>& amounts,
                                  const std::map<std::string, std::string>& odds) {
  statisticsApply(*main_, amounts, odds);
  statisticsApply(*single_, amounts, odds);
  if (odds.empty()) return;
  main_->applyPlanningOdds(odds);
  single_->applyPlanningOdds(odds);
}

}  // namespace orv::ui
