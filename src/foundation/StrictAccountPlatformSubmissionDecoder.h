#pragma once

#include <array>
#include <cstddef>
#include <string_view>

#include "foundation/AccountSubmissionCommand.h"
#include "foundation/AccountSubmissionTransport.h"

namespace orv::foundation {

// Reads the betting platform's raw answer to one submission in one exact format, or not at all: an
// answer that cannot be read completely is an unknown outcome with a reason, never a success and never
// a refusal. Whether a decoded answer is a success for the command is the classification's judgement.
//
// The accepted body: one JSON object with exactly one flag key of "succeed", "Status", "status" (true
// or false, the string "1" or "0", the number 1 or 0), "installment" (a string of 1 to 18 digits) and
// "betList" (one {order number, odds} object per command item, in the command's order), and at most
// "msg", "message", "Message" besides.
struct StrictAccountPlatformSubmissionDecoder {
  static constexpr std::size_t kMaximumBytes = 65536;
  static constexpr std::array<std::string_view, 8> kRootAllowed = {
      "succeed", "Status", "status", "installment", "betList", "msg", "message", "Message"};
  static constexpr std::array<std::string_view, 7> kItemAllowed = {"OddNo",   "oddno", "OrderNo", "order_no",
                                                                   "orderNo", "Odds",  "odds"};

  // Always Response or OutcomeUnknown, carrying `command.identity`; never throws. The reasons:
  // "response_size_or_status_invalid", "response_malformed", "response_schema_invalid",
  // "response_status_unknown", "accepted_response_incomplete".
  static AccountPlatformWriteResult decode(const AccountPlatformRawResponse& raw,
                                           const AccountSubmissionCommand& command) noexcept;
};

}  // namespace orv::foundation
