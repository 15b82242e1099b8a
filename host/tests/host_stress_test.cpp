// Eight threads use one host state at once for two seconds: registering and ending sessions,
// asking and answering, drawing, chatting and reading the status, while time-outs fire. Under
// the sanitizers and with the lock-order check on, nothing may be reported.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include <boost/asio/executor_work_guard.hpp>

#include "host_test_support.hpp"

namespace zorvik::host::testing {
namespace {

using namespace std::chrono_literals;
using zk::proto::AccessLevel;

TEST(HostStress, EightThreadsForTwoSeconds) {
  TestHost h;
  auto guard = asio::make_work_guard(h.io);
  std::vector<std::thread> runtime;
  for (int i = 0; i < 2; ++i)
    runtime.emplace_back([&] { h.io.run(); });

  std::mutex ids_mutex;
  std::vector<std::uint64_t> ids;
  auto any_id = [&](std::mt19937& rng) -> std::uint64_t {
    std::lock_guard lock(ids_mutex);
    if (ids.empty()) return 0;
    return ids[std::uniform_int_distribution<std::size_t>(0, ids.size() - 1)(rng)];
  };
  std::atomic<std::uint64_t> operations{0};
  // Two seconds, and on a loaded machine as long as the first thousand operations take.
  const auto until = std::chrono::steady_clock::now() + 2s;
  const auto give_up = std::chrono::steady_clock::now() + 60s;
  auto go_on = [&] {
    const auto now = std::chrono::steady_clock::now();
    return now < give_up && (now < until || operations.load() <= 1000U);
  };

  auto work = [&](unsigned seed) {
    std::mt19937 rng(seed);
    std::vector<std::pair<std::uint64_t, MessageReceiver>> mine;
    std::uniform_int_distribution<int> pick(0, 19);
    while (go_on()) {
      const std::uint64_t other = any_id(rng);
      const std::uint32_t question = std::uniform_int_distribution<std::uint32_t>(1, 40)(rng);
      switch (pick(rng)) {
        case 0:
        case 1: {
          auto [sender, receiver] = zk::base::make_queue<zk::proto::HostToController>();
          SessionAccess access;
          access.access_level = static_cast<AccessLevel>(rng() % 3);
          access.protocol = static_cast<std::uint16_t>(5 + rng() % 14);
          access.clipboard_shared->store(h.host->share_clipboard_default());
          const auto reg =
              h.host->register_session(SessionSummary{0, fmt::format("peer {}", seed), "view",
                                                      "direct from 10.0.0.1", false},
                                       access, sender);
          if (h.host->claim_control_if_free(reg.id)) {
            h.host->set_session_level(reg.id, access.access_level);
          }
          mine.emplace_back(reg.id, std::move(receiver));
          std::lock_guard lock(ids_mutex);
          ids.push_back(reg.id);
          break;
        }
        case 2:
          if (!mine.empty()) {
            const std::uint64_t id = mine.back().first;
            {
              std::lock_guard lock(ids_mutex);
              std::erase(ids, id);
            }
            h.host->end_session(id);
            mine.pop_back();
          }
          break;
        case 3:
          h.host->ask_control(other);
          break;
        case 4:
          h.host->ask_clipboard(other);
          break;
        case 5:
          h.host->ask_file_access(other);
          break;
        case 6:
          h.host->answer_question(question, rng() % 2, AnsweredBy::local());
          break;
        case 7:
          h.host->answer_question(question, rng() % 2, AnsweredBy::controller(other));
          break;
        case 8:
          h.host->hand_control(other);
          break;
        case 9:
          if (rng() % 2) {
            h.host->take_back_control(other);
          } else {
            h.host->files_only(other);
          }
          break;
        case 10: {
          zk::proto::Mark mark;
          mark.id = rng() % 50;
          mark.points = {{0.1F, 0.2F}};
          std::optional<AnnotateSource> source;
          if (other != 0 && rng() % 2) source = AnnotateSource{other, "someone"};
          h.host->annotate(source, mark);
          if (rng() % 4 == 0) h.host->annotate(source, zk::proto::Erase{{mark.id, 7}});
          if (rng() % 16 == 0) h.host->annotate(source, zk::proto::Clear{});
          break;
        }
        case 11:
          h.host->send_chat(other, "hello");
          break;
        case 12:
          h.host->post_event(events::Chat{"someone", "hi", other});
          break;
        case 13: {
          const std::vector<std::uint8_t> picture = {0xFF, 0xD8, 1, 2};
          h.host->chat_picture_from_viewer(other, "someone", "p.jpg", picture);
          (void)h.host->send_picture(other, "q.jpg", picture);
          (void)h.host->chat_picture(rng() % 60);
          break;
        }
        case 14:
          h.host->record_note(other, "someone", "a note");
          break;
        case 15: {
          const HostStatus status = h.host->status();
          (void)h.host->pending_questions();
          (void)h.host->board();
          (void)HostStatus::serialize(status);
          break;
        }
        case 16:
          (void)h.host->set_clipboard_shared(other, rng() % 2);
          break;
        case 17:
          h.host->disconnect(other);
          (void)h.host->host_config(std::nullopt, true);
          break;
        case 18:
          if (seed == 0) h.clock->advance(10s);
          break;
        case 19:
          for (auto& [id, queue] : mine) {
            while (queue.try_pop()) {
            }
          }
          while (h.events->try_pop()) {
          }
          break;
      }
      ++operations;
    }
    for (auto& [id, queue] : mine) {
      {
        std::lock_guard lock(ids_mutex);
        std::erase(ids, id);
      }
      h.host->end_session(id);
    }
  };

  std::vector<std::thread> threads;
  for (unsigned t = 0; t < 8; ++t)
    threads.emplace_back(work, t);
  for (auto& t : threads)
    t.join();
  guard.reset();
  h.io.stop();
  for (auto& t : runtime)
    t.join();

  EXPECT_GT(operations.load(), 1000U);
  const HostStatus status = h.host->status();
  EXPECT_TRUE(status.sessions.empty());
  // Everyone left: every question went with its asker.
  EXPECT_TRUE(h.host->pending_questions().empty());
}

}  // namespace
}  // namespace zorvik::host::testing
