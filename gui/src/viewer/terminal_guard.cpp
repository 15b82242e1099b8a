#include "zorvik/gui/viewer/terminal_guard.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr unsigned char kEsc = 0x1B;
constexpr unsigned char kBel = 0x07;
constexpr unsigned char kCan = 0x18;
constexpr unsigned char kSub = 0x1A;
constexpr unsigned char kDel = 0x7F;
// The first byte of U+0080 to U+00BF in UTF-8.
constexpr unsigned char kC1Lead = 0xC2;
constexpr std::string_view kStringEnd = "\x1b\\";
// Longer sequences are no terminal's: they are read to their end and dropped.
constexpr std::size_t kMostSequenceBytes = 256;
// The library keeps 16 parameters of a control sequence and writes a 17th past their end.
constexpr std::size_t kMostParameters = 16;

bool printable(unsigned char c) {
  return c >= 0x20 && c < kDel;
}

// The only device control strings the library acts on are status requests (DECRQSS), and it
// answers any other request than these by reading its length as a text pointer.
bool is_known_status_request(std::string_view body) {
  for (std::string_view known : {"$qm", "$qr", "$q q", "$q\"q", "$qs", "$q"})
    if (body == known) return true;
  return false;
}

}  // namespace

void TerminalGuard::filter(std::string_view in, std::string& out) {
  for (const char byte : in)
    step(static_cast<unsigned char>(byte), out);
}

std::size_t TerminalGuard::filter(std::string_view in, std::string& out, const Budget& budget) {
  operations_ = 0;
  characters_ = 0;
  // A piece holds far fewer bytes than would overflow these products.
  auto spent = [&] {
    return operations_ * budget.per_operation + characters_ * budget.per_character >= budget.total;
  };
  // At least one byte, so that whatever the budget the stream moves on.
  std::size_t used = 0;
  while (used < in.size()) {
    step(static_cast<unsigned char>(in[used++]), out);
    if (spent()) break;
  }
  return used;
}

void TerminalGuard::step(unsigned char c, std::string& out) {
  switch (state_) {
    case State::Ground:
      ground(c, out);
      break;
    case State::Escape:
      escape(c, out);
      break;
    case State::Csi:
      csi(c, out);
      break;
    case State::String:
    case State::StringEscape:
      string(c, out);
      break;
  }
}

void TerminalGuard::restart(std::string& out) {
  // An open DCS is dropped, not answered: its end was lost.
  if (dcs_) too_long_ = true;
  if (state_ == State::String || state_ == State::StringEscape) end_string(out);
  pending_.clear();
  too_long_ = false;
  held_c2_ = false;
  after_printable_ = false;
  state_ = State::Ground;
}

void TerminalGuard::ground(unsigned char c, std::string& out) {
  if (held_c2_) {
    held_c2_ = false;
    // A C1 control written as UTF-8: no character, and the library would move the cursor left
    // of the line's start for it.
    if (c >= 0x80 && c < 0xA0) {
      after_printable_ = false;
      return;
    }
    out += static_cast<char>(kC1Lead);
  }
  if (c == kC1Lead) {
    held_c2_ = true;
    return;
  }
  if (c == kEsc) {
    pending_.assign(1, static_cast<char>(c));
    too_long_ = false;
    state_ = State::Escape;
    return;
  }
  out += static_cast<char>(c);
  after_printable_ = printable(c);
  if (c < 0x20)
    ++operations_;
  else
    ++characters_;
}

void TerminalGuard::control(unsigned char c, std::string& out) {
  out += static_cast<char>(c);
  after_printable_ = false;
  ++operations_;
}

// What ends or passes through any sequence alike: an escape starts another, CAN and SUB cancel
// it, other controls act at once, DEL is ignored, and a byte from 0x80 ends it and stands alone.
bool TerminalGuard::interrupts(unsigned char c, std::string& out) {
  if (c == kEsc) {
    ground(c, out);
  } else if (c == kCan || c == kSub) {
    pending_.clear();
    state_ = State::Ground;
  } else if (c < 0x20) {
    control(c, out);
  } else if (c == kDel) {
    // Ignored inside sequences.
  } else if (c >= 0x80) {
    pending_.clear();
    state_ = State::Ground;
    ground(c, out);
  } else {
    return false;
  }
  return true;
}

void TerminalGuard::escape(unsigned char c, std::string& out) {
  if (interrupts(c, out)) return;
  if (c == '[') {
    // The library starts a control sequence at '[' after an escape's intermediate bytes too;
    // they are dropped, so that it reads the sequence as the guard does.
    pending_.assign("\x1b[");
    too_long_ = false;
    parameters_ = 1;
    state_ = State::Csi;
  } else if (c == ']') {
    // The library's strings: OSC, whose body goes on as it comes, and DCS, kept whole; both
    // start after intermediates too, which are dropped.
    out += "\x1b]";
    pending_.clear();
    after_printable_ = false;
    dcs_ = false;
    state_ = State::String;
  } else if (c == 'P') {
    pending_.clear();
    too_long_ = false;
    dcs_ = true;
    state_ = State::String;
  } else if (c < 0x30) {
    // An intermediate byte.
    if (pending_.size() < kMostSequenceBytes) {
      pending_ += static_cast<char>(c);
    } else {
      too_long_ = true;
    }
  } else {
    if (!too_long_) {
      out += pending_;
      out += static_cast<char>(c);
      after_printable_ = false;
      ++operations_;
    }
    pending_.clear();
    state_ = State::Ground;
  }
}

void TerminalGuard::csi(unsigned char c, std::string& out) {
  if (interrupts(c, out)) return;
  if (c < 0x40) {
    // Parameters and intermediates.
    if (c == ';' || c == ':') ++parameters_;
    if (parameters_ > kMostParameters) {
      too_long_ = true;
    } else if (pending_.size() < kMostSequenceBytes) {
      pending_ += static_cast<char>(c);
    } else {
      too_long_ = true;
    }
  } else {
    // A repeat of the glyph before it, which the library takes as it last saw it.
    const bool repeat = c == 'b';
    if (!too_long_ && (!repeat || after_printable_)) {
      out += pending_;
      out += static_cast<char>(c);
      // The repeated glyph stays the one to repeat.
      after_printable_ = repeat;
      ++operations_;
    }
    pending_.clear();
    state_ = State::Ground;
  }
}

void TerminalGuard::string(unsigned char c, std::string& out) {
  if (state_ == State::StringEscape) {
    end_string(out);
    // ESC \ is the ending itself; ESC and anything else starts a new sequence.
    if (c != '\\') {
      ground(kEsc, out);
      escape(c, out);
    }
    return;
  }
  if (c == kEsc) {
    state_ = State::StringEscape;
  } else if (c == kBel || c == kCan || c == kSub) {
    end_string(out);
  } else if (c >= 0x20 && c != kDel) {
    if (!dcs_) {
      out += static_cast<char>(c);
    } else if (pending_.size() < kMostSequenceBytes) {
      pending_ += static_cast<char>(c);
    } else {
      too_long_ = true;
    }
  }
  // Other controls mean nothing inside a string.
}

void TerminalGuard::end_string(std::string& out) {
  if (!dcs_) {
    out += kStringEnd;
  } else if (!too_long_ && is_known_status_request(pending_)) {
    out += "\x1bP";
    out += pending_;
    out += kStringEnd;
  }
  pending_.clear();
  too_long_ = false;
  dcs_ = false;
  after_printable_ = false;
  ++operations_;
  state_ = State::Ground;
}

}  // namespace zorvik::gui::viewer
