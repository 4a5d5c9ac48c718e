#pragma once

// The completeness rule of the proxy forms, without GTK: the name and the host not blank and the port
// a whole number from 1 to 65535, each trimmed of space separators and tabs (line breaks stay). The
// texts are only tested: what is sent is what was typed.

#include <string_view>

namespace orv::ui {

// Eight bullets (U+2022): what a password input shows in place of a saved password.
inline constexpr const char* kSavedPasswordMask = "••••••••";

// An optional sign, then ASCII digits only, of a value from 1 to 65535 (after the trim).
bool proxyFormPortIsValid(std::string_view port);
bool proxyFormIsComplete(std::string_view name, std::string_view host, std::string_view port);

}  // namespace orv::ui
