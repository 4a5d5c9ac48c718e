#include "executor/Orvane28ProductRulesText.h"

#include <vector>

namespace orv::executor {

namespace {
std::string joinRulesLines(const std::vector<std::string_view>& lines) {
  std::string text;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += lines[i];
  }
  return text;
}

// The lines shared by both products, with the product's own heading and its rules of 大双 and 小单.
std::vector<std::string_view> productRulesLines(bool orvane20) {
  std::vector<std::string_view> lines;
  lines.push_back(orvane20 ? "奥凡2.0 规则说明" : "奥凡网盘 规则说明");
  lines.push_back("");
  lines.push_back("1. 两面盘");
  lines.push_back("极大 / 极小：开奖号码介于 22~27 视为【极大】；开奖号码介于 0~5 视为【极小】。");
  if (orvane20) lines.push_back("当和值是 13 / 14 时，则和值大小单双的赔率为 1.6。");
  lines.push_back("大单：若开奖号码介于 14~27 并且是单数，投注【大单】视为中奖。");
  lines.push_back(orvane20 ? "大双：若开奖号码介于 14~27 并且是双数，投注【大双】视为中奖。开奖结果为 14 时，视为和局并退回本金。"
                           : "大双：若开奖号码介于 14~27 并且是双数，投注【大双】视为中奖。");
  lines.push_back(orvane20 ? "小单：若开奖号码介于 0~13 并且是单数，投注【小单】视为中奖。开奖结果为 13 时，视为和局并退回本金。"
                           : "小单：若开奖号码介于 0~13 并且是单数，投注【小单】视为中奖。");
  lines.push_back("小双：若开奖号码介于 0~13 并且是双数，投注【小双】视为中奖。");
  lines.push_back("");
  lines.push_back("2. 定位玩法");
  lines.push_back("若开奖号码对应所投注号码即视为中奖，其余情形视为不中奖。");
  lines.push_back("");
  lines.push_back("3. 色波");
  lines.push_back("0-27 个号码分别对应绿、蓝、红、黄四种颜色。");
  lines.push_back("绿波：1, 4, 7, 10, 16, 19, 22, 25");
  lines.push_back("蓝波：2, 5, 8, 11, 17, 20, 23, 26");
  lines.push_back("红波：3, 6, 9, 12, 15, 18, 21, 24");
  lines.push_back("黄波：0, 13, 14, 27");
  lines.push_back("若开奖结果开出的颜色与所投注的颜色相符时，视为中奖；开出黄波则视为不中奖。");
  lines.push_back("");
  lines.push_back("4. 豹子");
  lines.push_back("若开奖结果三个数字相同，举例：111、999 等，则投注【豹子】视为中奖，其它情形视为不中奖。");
  lines.push_back("");
  lines.push_back("5. 特码包三");
  lines.push_back("选取三个数字投注，若开奖结果与其中一个投注号码相同，即视为中奖。");
  lines.push_back("");
  lines.push_back("6. 龙虎和");
  lines.push_back("龙：开奖的第一球号码大于第三球号码，如第一球开出 9，第三球开出 2，投注【龙】视为中奖，如出和局为打和。");
  lines.push_back("虎：开奖的第一球号码小于第三球号码，如第一球开出 3，第三球开出 6，投注【虎】视为中奖，如出和局为打和。");
  lines.push_back("和：开奖的第一球号码和第三球号码相同，投注【和】视为中奖，其余情形视为不中奖。");
  return lines;
}
}  // namespace

const std::string& Orvane28ProductRulesText::orvane20() {
  static const std::string text = joinRulesLines(productRulesLines(true));
  return text;
}

const std::string& Orvane28ProductRulesText::orvaneDisk() {
  static const std::string text = joinRulesLines(productRulesLines(false));
  return text;
}

const std::string& Orvane28ProductRulesText::text(std::string_view product) {
  return product == "orvane_disk" ? orvaneDisk() : orvane20();
}

}  // namespace orv::executor
