#pragma once

// One short progress text over the executions of one central plan (one execution per account), for
// display.
//
// Unwired: nothing in the program calls it yet; it is built and tested by itself.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "assistant/ExecutionVocabulary.h"

namespace orv::assistant {

struct CentralPlanProgressLabel {
  struct Entry {
    ExecutionStatus status = ExecutionStatus::preparing;
    std::string executionError;  // the execution's error text; may be empty

    friend bool operator==(const Entry&, const Entry&) = default;
  };

  // How many user-perceived characters of an untranslated error the label shows.
  static constexpr std::size_t errorPrefixLength = 28;

  // "--", "已验证", "状态未知，禁止重试", "平台失败", "提交中", "部分已提交，仍有未发送", "未发送" or
  // "未发送：" and the first non-blank error, "已提交，待二次验证", "等待提交": the first that applies.
  static std::string label(const std::vector<Entry>& entries);
  // The Chinese text of the three codes of an execution stopped before the platform, else the first
  // 28 characters of the error as stored.
  static std::string localizedError(std::string_view error);
};

struct OrvaneAssistantCoreModule {
  static constexpr int schemaVersion = 1;
};

}  // namespace orv::assistant
