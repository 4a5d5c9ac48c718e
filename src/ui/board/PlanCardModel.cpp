#include "ui/board/PlanCardModel.h"

#include <algorithm>

#include "kit/Decimal.h"

namespace orv::ui {

Rgba PlanCardModel::tint(Kind kind) {
  switch (kind) {
    case Kind::orvane20: return Rgba::bytes(47, 128, 237);
    case Kind::webPan: return Rgba::bytes(224, 48, 61);
    case Kind::temporary: return Rgba::bytes(22, 163, 74);
  }
  return {};
}

const char* PlanCardModel::revisionName(Kind kind) {
  switch (kind) {
    case Kind::orvane20: return "orvane20";
    case Kind::webPan: return "webPan";
    case Kind::temporary: return "temporary";
  }
  return "";
}

PlanCardModel::PlanCardModel(Kind kind, std::string serial, std::string plays, std::string amount,
                             std::vector<std::string> lines, bool running)
    : kind(kind),
      serial(std::move(serial)),
      plays(std::move(plays)),
      amount(std::move(amount)),
      lines(std::move(lines)),
      running(running) {}

std::string PlanCardModel::renderIdentity() const {
  if (identity) return *identity;
  if (planID) return "plan:" + planID->upperString();
  if (!distributionTaskIDs.empty()) {
    auto ids = distributionTaskIDs;
    std::sort(ids.begin(), ids.end());
    std::string out = "distribution:";
    for (std::size_t i = 0; i < ids.size(); ++i) out += (i > 0 ? "|" : "") + ids[i];
    return out;
  }
  if (distributionTaskID) return "distribution:" + *distributionTaskID;
  return "serial:" + serial;
}

std::string PlanCardModel::renderRevision() const {
  std::string joinedLines;
  for (std::size_t i = 0; i < lines.size(); ++i) joinedLines += (i > 0 ? "\n" : "") + lines[i];
  const std::vector<std::string> parts{revisionName(kind),
                                       serial,
                                       plays,
                                       amount,
                                       virtualAmount.value_or(""),
                                       joinedLines,
                                       running ? "running" : "paused",
                                       allowsManagement ? "managed" : "readonly",
                                       watermark.value_or(""),
                                       badge.value_or("")};
  std::string out;
  for (std::size_t i = 0; i < parts.size(); ++i) out += (i > 0 ? "\x1f" : "") + parts[i];
  return out;
}

namespace PlanCardText {

std::string withVirtual(const std::string& text) {
  if (text.find("/虚货¥") != std::string::npos) return text;
  const std::string real = "实货¥";
  const auto at = text.find(real);
  if (at == std::string::npos) return text;
  return text + "/虚货¥" + text.substr(at + real.size());
}

std::string roundNumber(const std::string& text) {
  auto number = kit::Decimal::parse(text);
  if (!number) return text;
  auto rounded = number->tryRounded(0, kit::RoundingMode::halfAwayFromZero);
  return rounded ? rounded->normalized().toString() : text;
}

std::string roundCurrency(const std::string& text) {
  // Every "-?digits(.digits)?" right after "¥"; the rest of the text as it stands.
  const std::string yen = "¥";
  std::string out;
  std::size_t pos = 0;
  while (true) {
    const auto at = text.find(yen, pos);
    if (at == std::string::npos) break;
    std::size_t start = at + yen.size();
    out += text.substr(pos, start - pos);
    std::size_t end = start;
    if (end < text.size() && text[end] == '-') ++end;
    const std::size_t digitsStart = end;
    while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    if (end == digitsStart) {
      pos = start;
      continue;
    }
    if (end + 1 < text.size() && text[end] == '.' && std::isdigit(static_cast<unsigned char>(text[end + 1]))) {
      ++end;
      while (end < text.size() && std::isdigit(static_cast<unsigned char>(text[end]))) ++end;
    }
    out += roundNumber(text.substr(start, end - start));
    pos = end;
  }
  out += text.substr(pos);
  return out;
}

std::string amountText(const PlanCardModel& model, bool showVirtual) {
  if (showVirtual && model.virtualAmount) return roundCurrency(model.amount) + "/" + roundNumber(*model.virtualAmount);
  if (showVirtual) return roundCurrency(withVirtual(model.amount));
  return roundCurrency(model.amount);
}

std::string tipText(const PlanCardModel& model, bool showVirtual) {
  std::string out = model.plays;
  for (const auto& line : model.lines) out += "\n" + (showVirtual ? withVirtual(line) : line);
  return out;
}

}  // namespace PlanCardText

}  // namespace orv::ui
