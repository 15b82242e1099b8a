// Unicode white space (the White_Space property) in UTF-8 text. People paste IDs and passwords
// from chats and mails, which bring non-breaking and other wide spaces along.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace zk::base {

bool is_unicode_space(char32_t c);

// The text without white space at either end. Bytes that are not valid UTF-8 are never space.
std::string_view trim_unicode_space(std::string_view text);

// The words between runs of white space; no empty words.
std::vector<std::string_view> split_unicode_space(std::string_view text);

// The text with every white-space character taken out.
std::string remove_unicode_space(std::string_view text);

}  // namespace zk::base
