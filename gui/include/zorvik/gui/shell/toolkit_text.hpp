// Text in the form the toolkit can hold. Its characters are 16 bits wide, so a character beyond
// U+FFFF (an emoji, a rare ideograph) is handed to it as a stand-in from a private block
// (U+E000 to U+EFFF), one per character for the life of the process, and the atlas draws that
// stand-in with the real character's glyph. Characters of that block that are typed or pasted
// get stand-ins of their own too, so that every text comes back from the toolkit exactly as it
// went in.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace zorvik::gui::shell {

inline constexpr char32_t kFirstStandIn = 0xE000;
inline constexpr char32_t kLastStandIn = 0xEFFF;

// The character the toolkit gets for `c`: itself, or its stand-in (U+FFFD once the block is
// used up). Safe from any thread.
char32_t toolkit_char(char32_t c);
// The real character behind a stand-in; any other character is itself.
char32_t real_char(char32_t c);

// Whole texts, UTF-8 both ways; bytes that are not UTF-8 pass as they are.
std::string toolkit_text(std::string_view text);
std::string real_text(std::string_view text);

// Typing: the toolkit's text boxes drop characters of the private block as they are typed (some
// systems send keys as such), so a typed character that needs a stand-in reaches the toolkit as
// U+FFFD, as it always would, while its stand-in waits for a box that asks for it in its
// character filter. What no box took in a frame is forgotten at its end. Per toolkit context.
char32_t typed_char(const void* context, char32_t c);
// In a box's character filter: for U+FFFD, the stand-in waiting first, if any; else `c`.
char32_t typed_stand_in(const void* context, char32_t c);
void forget_typed(const void* context);

// The first code point of `text` and its length in bytes; a byte that starts no well-formed
// sequence counts as itself with length 1.
std::pair<char32_t, std::size_t> next_code_point(std::string_view text);

}  // namespace zorvik::gui::shell
