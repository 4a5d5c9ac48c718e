#pragma once

#include <stdexcept>
#include <string>

namespace orv::kit {

// Base of every exception the program throws. `code()` is the program's own stored word for the
// case (snake_case or camelCase as its vocabulary gives it); `message()` is the text shown to the
// user, empty where the case has none.
class Error : public std::runtime_error {
 public:
  Error(std::string code, std::string message = {});

  const std::string& code() const noexcept { return code_; }
  const std::string& message() const noexcept { return message_; }

 private:
  std::string code_;
  std::string message_;
};

}  // namespace orv::kit
