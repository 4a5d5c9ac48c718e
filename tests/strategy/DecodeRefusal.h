#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "kit/Json.h"

namespace orv::strategy::testing {

// A document that must fail to decode as a whole, and how.
struct DecodeRefusal {
  std::string text;
  kit::json::ErrorCode code;
  std::string path;  // where the error names the fault
};

template <class T>
void expectRefused(const DecodeRefusal& refusal) {
  SCOPED_TRACE(refusal.text);
  try {
    kit::json::decodeText<T>(refusal.text);
    ADD_FAILURE() << "decoded";
  } catch (const kit::json::Error& e) {
    EXPECT_EQ(e.errorCode(), refusal.code) << kit::json::toString(e.errorCode()) << " " << e.detail();
    EXPECT_EQ(e.path(), refusal.path);
  }
}

}  // namespace orv::strategy::testing
