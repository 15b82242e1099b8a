#include "zorvik/host/access_state.hpp"

#include <fmt/format.h>

namespace zorvik::host {

std::string AnsweredBy::text() const {
  switch (kind) {
    case Kind::Local:
      return "Local";
    case Kind::Timeout:
      return "Timeout";
    case Kind::Session:
      return fmt::format("Session({})", session);
  }
  return "?";
}

std::uint32_t AccessState::next_question_id() {
  question_counter = question_counter == UINT32_MAX ? 1 : question_counter + 1;
  return question_counter;
}

std::vector<std::pair<std::uint32_t, std::string>> take_waiting_requests(
    std::vector<Question>& questions, std::uint64_t session) {
  std::vector<std::pair<std::uint32_t, std::string>> handed;
  for (Question& q : questions) {
    if (q.asked_of == session) {
      q.asked_of.reset();
      handed.emplace_back(q.id, q.asker_name);
    }
  }
  return handed;
}

void remove_control_request(std::vector<Question>& questions, std::uint64_t session) {
  std::erase_if(questions, [&](const Question& q) { return q.asker == session && q.is_control(); });
}

}  // namespace zorvik::host
