// Typing a pasted text on this computer when it has no clipboard to put it on: key by key, as
// on the United States keyboard layout, through the session's input thread. One typist per
// session types the texts in turn, and stops as soon as the session no longer controls the
// computer or is told to stop: no key reaches the computer after control was taken back.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "zk/base/error.hpp"
#include "zk/media/input_channel.hpp"
#include "zk/proto/macro_keys.hpp"
#include "zorvik/host/session/session_clock.hpp"
#include "zorvik/host/session_entry.hpp"

namespace zorvik::host::session {

// Only this many characters of a text are looked at.
inline constexpr std::size_t kTypedCharacters = 20'000;
// Each key is held this long, and the next follows after the gap.
inline constexpr Duration kTypedKeyHold = std::chrono::milliseconds(2);
inline constexpr Duration kTypedKeyGap = std::chrono::milliseconds(3);

struct TypedText {
  std::vector<zk::proto::CharKey> strokes;
  // Characters among the first kTypedCharacters (carriage returns aside) that cannot be typed.
  std::uint64_t left_out = 0;
};

// The strokes of the first kTypedCharacters characters; carriage returns are skipped and not
// counted. Text that is not UTF-8 counts each bad byte as one character left out.
TypedText typing_strokes(std::string_view text);

class Typist {
 public:
  // Keys go to `input` while `in_control` holds; the waits read `clock`.
  Typist(zk::media::InputSender input, SharedFlag in_control, std::shared_ptr<ThreadClock> clock);
  // Stops typing; the thread ends by itself within one stroke.
  ~Typist();
  Typist(const Typist&) = delete;
  Typist& operator=(const Typist&) = delete;

  // Lets go of every key and button held, then types `text` after what is already queued.
  // Answers how many characters were left out, or why nothing will be typed.
  zk::Result<std::uint64_t> type_text(std::string_view text);
  // Drops whatever is still to be typed (control taken back, the controller let go of its
  // keys, a session for files only).
  void cancel();

 private:
  struct State;
  std::shared_ptr<State> state_;
};

}  // namespace zorvik::host::session
