// What the other side wrote, made safe for the transcript: a line of a message that reads like
// the first line of an entry ("**Name** (21:00:00):" or "*note* (21:00:00)") keeps its
// asterisks as text, so that nobody can write words into the transcript under another name.
#pragma once

#include <string>
#include <string_view>

namespace zorvik::host::chat {

// Whether `line` (one line, no line feed) reads like the first line of a message or a note.
bool looks_like_entry_start(std::string_view line);

// `text` with every asterisk of such lines escaped by a backslash; every other line as it is.
std::string escape_entry_lines(std::string_view text);

// A name or note on one line: line breaks and other control characters become spaces.
std::string one_line(std::string_view text);

}  // namespace zorvik::host::chat
