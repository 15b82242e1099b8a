// Strict UTF-8 check for texts that come from the system (host names, the settings file).
#pragma once

#include <string_view>

namespace zorvik::settings {

// No overlong forms, no surrogates, nothing beyond U+10FFFF.
bool is_utf8(std::string_view text);

}  // namespace zorvik::settings
