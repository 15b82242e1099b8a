// The process-wide owner and reader of the X11 CLIPBOARD selection for one display: one thread
// with its own connection and a hidden window. It answers other programs' requests for what the
// program put on the clipboard until another program takes the clipboard, reads what others hold
// (INCR transfers included), and counts the clipboard's changes made by others.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::media::x11 {

// What the program put on the clipboard, in the forms it serves.
struct OwnedContent {
  std::optional<std::string> text;  // UTF-8
  std::optional<std::string> html;
  std::optional<std::vector<std::uint8_t>> png;
};

// The names of the forms a read asks for, in order of preference.
enum class Form { kText, kHtml, kPicture };

struct FormData {
  std::string target;  // the form's name, such as "UTF8_STRING"
  std::vector<std::uint8_t> bytes;
};

struct ReadLimits {
  // The holder's silence before its next answer or piece.
  std::chrono::milliseconds silence;
  // The whole read, however many pieces it comes in.
  std::chrono::milliseconds whole;
};

class ClipboardService {
 public:
  // The service of `display` (null: $DISPLAY), started on first use and kept for the process.
  static Result<std::shared_ptr<ClipboardService>> of_display(const char* display,
                                                              ReadLimits limits);

  virtual ~ClipboardService() = default;

  // The first of the form's targets the clipboard gives; from memory while the program holds it.
  virtual Result<FormData> read(Form form) = 0;
  // Takes the clipboard with `content` (empty: a clipboard that offers nothing).
  virtual Status own(OwnedContent content) = 0;
  // Changes of the clipboard by other programs, counted up to the server's present state; never
  // waits for a read under way.
  virtual std::uint32_t changes() = 0;
};

}  // namespace zk::media::x11
