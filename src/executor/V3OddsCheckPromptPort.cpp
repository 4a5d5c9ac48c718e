#include "executor/V3OddsCheckPromptPort.h"

namespace orv::executor {

V3OddsCheckPromptPort V3OddsCheckPromptPort::disconnected() {
  constexpr const char* code = "oddsPromptsDisconnected";
  constexpr const char* message = "赔率核对弹窗未连接";
  V3OddsCheckPromptPort port;
  port.requestDecision = kit::disconnected<decltype(port.requestDecision)>(code, message);
  port.cancelPrompts = kit::disconnected<decltype(port.cancelPrompts)>(code, message);
  port.reportAccountDisableFailure = kit::disconnected<decltype(port.reportAccountDisableFailure)>(code, message);
  return port;
}

}  // namespace orv::executor
