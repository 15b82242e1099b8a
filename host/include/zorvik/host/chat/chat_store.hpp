// The chat of one session on disk: the Markdown transcript "conversation.md" and the pictures in
// "images", in a folder of its own named by the local time it was made and the other side's name.
// With chat history off only the pictures are kept, in this user's private "zorvik-chats" folder.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "zk/base/error.hpp"

namespace zorvik::host::chat {

// The computer's wall-clock time, 24-hour clock.
struct LocalTime {
  int year = 1970;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
};
using LocalClock = std::function<LocalTime()>;
LocalTime system_local_time();

// "2026-12-14 09-05-03": folder names and the header.
std::string stamp_text(const LocalTime& time);
// "09:05:03": one entry.
std::string clock_text(const LocalTime& time);

// Where pictures go with chat history off.
inline constexpr std::string_view kPicturesFolderName = "zorvik-chats";

// The last path component of `name` ('/' and '\' both separate) without its last dot and what
// follows, cleaned for a file name; empty for none.
std::string picture_stem(std::string_view name);
// "png", "jpg" or "bin" by the first bytes.
std::string_view picture_extension(std::span<const std::uint8_t> bytes);
// The picture's alternative text: the name without square brackets, control characters as
// spaces, so that it stays inside its entry.
std::string picture_alt_text(std::string_view name);
// A link target that ends where it should: space, parentheses, '%', '<' and '>' percent-encoded.
std::string link_target(std::string_view file_name);

class ChatStore {
 public:
  // `folder`: where transcripts go; none when chat history is off. Touches no disk.
  ChatStore(std::optional<std::filesystem::path> folder, std::string peer,
            LocalClock clock = system_local_time);

  zk::Status note(std::string_view text);
  zk::Status message(std::string_view author, std::string_view text);
  // Saves the picture, appends its entry and answers the saved file's path.
  zk::Result<std::filesystem::path> picture(std::string_view author, std::string_view name,
                                            std::span<const std::uint8_t> bytes);

  // Made on first use, exclusively: a name taken meanwhile moves on to the next number.
  zk::Result<std::filesystem::path> session_folder();

  const std::filesystem::path& base() const { return base_; }
  bool keeps_transcript() const { return keep_transcript_; }

 private:
  zk::Status append(std::string_view text);
  zk::Status prepare_base();

  std::filesystem::path base_;
  std::string peer_;
  LocalClock clock_;
  std::optional<std::filesystem::path> folder_;
  std::uint32_t pictures_ = 0;
  bool keep_transcript_ = false;
};

}  // namespace zorvik::host::chat
