// Who controls the computer and which permission questions wait: the host's access state, kept
// under its own mutex beside the session table.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace zorvik::host {

// Who answered a question.
struct AnsweredBy {
  enum class Kind : std::uint8_t { Local, Session, Timeout };
  Kind kind = Kind::Local;
  // The answering controller's session, for `Session`.
  std::uint64_t session = 0;

  static AnsweredBy local() { return {Kind::Local, 0}; }
  static AnsweredBy controller(std::uint64_t session) { return {Kind::Session, session}; }
  static AnsweredBy timeout() { return {Kind::Timeout, 0}; }

  // "Local", "Timeout" or "Session(3)", as log lines write it.
  std::string text() const;
  bool operator==(const AnsweredBy&) const = default;
};

// One pending permission question; neither flag set asks for control.
struct Question {
  // None: the person at the computer; else the controller's session it was put to.
  std::optional<std::uint64_t> asked_of;
  std::string asker_name;
  std::uint64_t asker = 0;
  std::uint32_t id = 0;
  bool files = false;
  bool clipboard = false;

  bool is_control() const { return !files && !clipboard; }
  bool operator==(const Question&) const = default;
};

struct AccessState {
  std::optional<std::uint64_t> controller;
  // Oldest first.
  std::vector<Question> questions;
  // The id of the last question made.
  std::uint32_t question_counter = 0;

  // The next question's id: the counter plus one, 1 after 4294967295 (0 is never used).
  std::uint32_t next_question_id();
};

// Every question put to `session` as controller becomes a question for the person at the
// computer, keeping its id, asker, kind and place; returns (id, asker's name) of each, in list
// order.
std::vector<std::pair<std::uint32_t, std::string>> take_waiting_requests(
    std::vector<Question>& questions, std::uint64_t session);

// Removes every control question asked by `session`.
void remove_control_request(std::vector<Question>& questions, std::uint64_t session);

}  // namespace zorvik::host
