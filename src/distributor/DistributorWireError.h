#pragma once

// The error of the distributor's wire layer: the node, the wire allocation, and the journal,
// configuration and presets beside them. Every case has a fixed Chinese text for the user;
// `invalid` carries the name or text of what was refused.

#include <string>

#include "kit/Error.h"

namespace orv::distributor {

class DistributorWireError : public kit::Error {
 public:
  enum class Kind { invalid, wrongSource, expired, unavailable };

  static DistributorWireError invalid(std::string detail);
  static DistributorWireError wrongSource();
  static DistributorWireError expired();
  static DistributorWireError unavailable();

  Kind kind() const noexcept { return kind_; }
  // The text `invalid` carries; empty for the other cases.
  const std::string& detail() const noexcept { return detail_; }
  // The text shown to the user (never empty); the same as `message()`.
  const std::string& errorDescription() const noexcept { return message(); }

  friend bool operator==(const DistributorWireError& a, const DistributorWireError& b) {
    return a.kind_ == b.kind_ && a.detail_ == b.detail_;
  }

 private:
  DistributorWireError(Kind kind, std::string detail);

  Kind kind_;
  std::string detail_;
};

}  // namespace orv::distributor
