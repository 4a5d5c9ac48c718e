#pragma once

#include <string>
#include <string_view>

namespace orv::executor {

// The built-in rules texts of the two products: lines joined by a line feed, none after the last.
class Orvane28ProductRulesText {
 public:
  Orvane28ProductRulesText() = delete;

  static const std::string& orvane20();
  static const std::string& orvaneDisk();
  // orvaneDisk() for exactly "orvane_disk", orvane20() for any other key.
  static const std::string& text(std::string_view product);
};

}  // namespace orv::executor
