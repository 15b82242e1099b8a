// The host state driven by tables of steps. Each step is one call (or a move of the driven
// clock), followed by everything it caused: the messages that reached each session's queue,
// "A: ...", and the events for the windows, "event: ...", in that order; a few steps ask for the
// state itself.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "host_test_support.hpp"

namespace zorvik::host::testing {
namespace {

using zk::proto::AccessLevel;
using zk::proto::MarkTool;

struct Step {
  std::string action;
  std::vector<std::string> expect;
};

std::vector<std::string> words(const std::string& text) {
  std::istringstream in(text);
  std::vector<std::string> out;
  for (std::string w; in >> w;)
    out.push_back(w);
  return out;
}

AccessLevel level_of(const std::string& word) {
  if (word == "view") return AccessLevel::View;
  if (word == "manage") return AccessLevel::Manage;
  return AccessLevel::Control;
}

MarkTool tool_of(const std::string& word) {
  if (word == "area") return MarkTool::Area;
  if (word == "text") return MarkTool::Text;
  return MarkTool::Pen;
}

class Scenario {
 public:
  std::vector<std::string> run(const std::string& action) {
    std::vector<std::string> out;
    const auto w = words(action);
    const std::string& verb = w.at(0);
    auto id = [&](std::size_t i) { return h[w.at(i)].id; };
    auto source = [&](std::size_t i) -> std::optional<AnnotateSource> {
      if (w.at(i) == "-") return std::nullopt;
      return AnnotateSource{h[w.at(i)].id, w.at(i)};
    };
    if (verb == "add") {
      h.add(w.at(1), level_of(w.at(2)), w.size() > 3 ? std::stoi(w.at(3)) : 18);
    } else if (verb == "ask_control") {
      h.host->ask_control(id(1));
    } else if (verb == "ask_clipboard") {
      h.host->ask_clipboard(id(1));
    } else if (verb == "ask_files") {
      h.host->ask_file_access(id(1));
    } else if (verb == "answer") {
      const auto question = static_cast<std::uint32_t>(std::stoul(w.at(1)));
      const bool allow = w.at(2) == "yes";
      AnsweredBy by = w.at(3) == "local" ? AnsweredBy::local() : AnsweredBy::controller(id(4));
      h.host->answer_question(question, allow, by);
    } else if (verb == "give") {
      h.host->give_control(id(1), std::nullopt);
    } else if (verb == "hand") {
      h.host->hand_control(id(1));
    } else if (verb == "take_back") {
      h.host->take_back_control(id(1));
    } else if (verb == "files_only") {
      h.host->files_only(id(1));
    } else if (verb == "claim") {
      out.push_back(fmt::format("claimed {}", h.host->claim_control_if_free(id(1))));
    } else if (verb == "level") {
      h.host->set_session_level(id(1), level_of(w.at(2)));
    } else if (verb == "end") {
      h.host->end_session(w.at(1) == "99" ? 99 : id(1));
    } else if (verb == "disconnect") {
      h.host->disconnect(id(1));
      out.push_back(fmt::format("woken {}", h[w.at(1)].disconnect->try_wait()));
    } else if (verb == "advance") {
      h.clock->advance(std::chrono::seconds(std::stoi(w.at(1))));
    } else if (verb == "counter") {
      h.host->set_question_counter(static_cast<std::uint32_t>(std::stoul(w.at(1))));
    } else if (verb == "policy") {
      settings::DevicePolicy policy;
      policy.app.clipboard = w.at(1) == "always"  ? settings::ClipboardPolicy::Always
                             : w.at(1) == "never" ? settings::ClipboardPolicy::Never
                                                  : settings::ClipboardPolicy::Person;
      EXPECT_TRUE(h.host->settings().update(
          [&](settings::Config& c) { c.server = enrolled_link(policy); }));
    } else if (verb == "share") {
      auto shared = h.host->set_clipboard_shared(w.at(1) == "99" ? 99 : id(1), w.at(2) == "on");
      if (!shared) out.push_back("error " + shared.error().short_text());
    } else if (verb == "mark") {
      zk::proto::Mark mark;
      mark.id = std::stoull(w.at(2));
      mark.author = "forged";
      mark.tool = tool_of(w.at(3));
      h.host->annotate(source(1), mark);
    } else if (verb == "erase") {
      zk::proto::Erase erase;
      std::istringstream ids(w.at(2));
      for (std::string part; std::getline(ids, part, ',');)
        erase.ids.push_back(std::stoull(part));
      h.host->annotate(source(1), erase);
    } else if (verb == "clear") {
      h.host->annotate(source(1), zk::proto::Clear{});
    } else if (verb == "pointer") {
      h.host->annotate(source(1), zk::proto::Pointer{});
    } else if (verb == "board") {
      const Board b = h.host->board();
      std::vector<std::string> ids;
      for (const auto& m : b.marks)
        ids.push_back(fmt::format("{}:{}:{}", m.id, m.author, static_cast<int>(m.tool)));
      out.push_back(fmt::format("board seq={} [{}]", b.seq, fmt::join(ids, " ")));
    } else if (verb == "pending") {
      for (const auto& q : h.host->pending_questions()) {
        out.push_back(fmt::format("pending {} {}{}{}", q.id, q.peer, q.files ? " files" : "",
                                  q.clipboard ? " clipboard" : ""));
      }
    } else if (verb == "roles") {
      const HostStatus status = h.host->status();
      for (const auto& s : status.sessions) {
        const TestSession& t = h[s.peer];
        out.push_back(fmt::format("{} #{} {}{}{}{}", s.peer, s.id, s.level,
                                  t.access.in_control->load() ? " in_control" : "",
                                  t.access.files_allowed->load() ? " files" : "",
                                  t.access.clipboard_shared->load() ? " clipboard" : ""));
      }
    } else {
      ADD_FAILURE() << "unknown step " << action;
    }
    h.poll();
    for (auto& [name, session] : h.sessions) {
      for (auto& line : session.take())
        out.push_back(name + ": " + line);
    }
    for (auto& e : h.take_events())
      out.push_back("event: " + e);
    return out;
  }

  TestHost h;
};

void run_steps(const std::vector<Step>& steps) {
  Scenario s;
  for (std::size_t i = 0; i < steps.size(); ++i) {
    SCOPED_TRACE(fmt::format("step {}: {}", i + 1, steps[i].action));
    EXPECT_EQ(s.run(steps[i].action), steps[i].expect);
  }
}

std::vector<std::string> registered(const std::string& name) {
  return {"event: Connected " + name, "event: Changed"};
}

TEST(HostScenario, RegistryIdsLevelsAndEnds) {
  run_steps({
      {"add A control", registered("A")},
      {"add B view", registered("B")},
      {"level A control", {"event: Changed"}},
      {"roles", {"A #1 control", "B #2 view"}},
      {"end A", {"event: Disconnected A", "event: Changed"}},
      {"add C view", registered("C")},
      {"roles", {"B #2 view", "C #3 view"}},
      // Never registered: the clean-up still runs and Changed follows, but nobody disconnected.
      {"end 99", {"event: Changed"}},
      {"disconnect B", {"woken true"}},
      {"level B manage", {"event: Changed"}},
      {"roles", {"B #2 manage", "C #3 view"}},
  });
}

TEST(HostScenario, GivingControl) {
  run_steps({
      {"add A control 6", registered("A")},
      {"add B control", registered("B")},
      {"add C view", registered("C")},
      {"claim A", {"claimed true"}},
      {"claim B", {"claimed false"}},
      // A controller too old to be asked loses control at once.
      {"ask_control B",
       {"A: Access 0 B controls the computer now; you can ask for control again.",
        "B: Access 1 You control the computer now.", "event: Changed"}},
      {"roles", {"A #1 view", "B #2 control in_control", "C #3 view"}},
      // A view-level asker goes to the person here, even with a controller of protocol 18.
      {"ask_control C",
       {"C: Notice Asking the person at the computer to allow control…", "event: Question 1 C",
        "event: Changed"}},
      // Asked twice: one question, one notice.
      {"ask_control C", {}},
      {"pending", {"pending 1 C"}},
      {"answer 1 yes local",
       {"B: Access 0 C controls the computer now; you can ask for control again.",
        "C: Access 1 You control the computer now.", "event: Changed", "event: Changed"}},
      {"pending", {}},
      // The question is gone: its time-out finds nothing.
      {"advance 60", {}},
  });
}

TEST(HostScenario, NobodyControlsSoControlIsGivenAtOnce) {
  run_steps({
      {"add A manage", registered("A")},
      {"ask_control A", {"A: Access 2 You control the computer now.", "event: Changed"}},
      {"roles", {"A #1 manage in_control"}},
      // No question was made, so no time-out runs.
      {"advance 60", {}},
      // Asking while in control does nothing.
      {"ask_control A", {}},
  });
}

TEST(HostScenario, TheControllerIsAskedAndTimesOut) {
  run_steps({
      {"add A control", registered("A")},
      {"add B control", registered("B")},
      {"claim A", {"claimed true"}},
      {"ask_control B", {"A: ControlRequest 1 B", "B: Notice Asking A to hand over control…"}},
      {"pending", {}},
      {"advance 59", {}},
      {"advance 1", {"B: Access 0 Nobody answered: control was not given.", "event: Changed"}},
      // A late answer is ignored.
      {"answer 1 yes session A", {}},
      {"roles", {"A #1 view in_control", "B #2 view"}},
      {"ask_control B", {"A: ControlRequest 2 B", "B: Notice Asking A to hand over control…"}},
      {"answer 2 no session A", {"B: Access 0 The controller kept control.", "event: Changed"}},
      {"ask_control B", {"A: ControlRequest 3 B", "B: Notice Asking A to hand over control…"}},
      // Only the one asked answers: not the person here, not another session.
      {"answer 3 yes local", {}},
      {"answer 3 yes session B", {}},
      {"answer 3 yes session A",
       {"A: Access 0 B controls the computer now; you can ask for control again.",
        "B: Access 1 You control the computer now.", "event: Changed", "event: Changed"}},
  });
}

TEST(HostScenario, AControllerThatLosesControlHandsItsQuestionsToThePersonHere) {
  run_steps({
      {"add A control", registered("A")},
      {"add B control", registered("B")},
      {"add C control", registered("C")},
      {"claim A", {"claimed true"}},
      {"ask_control B", {"A: ControlRequest 1 B", "B: Notice Asking A to hand over control…"}},
      {"advance 20", {}},
      // The person here gives control to C: A no longer controls, so A's question goes to the
      // person here with its id.
      {"hand C",
       {"A: Access 0 C controls the computer now; you can ask for control again.",
        "C: Access 1 The person at the computer gave you control.", "event: Question 1 B",
        "event: Changed"}},
      {"pending", {"pending 1 B"}},
      // A, demoted, can no longer allow it.
      {"answer 1 yes session A", {}},
      {"roles", {"A #1 view", "B #2 view", "C #3 control in_control"}},
      // It still times out 60 seconds after it was asked.
      {"advance 39", {}},
      {"advance 1", {"B: Access 0 Nobody answered: control was not given.", "event: Changed"}},
  });
}

TEST(HostScenario, TakingBackAndFilesOnlyHandQuestionsOverToo) {
  run_steps({
      {"add A control", registered("A")},
      {"add B control", registered("B")},
      {"claim A", {"claimed true"}},
      {"ask_control B", {"A: ControlRequest 1 B", "B: Notice Asking A to hand over control…"}},
      {"take_back A",
       {"A: Access 0 The person at the computer took back control. You can ask for it again.",
        "event: Question 1 B", "event: Changed"}},
      {"roles", {"A #1 view", "B #2 view"}},
      // Taken back: A must ask the person here, though nobody controls.
      {"ask_control A",
       {"A: Notice Asking the person at the computer to allow control…", "event: Question 2 A",
        "event: Changed"}},
      {"claim A", {"claimed false"}},
      {"answer 1 yes local",
       {"B: Access 1 You control the computer now.", "event: Changed", "event: Changed"}},
      {"ask_control A", {}},
      {"files_only B", {"event: Changed"}},
      {"roles", {"A #1 view", "B #2 files"}},
      // A files-only session is never handed control; taking back from a session that does not
      // control still marks it and tells it.
      {"hand B", {}},
      {"take_back B",
       {"B: Access 0 The person at the computer took back control. You can ask for it again.",
        "event: Changed"}},
      {"pending", {"pending 2 A"}},
  });
}

TEST(HostScenario, FilesOnlyControllerHandsItsQuestionsOver) {
  run_steps({
      {"add A control", registered("A")},
      {"add B control", registered("B")},
      {"claim A", {"claimed true"}},
      {"ask_control B", {"A: ControlRequest 1 B", "B: Notice Asking A to hand over control…"}},
      {"files_only A", {"event: Question 1 B", "event: Changed"}},
      {"roles", {"A #1 files", "B #2 view"}},
      {"pending", {"pending 1 B"}},
  });
}

TEST(HostScenario, TheControllerLeavesWhileAQuestionWaitsForIt) {
  run_steps({
      {"add A control", registered("A")},
      {"add B control", registered("B")},
      {"claim A", {"claimed true"}},
      {"ask_control B", {"A: ControlRequest 1 B", "B: Notice Asking A to hand over control…"}},
      {"advance 30", {}},
      {"end A", {"event: Question 1 B", "event: Disconnected A", "event: Changed"}},
      {"pending", {"pending 1 B"}},
      {"advance 29", {}},
      {"advance 1", {"B: Access 0 Nobody answered: control was not given.", "event: Changed"}},
      {"claim B", {"claimed true"}},
  });
}

TEST(HostScenario, AnAskerThatLeavesTakesItsQuestionsAlong) {
  run_steps({
      {"add A control", registered("A")},
      {"add B view", registered("B")},
      {"ask_files B",
       {"B: Notice Asking the person at the computer to allow file access…", "event: Question 1 B",
        "event: Changed"}},
      {"ask_clipboard B",
       {"B: Notice Asking the person at the computer to share its clipboard…",
        "event: Question 2 B", "event: Changed"}},
      {"end B", {"event: Disconnected B", "event: Changed"}},
      {"pending", {}},
      {"advance 60", {}},
  });
}

TEST(HostScenario, QuestionIdsWrapPastZero) {
  run_steps({
      {"add A view", registered("A")},
      {"counter 4294967294", {}},
      {"ask_control A",
       {"A: Notice Asking the person at the computer to allow control…",
        "event: Question 4294967295 A", "event: Changed"}},
      {"ask_files A",
       {"A: Notice Asking the person at the computer to allow file access…", "event: Question 1 A",
        "event: Changed"}},
      {"pending", {"pending 4294967295 A", "pending 1 A files"}},
  });
}

TEST(HostScenario, FileAccessAnswers) {
  run_steps({
      {"add A view", registered("A")},
      {"ask_files A",
       {"A: Notice Asking the person at the computer to allow file access…", "event: Question 1 A",
        "event: Changed"}},
      {"ask_files A", {}},
      {"answer 1 no local",
       {"A: Notice The person at the computer did not allow file access.", "event: Changed"}},
      {"ask_files A",
       {"A: Notice Asking the person at the computer to allow file access…", "event: Question 2 A",
        "event: Changed"}},
      {"advance 60", {"A: Notice Nobody answered: file access was not allowed.", "event: Changed"}},
      {"ask_files A",
       {"A: Notice Asking the person at the computer to allow file access…", "event: Question 3 A",
        "event: Changed"}},
      {"answer 3 yes local", {"A: Notice File access allowed.", "event: Changed"}},
      {"roles", {"A #1 view files"}},
      // Allowed already: no new question.
      {"ask_files A", {}},
  });
}

TEST(HostScenario, ClipboardQuestionsAndSharing) {
  run_steps({
      {"add A view 15", registered("A")},
      {"add B view 16", registered("B")},
      {"ask_clipboard A",
       {"A: Notice Asking the person at the computer to share its clipboard…",
        "event: Question 1 A", "event: Changed"}},
      {"answer 1 no local",
       {"A: Notice The person at the computer did not share its clipboard.", "event: Changed"}},
      {"ask_clipboard B",
       {"B: Notice Asking the person at the computer to share its clipboard…",
        "event: Question 2 B", "event: Changed"}},
      // Protocol 16 learns the state first, then reads the notice.
      {"answer 2 yes local",
       {"B: ClipboardInfo linux true false",
        "B: Notice The person at the computer shares its clipboard with you: get it from the "
        "clipboard menu.",
        "event: Changed", "event: Changed"}},
      {"ask_clipboard B", {}},
      {"share A on",
       {"A: Notice The person at the computer shares its clipboard with you: get it from the "
        "clipboard menu.",
        "event: Changed"}},
      {"share A off",
       {"A: Notice The person at the computer stopped sharing its clipboard with you.",
        "event: Changed"}},
      {"roles", {"A #1 view", "B #2 view clipboard"}},
      {"share 99 on", {"error They are no longer connected."}},
      {"ask_clipboard A",
       {"A: Notice Asking the person at the computer to share its clipboard…",
        "event: Question 3 A", "event: Changed"}},
      {"advance 60", {"A: Notice Nobody answered: the clipboard is not shared.", "event: Changed"}},
  });
}

TEST(HostScenario, TheOrganisationFixesTheClipboard) {
  run_steps({
      {"add A view", registered("A")},
      {"policy always", {}},
      {"ask_clipboard A", {"A: Notice This computer shares its clipboard with you already."}},
      {"policy never", {}},
      {"ask_clipboard A",
       {"A: Notice This computer's organization does not let it share its clipboard."}},
      {"share A on",
       {"error This computer's organization decides whether it shares its clipboard."}},
      {"pending", {}},
  });
}

TEST(HostScenario, DrawingIsRelayedWithItsAuthor) {
  run_steps({
      {"add A control 17", registered("A")},
      {"add B view 18", registered("B")},
      // Not echoed to its author, the author fixed, an area a rectangle below protocol 18.
      {"mark A 1 pen", {"B: Annotate Mark 1 A 0", "event: Board"}},
      {"mark - 2 area",
       {"A: Annotate Mark 2 forged 4", "B: Annotate Mark 2 forged 9", "event: Board"}},
      {"board", {"board seq=2 [1:A:0 2:forged:9]"}},
      // Replaced in place.
      {"mark A 1 text", {"B: Annotate Mark 1 A 7", "event: Board"}},
      {"board", {"board seq=3 [1:A:7 2:forged:9]"}},
      // A pointer touches nothing.
      {"pointer A", {}},
      {"board", {"board seq=3 [1:A:7 2:forged:9]"}},
      // The person here may erase ids that are not there: still counted and relayed.
      {"erase - 77", {"A: Annotate Erase 77", "B: Annotate Erase 77", "event: Board"}},
      {"board", {"board seq=4 [1:A:7 2:forged:9]"}},
  });
}

TEST(HostScenario, ASessionChangesOnlyItsOwnMarks) {
  run_steps({
      {"add A control", registered("A")},
      {"add B view", registered("B")},
      {"claim A", {"claimed true"}},
      {"mark A 1 pen", {"B: Annotate Mark 1 A 0", "event: Board"}},
      {"mark - 2 pen",
       {"A: Annotate Mark 2 forged 0", "B: Annotate Mark 2 forged 0", "event: Board"}},
      // B may neither replace nor erase marks of others, nor clear the board as a viewer.
      {"mark B 1 text", {}},
      {"mark B 2 text", {}},
      {"erase B 1,2", {}},
      {"clear B", {}},
      {"board", {"board seq=2 [1:A:0 2:forged:0]"}},
      // Of a mixed erase only its own ids go.
      {"mark B 3 pen", {"A: Annotate Mark 3 B 0", "event: Board"}},
      {"erase B 1,3", {"A: Annotate Erase 3", "event: Board"}},
      {"board", {"board seq=4 [1:A:0 2:forged:0]"}},
      // An erased mark is nobody's any more: its id may be drawn anew, by B too.
      {"erase A 1", {"B: Annotate Erase 1", "event: Board"}},
      {"mark B 1 pen", {"A: Annotate Mark 1 B 0", "event: Board"}},
      {"mark A 1 text", {}},
      // The controller clears.
      {"clear A", {"B: Annotate Clear", "event: Board"}},
      {"board", {"board seq=7 []"}},
      {"clear -", {"A: Annotate Clear", "B: Annotate Clear", "event: Board"}},
  });
}

TEST(HostScenario, AnEndingSessionTakesItsMarksAlong) {
  run_steps({
      {"add A control", registered("A")},
      {"add B view", registered("B")},
      {"mark A 1 pen", {"B: Annotate Mark 1 A 0", "event: Board"}},
      {"mark A 2 pen", {"B: Annotate Mark 2 A 0", "event: Board"}},
      {"mark A 3 pen", {"B: Annotate Mark 3 A 0", "event: Board"}},
      {"erase A 3", {"B: Annotate Erase 3", "event: Board"}},
      {"mark - 4 pen",
       {"A: Annotate Mark 4 forged 0", "B: Annotate Mark 4 forged 0", "event: Board"}},
      // Only its marks still standing are named: not the erased 3.
      {"end A",
       {"B: Annotate Erase 1,2", "event: Board", "event: Disconnected A", "event: Changed"}},
      {"board", {"board seq=6 [4:forged:0]"}},
      {"add C view", registered("C")},
      // Nothing drawn: nothing erased.
      {"end C", {"event: Disconnected C", "event: Changed"}},
      // The last one leaves: the board is emptied and counts from 0 again.
      {"end B", {"event: Board", "event: Disconnected B", "event: Changed"}},
      {"board", {"board seq=0 []"}},
      {"add D view", registered("D")},
      {"end D", {"event: Disconnected D", "event: Changed"}},
  });
}

TEST(HostScenario, TheBoardHasLimits) {
  Scenario s;
  s.run("add A control");
  s.run("claim A");
  for (std::uint64_t i = 1; i <= Board::kMaxMarks; ++i) {
    zk::proto::Mark mark;
    mark.id = i;
    s.h.host->annotate(std::nullopt, mark);
  }
  s.h.take_events();
  s.h["A"].take();
  EXPECT_EQ(s.run("mark A 9999 pen"), std::vector<std::string>{});
  EXPECT_EQ(s.run("mark - 9999 pen"), std::vector<std::string>{});
  // Replacing is no growth.
  EXPECT_EQ(s.run("mark - 5 text"),
            (std::vector<std::string>{"A: Annotate Mark 5 forged 7", "event: Board"}));
  zk::proto::Mark big;
  big.id = 5;
  big.points.assign(Board::kMaxPoints + 1, {0.5F, 0.5F});
  s.h.host->annotate(std::nullopt, big);
  big.points.resize(Board::kMaxPoints);
  big.text.assign(Board::kMaxTextBytes + 1, 'x');
  s.h.host->annotate(std::nullopt, big);
  big.text.clear();
  big.width = std::numeric_limits<float>::infinity();
  s.h.host->annotate(std::nullopt, big);
  EXPECT_EQ(s.h.take_events(), std::vector<std::string>{});
  EXPECT_EQ(s.h.host->board().seq, Board::kMaxMarks + 1);
  EXPECT_TRUE(s.h.host->board().marks[4].points.empty());
}

}  // namespace
}  // namespace zorvik::host::testing
