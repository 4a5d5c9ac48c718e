#include "capture/CaptureFileError.h"

#include <string>

namespace orv::capture {

std::string_view toString(CaptureFileErrorCode code) {
  switch (code) {
    case CaptureFileErrorCode::fileNoSuchFile:
      return "fileNoSuchFile";
    case CaptureFileErrorCode::fileReadCorruptFile:
      return "fileReadCorruptFile";
    case CaptureFileErrorCode::fileWriteUnknown:
      return "fileWriteUnknown";
    case CaptureFileErrorCode::fileWriteInvalidFileName:
      return "fileWriteInvalidFileName";
    case CaptureFileErrorCode::fileWriteFileExists:
      return "fileWriteFileExists";
    case CaptureFileErrorCode::validationMissingMandatoryProperty:
      return "validationMissingMandatoryProperty";
  }
  return {};
}

CaptureFileError::CaptureFileError(CaptureFileErrorCode code) : kit::Error(std::string(toString(code))), code_(code) {}

}  // namespace orv::capture
