#pragma once

#include <iosfwd>

#include "kit/Error.h"

namespace orv::distribution {

// The refusal of a manual decision on a period whose manual processing is over or cannot be judged
// yet. Its message is the text shown to the user.
class LedgerManualProcessingError : public kit::Error {
 public:
  enum class Case { closed, clockUnavailable };

  static LedgerManualProcessingError closed() { return LedgerManualProcessingError(Case::closed); }
  static LedgerManualProcessingError clockUnavailable() { return LedgerManualProcessingError(Case::clockUnavailable); }

  Case errorCase() const noexcept { return case_; }

  friend bool operator==(const LedgerManualProcessingError& a, const LedgerManualProcessingError& b) noexcept {
    return a.case_ == b.case_;
  }
  friend std::ostream& operator<<(std::ostream& out, const LedgerManualProcessingError& error);

 private:
  explicit LedgerManualProcessingError(Case errorCase);
  Case case_;
};

}  // namespace orv::distribution
