#pragma once

// The shape of this library's error enumerations with payloads: each case is a small struct with a
// `kCode` (the case's stored word), the error holds one of them, `code()` is that word and there is no
// user message (the catching code chooses its words).

#include <algorithm>
#include <cstddef>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <variant>

#include "kit/Error.h"

namespace orv::foundation {

namespace error_case {

// A case name as a template argument, so that cases with the same payload share one definition.
template <std::size_t N>
struct Name {
  constexpr Name(const char (&text)[N]) { std::copy_n(text, N, chars); }  // NOLINT: implicit by design
  constexpr std::string_view view() const { return {chars, N - 1}; }
  char chars[N] = {};
};

// A case without payload.
template <Name N>
struct Plain {
  static constexpr std::string_view kCode = N.view();
  friend bool operator==(const Plain&, const Plain&) = default;
};

// A case whose payload is one value (the refused number, the account instance, …).
template <Name N, class T>
struct Value {
  static constexpr std::string_view kCode = N.view();
  T value;
  friend bool operator==(const Value&, const Value&) = default;
};

}  // namespace error_case

template <class... Cases>
class CaseError : public kit::Error {
 public:
  using Case = std::variant<Cases...>;

  explicit CaseError(Case errorCase)
      : kit::Error(std::string(codeOf(errorCase))), case_(std::move(errorCase)) {}
  // Any single case converts, so that `throw SomeError(SomeError::Case{...})` can be written
  // `throw SomeError(Kind{...})`.
  template <class C>
  requires(!std::is_same_v<std::decay_t<C>, Case> && (std::is_same_v<std::decay_t<C>, Cases> || ...))
      CaseError(C&& errorCase)  // NOLINT(google-explicit-constructor)
      : CaseError(Case(std::forward<C>(errorCase))) {}

  const Case& errorCase() const noexcept { return case_; }

  template <class C>
  bool is() const noexcept {
    return std::holds_alternative<C>(case_);
  }
  // The case's payload struct, or nullptr when the error is another case.
  template <class C>
  const C* as() const noexcept {
    return std::get_if<C>(&case_);
  }

  static std::string_view codeOf(const Case& errorCase) {
    return std::visit([](const auto& c) { return std::decay_t<decltype(c)>::kCode; }, errorCase);
  }

  friend bool operator==(const CaseError& a, const CaseError& b) { return a.case_ == b.case_; }

 private:
  Case case_;
};

}  // namespace orv::foundation
