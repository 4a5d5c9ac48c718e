#include "distribution/LedgerManualProcessingError.h"

#include <ostream>

namespace orv::distribution {

namespace {

const char* codeOf(LedgerManualProcessingError::Case c) {
  return c == LedgerManualProcessingError::Case::closed ? "closed" : "clockUnavailable";
}

const char* messageOf(LedgerManualProcessingError::Case c) {
  return c == LedgerManualProcessingError::Case::closed ? "已封盘，无法处理！" : "开奖时钟尚未就绪，请稍后再试。";
}

}  // namespace

LedgerManualProcessingError::LedgerManualProcessingError(Case errorCase)
    : kit::Error(codeOf(errorCase), messageOf(errorCase)), case_(errorCase) {}

std::ostream& operator<<(std::ostream& out, const LedgerManualProcessingError& error) {
  return out << error.code();
}

}  // namespace orv::distribution
