// One controller at a time, and the permission questions for control, the clipboard and file
// access with their time-outs. A controller's answer counts only while it still controls: a
// controller that loses control hands the questions put to it to the person here, with their
// ids and running time-outs.
#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zk/base/spawn.hpp"
#include "zk/proto/version.hpp"
#include "zorvik/host/host.hpp"

namespace zorvik::host {

namespace tc = zk::proto::to_controller;
using zk::proto::AccessLevel;
using Handed = std::vector<std::pair<std::uint32_t, std::string>>;

namespace {

bool has_question(const AccessState& access, std::uint64_t asker, bool files, bool clipboard) {
  return std::ranges::any_of(access.questions, [&](const Question& q) {
    return q.asker == asker && q.files == files && q.clipboard == clipboard;
  });
}

boost::asio::awaitable<void> question_timeout(std::shared_ptr<Host> host, std::uint32_t question,
                                              Instant deadline) {
  co_await host->clock().sleep_until(deadline);
  host->answer_question(question, false, AnsweredBy::timeout());
}

}  // namespace

void Host::spawn_question_timeout(std::uint32_t question) {
  const Instant deadline = seams_.clock->now() + kQuestionTimeout;
  zk::base::spawn(executor_, kLogTarget, "a question's time limit",
                  question_timeout(shared_from_this(), question, deadline));
}

void Host::give_control_locked(Sessions& sessions, AccessState& access, std::uint64_t id,
                               std::optional<std::string> text, Handed& handed) {
  auto it = sessions.find(id);
  if (it == sessions.end()) return;
  SessionEntry& entry = it->second;
  if (access.controller && *access.controller != id) {
    const std::uint64_t old = *access.controller;
    if (auto o = sessions.find(old); o != sessions.end()) {
      SessionEntry& demoted = o->second;
      demoted.access.in_control->store(false);
      demoted.access.control_revoked->notify();
      demoted.summary.level = "view";
      demoted.queue(
          tc::Access{AccessLevel::View,
                     fmt::format("{} controls the computer now; you can ask for control again.",
                                 entry.summary.peer)});
    }
    auto more = take_waiting_requests(access.questions, old);
    handed.insert(handed.end(), more.begin(), more.end());
  }
  remove_control_request(access.questions, id);
  access.controller = id;
  entry.access.in_control->store(true);
  const bool manage = entry.access.access_level == AccessLevel::Manage;
  entry.summary.level = manage ? "manage" : "control";
  entry.queue(tc::Access{manage ? AccessLevel::Manage : AccessLevel::Control,
                         text ? std::move(*text) : std::string("You control the computer now.")});
  zk::log::info(kAccessLogTarget, "{} controls this computer now", entry.summary.peer);
}

void Host::give_control(std::uint64_t id, std::optional<std::string> text) {
  Handed handed;
  {
    auto sessions = sessions_.lock();
    auto access = access_.lock();
    if (!sessions->contains(id)) return;
    give_control_locked(*sessions, *access, id, std::move(text), handed);
  }
  post_question_events(handed);
  notify_changed();
}

void Host::ask_control(std::uint64_t id) {
  enum class Ask : std::uint8_t { nobody, person, controller };
  Ask asked = Ask::nobody;
  bool given = false;
  Handed handed;
  std::string asker;
  std::uint32_t question = 0;
  {
    auto sessions = sessions_.lock();
    auto access = access_.lock();
    auto it = sessions->find(id);
    if (it == sessions->end() || access->controller == id ||
        has_question(*access, id, false, false)) {
      return;
    }
    SessionEntry& entry = it->second;
    asker = entry.summary.peer;
    const bool may_control =
        entry.access.access_level != AccessLevel::View && !entry.access.taken_back;
    SessionEntry* controller = nullptr;
    if (access->controller) {
      auto c = sessions->find(*access->controller);
      if (c != sessions->end()) controller = &c->second;
    }
    if (may_control &&
        (!controller || controller->access.protocol < zk::proto::kAskControlProtocol)) {
      // A controller too old to be asked is never asked.
      give_control_locked(*sessions, *access, id, std::nullopt, handed);
      given = true;
    } else {
      asked = may_control ? Ask::controller : Ask::person;
      question = access->next_question_id();
      Question q;
      if (asked == Ask::controller) q.asked_of = *access->controller;
      q.asker_name = asker;
      q.asker = id;
      q.id = question;
      access->questions.push_back(std::move(q));
      if (asked == Ask::controller) {
        entry.queue(
            tc::Notice{fmt::format("Asking {} to hand over control…", controller->summary.peer)});
        controller->queue(tc::ControlRequest{question, asker});
      } else {
        entry.queue(tc::Notice{"Asking the person at the computer to allow control…"});
      }
      zk::log::info(kAccessLogTarget, "{} asks for control (asking {})", asker,
                    asked == Ask::controller ? "the controller" : "the person here");
    }
  }
  if (given) {
    post_question_events(handed);
    notify_changed();
    return;
  }
  if (asked == Ask::person) {
    send_event(events::Question{asker, question});
    notify_changed();
  }
  spawn_question_timeout(question);
}

void Host::ask_file_access(std::uint64_t id) {
  std::string asker;
  std::uint32_t question = 0;
  {
    auto sessions = sessions_.lock();
    auto access = access_.lock();
    auto it = sessions->find(id);
    if (it == sessions->end() || it->second.access.files_allowed->load() ||
        has_question(*access, id, true, false)) {
      return;
    }
    asker = it->second.summary.peer;
    question = access->next_question_id();
    access->questions.push_back(Question{std::nullopt, asker, id, question, true, false});
    it->second.queue(tc::Notice{"Asking the person at the computer to allow file access…"});
    zk::log::info(kAccessLogTarget, "{} asks for file access", asker);
  }
  send_event(events::Question{asker, question});
  notify_changed();
  spawn_question_timeout(question);
}

void Host::ask_clipboard(std::uint64_t id) {
  // Read before any other lock is taken.
  const settings::ClipboardPolicy policy = clipboard_policy();
  std::string asker;
  std::uint32_t question = 0;
  {
    auto sessions = sessions_.lock();
    auto access = access_.lock();
    auto it = sessions->find(id);
    if (it == sessions->end()) return;
    SessionEntry& entry = it->second;
    if (policy == settings::ClipboardPolicy::Always) {
      entry.queue(tc::Notice{"This computer shares its clipboard with you already."});
      return;
    }
    if (policy == settings::ClipboardPolicy::Never) {
      entry.queue(tc::Notice{"This computer's organization does not let it share its clipboard."});
      return;
    }
    if (entry.access.clipboard_shared->load() || has_question(*access, id, false, true)) return;
    asker = entry.summary.peer;
    question = access->next_question_id();
    access->questions.push_back(Question{std::nullopt, asker, id, question, false, true});
    entry.queue(tc::Notice{"Asking the person at the computer to share its clipboard…"});
    zk::log::info(kAccessLogTarget, "{} asks for this computer's clipboard", asker);
  }
  send_event(events::Question{asker, question});
  notify_changed();
  spawn_question_timeout(question);
}

void Host::answer_question(std::uint32_t id, bool allow, AnsweredBy answerer) {
  Question q;
  {
    auto access = access_.lock();
    auto it = std::ranges::find_if(access->questions,
                                   [&](const Question& each) { return each.id == id; });
    if (it == access->questions.end()) return;
    bool may_answer = false;
    switch (answerer.kind) {
      case AnsweredBy::Kind::Local:
        may_answer = !it->asked_of;
        break;
      case AnsweredBy::Kind::Session:
        // Put to that session, and it still controls.
        may_answer = it->asked_of == answerer.session && access->controller == answerer.session;
        break;
      case AnsweredBy::Kind::Timeout:
        may_answer = true;
        break;
    }
    if (!may_answer) return;
    q = std::move(*it);
    access->questions.erase(it);
  }
  const bool timed_out = answerer.kind == AnsweredBy::Kind::Timeout;
  if (q.clipboard) {
    zk::log::info(kAccessLogTarget, "the clipboard for {}: {} ({})", q.asker_name,
                  allow ? "shared" : "not shared", answerer.text());
    if (allow) {
      (void)set_clipboard_shared(q.asker, true);
    } else {
      auto sessions = sessions_.lock();
      if (auto it = sessions->find(q.asker); it != sessions->end()) {
        it->second.queue(
            tc::Notice{timed_out ? "Nobody answered: the clipboard is not shared."
                                 : "The person at the computer did not share its clipboard."});
      }
    }
  } else if (q.files) {
    zk::log::info(kAccessLogTarget, "file access for {}: {} ({})", q.asker_name,
                  allow ? "allowed" : "not allowed", answerer.text());
    auto sessions = sessions_.lock();
    if (auto it = sessions->find(q.asker); it != sessions->end()) {
      it->second.access.files_allowed->store(allow);
      it->second.queue(tc::Notice{allow       ? "File access allowed."
                                  : timed_out ? "Nobody answered: file access was not allowed."
                                              : "The person at the computer did not allow file "
                                                "access."});
    }
  } else {
    zk::log::info(kAccessLogTarget, "control for {}: {} ({})", q.asker_name,
                  allow ? "given" : "not given", answerer.text());
    if (allow) {
      give_control(q.asker, std::nullopt);
    } else {
      const char* text = timed_out ? "Nobody answered: control was not given."
                         : answerer.kind == AnsweredBy::Kind::Session
                             ? "The controller kept control."
                             : "The person at the computer did not allow control.";
      auto sessions = sessions_.lock();
      if (auto it = sessions->find(q.asker); it != sessions->end()) {
        it->second.queue(tc::Access{AccessLevel::View, std::string(text)});
      }
    }
  }
  notify_changed();
}

void Host::hand_control(std::uint64_t id) {
  {
    auto sessions = sessions_.lock();
    auto it = sessions->find(id);
    if (it == sessions->end() || it->second.summary.level == "files") return;
  }
  give_control(id, "The person at the computer gave you control.");
}

void Host::take_back_control(std::uint64_t id) {
  Handed handed;
  std::string peer;
  {
    auto sessions = sessions_.lock();
    auto access = access_.lock();
    auto it = sessions->find(id);
    if (it == sessions->end()) return;
    if (access->controller == id) {
      access->controller.reset();
      handed = take_waiting_requests(access->questions, id);
    }
    SessionEntry& entry = it->second;
    entry.access.taken_back = true;
    if (entry.access.in_control->exchange(false)) entry.access.control_revoked->notify();
    entry.summary.level = "view";
    entry.queue(tc::Access{AccessLevel::View,
                           "The person at the computer took back control. You can ask for it "
                           "again."});
    peer = entry.summary.peer;
  }
  zk::log::info(kAccessLogTarget, "the person here took back control from {}", peer);
  log_session_event(id, SessionLogKind::Control, peer,
                    "control taken back by the person at the computer");
  post_question_events(handed);
  notify_changed();
}

void Host::files_only(std::uint64_t id) {
  Handed handed;
  {
    auto sessions = sessions_.lock();
    auto access = access_.lock();
    if (access->controller == id) access->controller.reset();
    remove_control_request(access->questions, id);
    if (auto it = sessions->find(id); it != sessions->end()) {
      it->second.access.in_control->store(false);
      it->second.summary.level = "files";
    }
    handed = take_waiting_requests(access->questions, id);
  }
  post_question_events(handed);
  notify_changed();
}

bool Host::claim_control_if_free(std::uint64_t id) {
  auto sessions = sessions_.lock();
  auto access = access_.lock();
  auto it = sessions->find(id);
  if (it == sessions->end() || it->second.access.access_level == AccessLevel::View ||
      it->second.access.taken_back || access->controller) {
    return false;
  }
  access->controller = id;
  it->second.access.in_control->store(true);
  return true;
}

std::vector<ControlQuestion> Host::pending_questions() const {
  std::vector<ControlQuestion> out;
  auto access = access_.lock();
  for (const Question& q : access->questions) {
    if (!q.asked_of) out.push_back(ControlQuestion{q.id, q.asker_name, q.files, q.clipboard});
  }
  return out;
}

void Host::set_question_counter(std::uint32_t counter) {
  access_.lock()->question_counter = counter;
}

}  // namespace zorvik::host
