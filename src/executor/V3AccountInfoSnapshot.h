#pragma once

// One account of the signed-in user as the windows list it.

#include <string>

#include "kit/Uuid.h"

namespace orv::executor {

struct V3AccountInfoSnapshot {
  kit::Uuid id;         // the account's UUID, the same as its AccountID's
  std::string name;
  bool enabled = true;  // the user lets the account take part in distribution
  std::string share;    // the account's actual share, as the user typed it

  friend bool operator==(const V3AccountInfoSnapshot&, const V3AccountInfoSnapshot&) = default;
};

}  // namespace orv::executor
