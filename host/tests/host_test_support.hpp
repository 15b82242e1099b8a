// A host record on a driven clock with recording neighbours, for the host core's tests: sessions
// registered the way the session engine registers them, their outgoing queues and the event
// channel read back as short texts.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>
#include <boost/asio/io_context.hpp>
#include <boost/asio/thread_pool.hpp>

#include "zorvik/host/host.hpp"

namespace zorvik::host::testing {

namespace asio = boost::asio;

// Everything the recording neighbours were asked, in order, as texts.
class Journal {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(lines_, {});
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

class RecordingBar final : public SessionBar {
 public:
  explicit RecordingBar(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  void ensure_session_bar() override { journal_->add("bar: ensure"); }
  bool is_alive() const override { return alive; }
  void touch() override { alive = true; }
  void forget() override { alive = false; }
  std::atomic<bool> alive{false};

 private:
  std::shared_ptr<Journal> journal_;
};

// Writes pictures into `folder`; `fail` makes every operation fail.
class RecordingChatStore final : public ChatStore {
 public:
  RecordingChatStore(std::shared_ptr<Journal> journal, std::filesystem::path folder,
                     std::shared_ptr<std::atomic<bool>> fail, std::string peer)
      : journal_(std::move(journal)),
        folder_(std::move(folder)),
        fail_(std::move(fail)),
        peer_(std::move(peer)) {}
  zk::Status message(std::string_view author, std::string_view text) override {
    journal_->add(fmt::format("chat {}: message {}: {}", peer_, author, text));
    return result();
  }
  zk::Status note(std::string_view text) override {
    journal_->add(fmt::format("chat {}: note {}", peer_, text));
    return result();
  }
  zk::Result<std::filesystem::path> picture(std::string_view author, std::string_view name,
                                            std::span<const std::uint8_t> bytes) override {
    journal_->add(
        fmt::format("chat {}: picture {}: {} ({} bytes)", peer_, author, name, bytes.size()));
    if (*fail_) return zk::fail(zk::Error::from_text("disk full"));
    std::filesystem::create_directories(folder_);
    auto path = folder_ / fmt::format("{:03} {}", ++pictures_, name);
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return path;
  }

 private:
  zk::Status result() const {
    if (*fail_) return zk::fail(zk::Error::from_text("disk full"));
    return {};
  }
  std::shared_ptr<Journal> journal_;
  std::filesystem::path folder_;
  std::shared_ptr<std::atomic<bool>> fail_;
  std::string peer_;
  int pictures_ = 0;
};

class RecordingLog final : public SessionLog {
 public:
  RecordingLog(std::shared_ptr<Journal> journal, int number)
      : journal_(std::move(journal)), number_(number) {}
  void record(SessionLogKind kind, std::string_view who, std::string text) override {
    journal_->add(fmt::format("log {}: {} {}: {}", number_, static_cast<int>(kind), who, text));
  }
  void add_picture(std::string_view who, std::string_view name,
                   std::span<const std::uint8_t> bytes) override {
    journal_->add(
        fmt::format("log {}: picture {}: {} ({} bytes)", number_, who, name, bytes.size()));
  }
  int number() const { return number_; }

 private:
  std::shared_ptr<Journal> journal_;
  int number_;
};

class RecordingLogs final : public SessionLogs {
 public:
  explicit RecordingLogs(std::shared_ptr<Journal> journal) : journal_(std::move(journal)) {}
  std::unique_ptr<SessionLog> open() override {
    return std::make_unique<RecordingLog>(journal_, ++opened_);
  }
  void close_and_send(std::unique_ptr<SessionLog> log, SessionLogClosing c,
                      asio::any_io_executor) override {
    journal_->add(fmt::format("log {}: sent {} {} {} {} {} to {}",
                              static_cast<RecordingLog&>(*log).number(), c.device_name,
                              c.numeric_id.value_or("(none)"), c.peer, c.device_id,
                              c.identity_key.empty() ? "unsigned" : "signed", c.server_url));
  }

 private:
  std::shared_ptr<Journal> journal_;
  std::atomic<int> opened_{0};
};

inline settings::Config test_config() {
  settings::Config config;
  config.device_name = "test-pc";
  config.keys = settings::DeviceKeys::generate();
  config.password_salt = "oKGio6SlpqeoqaqrrK2urw==";  // bytes A0..AF
  config.allow_direct = false;
  config.lan_discovery = false;
  config.chat_history = false;
  return config;
}

inline settings::ServerLink enrolled_link(settings::DevicePolicy policy) {
  settings::ServerLink link;
  link.url = "https://zorvik.example.org";
  link.device_id = "dev-1";
  link.numeric_id = "123456789";
  link.enrolled = true;
  link.policy = policy;
  return link;
}

inline std::string message_text(const zk::proto::HostToController& message) {
  namespace tc = zk::proto::to_controller;
  if (auto* m = std::get_if<tc::Chat>(&message)) return "Chat " + m->text;
  if (auto* m = std::get_if<tc::Notice>(&message)) return "Notice " + m->text;
  if (auto* m = std::get_if<tc::ChatName>(&message)) return "ChatName " + m->name;
  if (auto* m = std::get_if<tc::Handover>(&message)) return fmt::format("Handover {}", m->delay_ms);
  if (auto* m = std::get_if<tc::Access>(&message)) {
    return fmt::format("Access {} {}", static_cast<int>(m->level), m->text.value_or("-"));
  }
  if (auto* m = std::get_if<tc::ControlRequest>(&message)) {
    return fmt::format("ControlRequest {} {}", m->id, m->asker);
  }
  if (auto* m = std::get_if<tc::ChatPicture>(&message)) {
    return fmt::format("ChatPicture {} {}", m->name, m->data.size());
  }
  if (auto* m = std::get_if<tc::ClipboardInfo>(&message)) {
    return fmt::format("ClipboardInfo {} {} {}", m->platform, m->shared, m->present);
  }
  if (auto* m = std::get_if<tc::Annotate>(&message)) {
    if (auto* mark = std::get_if<zk::proto::Mark>(&m->annotate)) {
      return fmt::format("Annotate Mark {} {} {}", mark->id, mark->author,
                         static_cast<int>(mark->tool));
    }
    if (auto* erase = std::get_if<zk::proto::Erase>(&m->annotate)) {
      return fmt::format("Annotate Erase {}", fmt::join(erase->ids, ","));
    }
    if (std::holds_alternative<zk::proto::Clear>(m->annotate)) return "Annotate Clear";
    return "Annotate Pointer";
  }
  return fmt::format("message {}", message.index());
}

inline std::string event_text(const HostEvent& event) {
  if (std::holds_alternative<events::Changed>(event)) return "Changed";
  if (std::holds_alternative<events::Board>(event)) return "Board";
  if (auto* e = std::get_if<events::Chat>(&event)) {
    return fmt::format("Chat {} {}: {}", e->session, e->peer, e->text);
  }
  if (auto* e = std::get_if<events::Note>(&event))
    return fmt::format("Note {} {}", e->session, e->text);
  if (auto* e = std::get_if<events::Connected>(&event)) return "Connected " + e->peer;
  if (auto* e = std::get_if<events::Disconnected>(&event)) return "Disconnected " + e->peer;
  const auto& q = std::get<events::Question>(event);
  return fmt::format("Question {} {}", q.id, q.asker);
}

struct TestSession {
  std::uint64_t id = 0;
  std::string name;
  SessionAccess access;
  std::shared_ptr<zk::base::Notifier> disconnect;
  std::unique_ptr<MessageReceiver> queue;

  std::vector<std::string> take() {
    std::vector<std::string> out;
    while (auto m = queue->try_pop())
      out.push_back(message_text(*m));
    return out;
  }
};

// A session registered with `host` the way the session engine registers it.
inline TestSession register_test_session(Host& host, std::string name, zk::proto::AccessLevel level,
                                         std::uint16_t protocol = 18) {
  auto [sender, receiver] = zk::base::make_queue<zk::proto::HostToController>();
  TestSession s;
  s.name = name;
  s.access.access_level = level;
  s.access.protocol = protocol;
  SessionSummary summary;
  summary.peer = std::move(name);
  summary.level = "view";
  summary.via = "direct from 10.0.0.9";
  auto registered = host.register_session(summary, s.access, sender);
  s.id = registered.id;
  s.disconnect = registered.disconnect;
  s.queue = std::make_unique<MessageReceiver>(std::move(receiver));
  return s;
}

// The host's tasks run only when the test polls, on the test's thread.
class TestHost {
 public:
  explicit TestHost(settings::Config config = test_config())
      : journal(std::make_shared<Journal>()),
        clock(std::make_shared<ManualClock>()),
        bar(std::make_shared<RecordingBar>(journal)),
        logs(std::make_shared<RecordingLogs>(journal)),
        fail_chat(std::make_shared<std::atomic<bool>>(false)),
        pictures(std::filesystem::temp_directory_path() /
                 fmt::format("zorvik-host-test-{}-{}", ::getpid(), ++instances())) {
    Host::Parts parts;
    parts.executor = io.get_executor();
    parts.data_folder = pictures / "data";
    parts.config = std::move(config);
    parts.bar = bar;
    parts.seams = default_host_seams();
    parts.seams.clock = clock;
    parts.seams.session_logs = logs;
    parts.seams.os_description = [] { return std::string("Linux (test)"); };
    parts.seams.chat_store = [journal = journal, folder = pictures, fail = fail_chat](
                                 const std::optional<std::filesystem::path>& where,
                                 std::string_view peer) -> std::unique_ptr<ChatStore> {
      journal->add(
          fmt::format("chat {}: store in {}", peer, where ? where->filename().string() : "(none)"));
      return std::make_unique<RecordingChatStore>(journal, folder, fail, std::string(peer));
    };
    auto [h, e] = Host::create(std::move(parts));
    host = std::move(h);
    events = std::make_unique<EventReceiver>(std::move(e));
  }
  ~TestHost() {
    // Pending time-outs hold the host: drop them with the context.
    host.reset();
    std::error_code ignored;
    std::filesystem::remove_all(pictures, ignored);
  }

  TestSession& add(std::string name, zk::proto::AccessLevel level, std::uint16_t protocol = 18) {
    TestSession& s = sessions[name];
    s = register_test_session(*host, std::move(name), level, protocol);
    return s;
  }
  TestSession& operator[](const std::string& name) { return sessions.at(name); }

  // Runs every task that is ready, then answers what reached the windows.
  std::vector<std::string> take_events() {
    poll();
    std::vector<std::string> out;
    while (auto e = events->try_pop())
      out.push_back(event_text(*e));
    return out;
  }
  void poll() {
    io.restart();
    io.poll();
  }
  void advance(Duration d) {
    clock->advance(d);
    poll();
  }

  asio::io_context io;
  std::shared_ptr<Journal> journal;
  std::shared_ptr<ManualClock> clock;
  std::shared_ptr<RecordingBar> bar;
  std::shared_ptr<RecordingLogs> logs;
  std::shared_ptr<std::atomic<bool>> fail_chat;
  std::filesystem::path pictures;
  std::shared_ptr<Host> host;
  std::unique_ptr<EventReceiver> events;
  std::map<std::string, TestSession> sessions;

 private:
  static int& instances() {
    static int n = 0;
    return n;
  }
};

}  // namespace zorvik::host::testing
