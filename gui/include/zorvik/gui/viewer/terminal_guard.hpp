// What the terminal emulator library is given of a peer's output. libvterm 0.1.4 loops for ever on
// a repeat (CSI b) whose preceding glyph it holds as zero or negative width (nothing printed yet,
// a lone combining mark, a C1 code point), and reads past the end of its input when a string's
// ESC is followed by a control byte instead of the backslash. The guard passes on a stream in
// which neither can happen:
// - escape and control sequences reach the library whole, never cut between two writes, and a
//   control sequence with more than 16 parameters not at all (the library writes the 17th past
//   its array, over its own callbacks);
// - a repeat passes only right after a printable ASCII character, whose width is one;
// - C1 controls written as UTF-8 (U+0080 to U+009F) are dropped: the library gives them a width
//   of -1 and moves the cursor left of the line's start;
// - a string (the library knows OSC and DCS) reaches it as its printable bytes and one "ESC \"
//   ending: controls inside are dropped, BEL, CAN, SUB and an ESC not followed by "\" end it;
// - a DCS passes only as one of the status requests the library answers soundly (any other
//   makes it read its length as a text pointer and crash).
// Everything a shell's output is made of passes unchanged otherwise.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace zorvik::gui::viewer {

class TerminalGuard {
 public:
  // Appends to `out` what of `in` the library may read now; an unfinished sequence waits inside.
  void filter(std::string_view in, std::string& out);

  // What the library may spend on the guard's output, in cells touched: a control or a sequence
  // may touch every cell of the screen (a line feed scrolls it, an erase clears it), a printed
  // character a row of them at most (when it wraps and scrolls).
  struct Budget {
    std::size_t per_operation = 1;
    std::size_t per_character = 1;
    std::size_t total = SIZE_MAX;
  };
  // As above, but stops after the byte that uses up `budget`; returns how many bytes of `in` it
  // took.
  std::size_t filter(std::string_view in, std::string& out, const Budget& budget);

  // Output was lost before the next bytes: an unfinished sequence is dropped and an open string
  // ended, so the bytes after the gap start afresh.
  void restart(std::string& out);

 private:
  enum class State { Ground, Escape, Csi, String, StringEscape };

  void step(unsigned char c, std::string& out);
  void ground(unsigned char c, std::string& out);
  void escape(unsigned char c, std::string& out);
  void csi(unsigned char c, std::string& out);
  void string(unsigned char c, std::string& out);
  void end_string(std::string& out);
  // A C0 control met inside a sequence acts at once, as a terminal does.
  void control(unsigned char c, std::string& out);
  bool interrupts(unsigned char c, std::string& out);

  State state_ = State::Ground;
  // The unfinished escape or control sequence, ESC included.
  std::string pending_;
  bool too_long_ = false;
  // The parameters of the control sequence so far.
  std::size_t parameters_ = 0;
  // The string is a DCS: its body waits in `pending_` until its end.
  bool dcs_ = false;
  // A 0xC2 byte, which may start a C1 control, waits for the byte after it.
  bool held_c2_ = false;
  // The last byte the library was given is a printable ASCII character of the text.
  bool after_printable_ = false;
  // Spent of the budget of the current filter: controls and sequences, printed characters.
  std::size_t operations_ = 0;
  std::size_t characters_ = 0;
};

}  // namespace zorvik::gui::viewer
