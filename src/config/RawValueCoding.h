#pragma once

// The configuration's plain enumerations take their words, parsing and JSON form from the shared
// raw-value tables; these declarations let argument-dependent lookup find them from here.

#include "foundation/RawValueEnum.h"

namespace orv::config {
using foundation::fromJson;
using foundation::parseRawValue;
using foundation::toJson;
using foundation::toString;
}  // namespace orv::config
