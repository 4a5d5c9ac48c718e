#pragma once

// The platform's standard file errors that the configuration and template stores and the account
// configuration files throw beside the file system's and the JSON reader's own errors. No message
// text and no path.

#include <string_view>

#include "kit/Error.h"

namespace orv::capture {

enum class CaptureFileErrorCode {
  fileNoSuchFile = 4,
  fileReadCorruptFile = 259,
  fileWriteUnknown = 512,
  fileWriteInvalidFileName = 514,
  fileWriteFileExists = 516,
  validationMissingMandatoryProperty = 1570,
};

std::string_view toString(CaptureFileErrorCode code);

class CaptureFileError : public kit::Error {
 public:
  explicit CaptureFileError(CaptureFileErrorCode code);
  CaptureFileErrorCode fileCode() const noexcept { return code_; }
  // 4, 259, 512, 514, 516 or 1570.
  int number() const noexcept { return static_cast<int>(code_); }

 private:
  CaptureFileErrorCode code_;
};

}  // namespace orv::capture
