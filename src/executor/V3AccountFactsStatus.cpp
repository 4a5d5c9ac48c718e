#include "executor/V3AccountFactsStatus.h"

#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <typeinfo>
#include <variant>

#include "kit/Text.h"

namespace orv::executor {

using distribution::AccountConnectionState;
using Phase = foundation::AccountFactsRequestPhase;

std::string factsFailureReason(const distribution::AccountDistributionSnapshot* snapshot) {
  if (snapshot == nullptr) return "无快照";
  if (snapshot->connection != AccountConnectionState::online) return "未在线";
  if (!snapshot->initialDisplayRequest) return "未启动";
  return std::visit(
      [](const auto& phase) -> std::string {
        using T = std::decay_t<decltype(phase)>;
        if constexpr (std::is_same_v<T, Phase::InFlight>) return "进行中";
        if constexpr (std::is_same_v<T, Phase::Succeeded>) return "展示数据未生效";
        if constexpr (std::is_same_v<T, Phase::Cancelled>) return "被取消";
        if constexpr (std::is_same_v<T, Phase::TimedOut>) return "超时";
        if constexpr (std::is_same_v<T, Phase::Superseded>) return "被替换";
        if constexpr (std::is_same_v<T, Phase::Failed>) return "失败 " + phase.reasonCode;
        return "";
      },
      snapshot->initialDisplayRequest->phase.value);
}

std::optional<std::string> factsStatusText(const distribution::AccountDistributionSnapshot* snapshot,
                                           bool hasDisplayFacts, std::optional<bool> supervisorRetrying) {
  if (snapshot == nullptr || snapshot->connection != AccountConnectionState::online) return std::nullopt;
  if (hasDisplayFacts) return std::nullopt;
  if (supervisorRetrying == true) return "同步失败，重试中";
  const auto& request = snapshot->initialDisplayRequest;
  if (!request) return "取数中…";
  const auto& phase = request->phase.value;
  if (std::holds_alternative<Phase::InFlight>(phase) || std::holds_alternative<Phase::Succeeded>(phase))
    return "取数中…";
  return supervisorRetrying.has_value() ? "同步失败，重试中" : "同步失败";
}

namespace {

std::string bareTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, decltype(&std::free)> demangled(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status),
                                                        &std::free);
  std::string name = status == 0 && demangled ? std::string(demangled.get()) : std::string(type.name());
  // Drop the namespaces (and enclosing classes) of the outermost name, not those inside template
  // arguments.
  int depth = 0;
  std::size_t start = 0;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    if (c == '<' || c == '(') ++depth;
    if (c == '>' || c == ')') --depth;
    if (depth == 0 && c == ':' && i + 1 < name.size() && name[i + 1] == ':') {
      start = i + 2;
      ++i;
    }
  }
  return name.substr(start);
}

}  // namespace

std::string factsErrorReason(const std::exception& error) {
  return bareTypeName(typeid(error)) + "." + kit::text::graphemePrefix(error.what(), 60);
}

std::string factsErrorReason(std::exception_ptr error) {
  if (!error) return "unknown.";
  try {
    std::rethrow_exception(error);
  } catch (const std::exception& e) {
    return factsErrorReason(e);
  } catch (...) {
    return "unknown.";
  }
}

}  // namespace orv::executor
