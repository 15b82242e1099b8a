// "zorvik-clipboard" against an in-memory clipboard and the session's queues: what each request
// sends, shows and writes, by mode, control, protocol and sharing.
#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "session_fixture.hpp"
#include "zk/client/clipboard_thread.hpp"
#include "zk/proto/clipboard.hpp"
#include "zk/testsupport/log_capture.hpp"

namespace zk::client {
namespace {

using namespace testing;
using proto::ClipboardContent;
using proto::ControllerToHost;
namespace th = proto::to_host;
namespace req = clipboard_requests;
using testsupport::LogCapture;

// The clipboard's state, shared between the test and the thread that owns the clipboard.
struct Board {
  std::mutex mutex;
  std::optional<ClipboardContent> content;
  std::uint32_t sequence = 1;
  std::string platform = "linux";
  bool write_fails = false;
  bool clear_fails = false;
  std::vector<ClipboardContent> written;
  std::vector<std::string> texts_set;
  int clears = 0;
  int change_looks = 0;

  void copy_from_elsewhere(ClipboardContent c) {
    std::lock_guard lock(mutex);
    content = std::move(c);
    ++sequence;
  }
};

class MemoryLocalClipboard final : public LocalClipboard {
 public:
  explicit MemoryLocalClipboard(std::shared_ptr<Board> board) : board_(std::move(board)) {}
  void set_text(const std::string& text) override {
    std::lock_guard lock(board_->mutex);
    board_->texts_set.push_back(text);
    board_->content = ClipboardContent{text, std::nullopt, std::nullopt};
    last_text_ = text;
  }
  std::optional<std::string> take_new_text() override {
    std::lock_guard lock(board_->mutex);
    if (!board_->content || !board_->content->text || board_->content->text == last_text_)
      return std::nullopt;
    last_text_ = board_->content->text;
    return last_text_;
  }
  std::optional<ClipboardContent> read() override {
    std::lock_guard lock(board_->mutex);
    seen_ = board_->sequence;
    return board_->content;
  }
  bool write(const ClipboardContent& content) override {
    std::lock_guard lock(board_->mutex);
    if (board_->write_fails) return false;
    board_->written.push_back(content);
    board_->content = content;
    seen_ = ++board_->sequence;
    return true;
  }
  bool clear() override {
    std::lock_guard lock(board_->mutex);
    ++board_->clears;
    if (board_->clear_fails) return false;
    board_->content.reset();
    return true;
  }
  bool changed() override {
    std::lock_guard lock(board_->mutex);
    ++board_->change_looks;
    const bool moved = seen_ != board_->sequence;
    seen_ = board_->sequence;
    return moved;
  }
  std::string platform() override {
    std::lock_guard lock(board_->mutex);
    return board_->platform;
  }

 private:
  std::shared_ptr<Board> board_;
  std::optional<std::uint32_t> seen_;
  std::optional<std::string> last_text_;
};

struct Config {
  std::uint8_t mode = kClipboardBothWays;
  std::uint16_t protocol = proto::kProtocolVersion;
  bool may_control = true;
  bool shares = true;
  std::optional<std::string> host_platform = "linux";
  std::optional<ClipboardContent> content = ClipboardContent{"hello", std::nullopt, std::nullopt};
};

// The thread with its queues. Either run() through a list of requests on the test's thread, or
// start() it and send requests one by one.
struct Harness {
  explicit Harness(const Config& setup) {
    board->content = setup.content;
    auto [requests_tx, requests_rx] = base::make_queue<ClipboardRequest>();
    auto [out_tx, out_rx] = base::make_queue<ControllerToHost>();
    // Unbounded here: the thread may run through every piece without a writer.
    auto [bulk_tx, bulk_rx] = base::make_queue<ControllerToHost>();
    auto [answers_tx, answers_rx] = base::make_queue<PasteAnswer>();
    requests = std::move(requests_tx);
    outgoing = std::move(out_rx);
    bulk = std::move(bulk_rx);
    answers = std::move(answers_rx);
    {
      auto state = shared->clipboard_state.lock();
      state->may_control = setup.may_control;
      state->host_shares = setup.shares;
      state->host_platform = setup.host_platform;
    }
    inputs.emplace(
        ClipboardThreadInputs{std::move(requests_rx), std::make_unique<MemoryLocalClipboard>(board),
                              std::move(out_tx), std::move(bulk_tx), shared, std::move(answers_tx),
                              setup.protocol, setup.mode, clock, std::chrono::hours(1)});
  }
  ~Harness() {
    requests.reset();
    if (thread.joinable()) thread.join();
  }

  void run(std::vector<ClipboardRequest> list) {
    for (auto& r : list)
      requests.push(std::move(r));
    requests.reset();
    client_clipboard_loop(std::move(*inputs));
  }
  void start(Clock::duration poll = std::chrono::hours(1)) {
    inputs->poll = poll;
    thread =
        std::thread([in = std::move(*inputs)]() mutable { client_clipboard_loop(std::move(in)); });
  }
  void send(ClipboardRequest r) { requests.push(std::move(r)); }
  // Returns once the thread has handled everything sent before: a clipboard nobody asked for is
  // refused with a debug line naming its id.
  void settle(LogCapture& log) {
    const std::uint32_t id = 4'000'000'000u + static_cast<std::uint32_t>(++barriers);
    send(req::Arrived{ClipboardContent{"barrier", std::nullopt, std::nullopt}, id});
    const std::string line = "(id " + std::to_string(id) + ")";
    ASSERT_TRUE(eventually([&] { return !log.matching(line).empty(); }));
  }

  std::vector<std::string> notices() {
    for (auto& e : shared->take_events())
      if (auto* n = std::get_if<events::Notice>(&e)) notices_seen.push_back(n->text);
    return notices_seen;
  }
  static std::vector<ControllerToHost> drain(base::Receiver<ControllerToHost>& q) {
    std::vector<ControllerToHost> out;
    while (auto m = q.try_pop())
      out.push_back(std::move(*m));
    return out;
  }
  std::vector<PasteAnswer> paste_answers() {
    std::vector<PasteAnswer> out;
    while (auto a = answers.try_pop())
      out.push_back(*a);
    return out;
  }
  std::optional<ClipboardProgress> progress() { return shared->clipboard_state.lock()->progress; }

  std::shared_ptr<Board> board = std::make_shared<Board>();
  std::shared_ptr<SessionShared> shared = std::make_shared<SessionShared>();
  std::shared_ptr<ManualClock> clock = std::make_shared<ManualClock>();
  base::Sender<ClipboardRequest> requests;
  base::Receiver<ControllerToHost> outgoing;
  base::Receiver<ControllerToHost> bulk;
  base::Receiver<PasteAnswer> answers;
  std::optional<ClipboardThreadInputs> inputs;
  std::thread thread;
  std::vector<std::string> notices_seen;
  int barriers = 0;
};

template <class M>
std::vector<M> of_kind(const std::vector<ControllerToHost>& messages) {
  std::vector<M> out;
  for (const auto& m : messages)
    if (auto* x = std::get_if<M>(&m)) out.push_back(*x);
  return out;
}

// The content the chunks on `bulk` carry, joined and decoded.
std::optional<ClipboardContent> reassemble(const std::vector<th::ClipboardChunk>& chunks) {
  std::vector<std::uint8_t> joined;
  for (const auto& c : chunks)
    joined.insert(joined.end(), c.data.begin(), c.data.end());
  auto decoded = proto::decode<ClipboardContent>(joined);
  if (!decoded) return std::nullopt;
  return *decoded;
}

const ClipboardContent kPictureOnly{std::nullopt, std::nullopt,
                                    std::vector<std::uint8_t>{0x89, 'P', 'N', 'G'}};
const ClipboardContent kRich{"bold", "<b>bold</b>", std::nullopt};

TEST(ClipboardThread, EachMenuActionSaysWhatHappened) {
  struct Case {
    const char* name;
    Config setup;
    std::uint8_t action;
    std::vector<std::string> notices;
    // Tags of what goes to the host, after the setup message.
    std::vector<std::size_t> outgoing;
    std::vector<std::size_t> bulk;
  };
  constexpr std::size_t kText = 4, kChunk = 32, kGet = 33, kClear = 34, kAsk = 35;
  auto with = [](auto change) {
    Config s;
    change(s);
    return s;
  };
  const Case cases[] = {
      {"send while only receiving",
       with([](Config& s) { s.mode = kClipboardFromRemote; }),
       0,
       {"Sending your clipboard is off in Settings (Clipboard)."},
       {},
       {}},
      {"send while viewing",
       with([](Config& s) { s.may_control = false; }),
       0,
       {"Your clipboard can go to theirs while you control the computer."},
       {},
       {}},
      {"send an empty clipboard",
       with([](Config& s) { s.content.reset(); }),
       0,
       {"Your clipboard is empty."},
       {},
       {}},
      {"send to a newer host", Config{}, 0, {}, {}, {kChunk}},
      {"send to protocol 15",
       with([](Config& s) { s.protocol = 15; }),
       0,
       {"Your clipboard's text is on theirs now."},
       {kText},
       {}},
      {"send only a picture to protocol 15",
       with([](Config& s) {
         s.protocol = 15;
         s.content = kPictureOnly;
       }),
       0,
       {},
       {},
       {}},
      {"send only a picture to another platform",
       with([](Config& s) {
         s.content = kPictureOnly;
         s.host_platform = "windows";
       }),
       0,
       {},
       {},
       {}},
      {"get while only sending, from a host too old",
       with([](Config& s) {
         s.mode = kClipboardToRemote;
         s.protocol = 15;
       }),
       1,
       {"Getting their clipboard is off in Settings (Clipboard)."},
       {},
       {}},
      {"get from protocol 15",
       with([](Config& s) { s.protocol = 15; }),
       1,
       {"Their Zorvik is too old to send its clipboard on demand: it needs 0.41 or later."},
       {},
       {}},
      {"get from a host that does not share",
       with([](Config& s) { s.shares = false; }),
       1,
       {"They do not share their clipboard: ask for it in the clipboard menu."},
       {},
       {}},
      {"get", Config{}, 1, {}, {}, {kGet}},
      {"get while viewing", with([](Config& s) { s.may_control = false; }), 1, {}, {}, {kGet}},
      {"empty both", Config{}, 2, {"Both clipboards are empty now."}, {}, {kClear}},
      {"empty both while viewing",
       with([](Config& s) { s.may_control = false; }),
       2,
       {"Your clipboard is empty now (theirs can be emptied while you control the computer)."},
       {},
       {}},
      {"empty both with protocol 15",
       with([](Config& s) { s.protocol = 15; }),
       2,
       {"Your clipboard is empty now (theirs can be emptied while you control the computer)."},
       {},
       {}},
      {"empty both while only receiving",
       with([](Config& s) { s.mode = kClipboardFromRemote; }),
       2,
       {"Both clipboards are empty now."},
       {},
       {kClear}},
      {"ask to use theirs", Config{}, 3, {}, {kAsk}, {}},
      {"ask to use theirs at protocol 15", with([](Config& s) { s.protocol = 15; }), 3, {}, {}, {}},
      {"an action this version does not know", Config{}, 9, {}, {}, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(c.setup);
    h.run({req::Action{c.action}});
    EXPECT_EQ(h.notices(), c.notices);
    auto out = Harness::drain(h.outgoing);
    if (c.setup.protocol >= 16) {
      ASSERT_FALSE(out.empty());
      EXPECT_EQ(std::get<th::ClipboardSetup>(out.front()),
                (th::ClipboardSetup{"linux", c.setup.mode == kClipboardBothWays}));
      out.erase(out.begin());
    }
    std::vector<std::size_t> tags;
    for (auto& m : out)
      tags.push_back(m.index());
    EXPECT_EQ(tags, c.outgoing);
    tags.clear();
    for (auto& m : Harness::drain(h.bulk))
      tags.push_back(m.index());
    EXPECT_EQ(tags, c.bulk);
    if (c.action == 2) {
      EXPECT_EQ(h.board->clears, 1) << "this clipboard is emptied in every case";
    }
  }
}

TEST(ClipboardThread, AClipboardThatCannotBeEmptiedSaysSo) {
  Harness h(Config{});
  h.board->clear_fails = true;
  h.run({req::Action{2}});
  EXPECT_EQ(h.notices(), std::vector<std::string>{"Your clipboard could not be emptied."});
  // The host's clipboard is still emptied.
  EXPECT_EQ(of_kind<th::ClearClipboard>(Harness::drain(h.bulk)).size(), 1u);
}

TEST(ClipboardThread, NoSetupMessageForOldHostsOrWithoutSharing) {
  for (std::uint16_t protocol : {15, 16}) {
    Config s;
    s.protocol = protocol;
    s.mode = kClipboardToRemote;
    Harness h(s);
    h.run({});
    const auto out = Harness::drain(h.outgoing);
    EXPECT_EQ(out.size(), protocol >= 16 ? 1u : 0u);
    auto state = h.shared->clipboard_state.lock();
    EXPECT_EQ(state->mode, kClipboardToRemote);
    EXPECT_EQ(state->host_on_demand, protocol >= 16);
  }
}

TEST(ClipboardThread, SendingShowsProgressAndTheHostsAnswer) {
  LogCapture log;
  Harness h(Config{});
  h.start();
  h.send(req::Action{0});
  h.settle(log);
  const auto chunks = of_kind<th::ClipboardChunk>(Harness::drain(h.bulk));
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].paste_key, std::nullopt);
  EXPECT_EQ(reassemble(chunks), (ClipboardContent{"hello", std::nullopt, std::nullopt}));
  auto progress = h.progress();
  ASSERT_TRUE(progress);
  EXPECT_EQ(progress->label, "Sending your clipboard");
  EXPECT_EQ(progress->done, chunks[0].data.size());
  EXPECT_EQ(progress->total, chunks[0].data.size());
  EXPECT_TRUE(h.notices().empty());
  EXPECT_EQ(log.matching("DEBUG zk_client::clip: clipboard: sent text (" +
                         std::to_string(chunks[0].data.size()) + " bytes)")
                .size(),
            1u);

  h.send(req::TransferResult{std::nullopt, chunks[0].id, true});
  h.settle(log);
  EXPECT_EQ(h.notices(), std::vector<std::string>{"Your clipboard is on theirs now."});
  EXPECT_FALSE(h.progress());

  // A refusal of a clipboard sent by "send mine" shows the host's text; an answer to anything
  // else shows only a failure's text.
  h.send(req::Action{0});
  h.settle(log);
  const auto second = of_kind<th::ClipboardChunk>(Harness::drain(h.bulk));
  ASSERT_EQ(second.size(), 1u);
  h.send(req::TransferResult{"Only whoever controls the computer can put their clipboard on it.",
                             second[0].id, false});
  h.send(req::TransferResult{std::nullopt, 77, true});
  h.send(req::TransferResult{"ignored", 78, true});
  h.send(req::TransferResult{"Their clipboard is empty.", 79, false});
  h.settle(log);
  EXPECT_EQ(h.notices(), (std::vector<std::string>{
                             "Your clipboard is on theirs now.",
                             "Only whoever controls the computer can put their clipboard on it.",
                             "Their clipboard is empty."}));
}

TEST(ClipboardThread, RichFormatsOnlyBetweenEqualKnownPlatforms) {
  struct Case {
    std::string local;
    std::optional<std::string> host;
    bool rich;
  };
  const Case cases[] = {{"linux", "linux", true},       {"linux", "windows", false},
                        {"android", "android", false},  {"other", "other", false},
                        {"linux", std::nullopt, false}, {"linux", "Linux", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.local + " / " + c.host.value_or("none"));
    Config s;
    s.content = kRich;
    s.host_platform.reset();
    Harness h(s);
    h.board->platform = c.local;
    h.run({req::HostClipboardInfo{c.host, true, true}, req::Action{0}});
    {
      auto state = h.shared->clipboard_state.lock();
      EXPECT_EQ(state->rich_formats, c.rich);
      EXPECT_EQ(state->host_platform, c.host);
      EXPECT_TRUE(state->host_has_clipboard);
    }
    auto sent = reassemble(of_kind<th::ClipboardChunk>(Harness::drain(h.bulk)));
    ASSERT_TRUE(sent);
    const ClipboardContent text_only{"bold", std::nullopt, std::nullopt};
    EXPECT_EQ(*sent, c.rich ? kRich : text_only);
  }
}

TEST(ClipboardThread, SizesDecideThePiecesAndTheLimit) {
  // A text whose encoding is `size` bytes long.
  auto text_of_encoded_size = [](std::size_t size) {
    std::string text(size, 'x');
    for (;;) {
      const std::size_t got =
          proto::encode_clipboard_content({text, std::nullopt, std::nullopt}).size();
      if (got == size) return text;
      text.resize(text.size() - (got - size));
    }
  };
  {
    SCOPED_TRACE("40 MiB");
    Config s;
    s.content = ClipboardContent{std::string(40u << 20, 'x'), std::nullopt, std::nullopt};
    Harness h(s);
    h.run({req::Action{0}});
    EXPECT_EQ(h.notices(), std::vector<std::string>{
                               "Your clipboard is too large to send (40 MB; at most 32 MB)."});
    EXPECT_TRUE(Harness::drain(h.bulk).empty());
    EXPECT_FALSE(h.progress());
  }
  {
    SCOPED_TRACE("one byte above 32 MiB");
    Config s;
    s.content = ClipboardContent{text_of_encoded_size(proto::kClipboardMax + 1), std::nullopt,
                                 std::nullopt};
    Harness h(s);
    h.run({req::Paste{5, 21}});
    EXPECT_EQ(h.notices(), std::vector<std::string>{
                               "Your clipboard is too large to send (32 MB; at most 32 MB)."});
    EXPECT_TRUE(Harness::drain(h.bulk).empty());
    ASSERT_EQ(h.paste_answers().size(), 1u) << "the paste goes on without it";
  }
  {
    SCOPED_TRACE("exactly 32 MiB");
    Config s;
    s.content =
        ClipboardContent{text_of_encoded_size(proto::kClipboardMax), std::nullopt, std::nullopt};
    Harness h(s);
    h.run({req::Action{0}});
    const auto chunks = of_kind<th::ClipboardChunk>(Harness::drain(h.bulk));
    ASSERT_EQ(chunks.size(), 128u);
    for (std::uint32_t i = 0; i < chunks.size(); ++i) {
      EXPECT_EQ(chunks[i].index, i);
      EXPECT_EQ(chunks[i].count, 128u);
      EXPECT_EQ(chunks[i].data.size(), proto::kClipboardChunk);
    }
    EXPECT_EQ(h.progress()->done, proto::kClipboardMax);
    EXPECT_TRUE(h.notices().empty());
  }
  {
    SCOPED_TRACE("262,145 bytes for a paste");
    Config s;
    s.content = ClipboardContent{text_of_encoded_size(262'145), std::nullopt, std::nullopt};
    Harness h(s);
    h.run({req::Paste{9, 21}});
    const auto chunks = of_kind<th::ClipboardChunk>(Harness::drain(h.bulk));
    ASSERT_EQ(chunks.size(), 2u);
    EXPECT_EQ(chunks[0].paste_key, std::nullopt);
    EXPECT_EQ(chunks[1].paste_key, proto::Key::V);
    EXPECT_EQ(chunks[1].data.size(), 1u);
    EXPECT_EQ(chunks[0].id, 9u);
    EXPECT_EQ(h.progress()->label, "Pasting your clipboard");
    EXPECT_TRUE(h.paste_answers().empty()) << "the host's answer releases the paste";
  }
}

TEST(ClipboardThread, APasteThatCannotGoIsReleasedAtOnce) {
  auto with = [](auto change) {
    Config s;
    change(s);
    return s;
  };
  const std::pair<const char*, Config> cases[] = {
      {"protocol 15", with([](Config& s) { s.protocol = 15; })},
      {"an empty clipboard", with([](Config& s) { s.content.reset(); })},
      {"viewing only", with([](Config& s) { s.may_control = false; })},
      {"only receiving", with([](Config& s) { s.mode = kClipboardFromRemote; })},
      {"a picture for another platform", with([](Config& s) {
         s.content = kPictureOnly;
         s.host_platform = "windows";
       })},
  };
  for (const auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    Harness h(setup);
    h.run({req::Paste{42, 21}});
    const auto answers = h.paste_answers();
    ASSERT_EQ(answers.size(), 1u);
    EXPECT_EQ(answers[0].id, 42u);
    EXPECT_EQ(answers[0].pasted, 0);
    EXPECT_TRUE(Harness::drain(h.bulk).empty());
    EXPECT_TRUE(h.notices().empty());
  }
}

TEST(ClipboardThread, OnlyClipboardsAskedForOrKeptInStepAreWritten) {
  LogCapture log;
  const ClipboardContent theirs{"theirs", std::nullopt, std::nullopt};
  {
    SCOPED_TRACE("a fetch");
    Harness h(Config{});
    h.start();
    h.send(req::Action{1});
    h.settle(log);
    const auto gets = of_kind<th::GetClipboard>(Harness::drain(h.bulk));
    ASSERT_EQ(gets.size(), 1u);
    EXPECT_NE(gets[0].id, 0u);
    EXPECT_EQ(h.progress()->label, "Getting their clipboard");
    h.send(req::Progress{1000, 262144});
    h.settle(log);
    EXPECT_EQ(h.progress()->done, 1000u);
    EXPECT_EQ(h.progress()->total, 262144u);
    h.send(req::Progress{300000, 262144});
    h.settle(log);
    EXPECT_EQ(h.progress()->total, 300000u) << "the larger of total and done";
    // An id nobody asked for, then the fetch, then the same id again.
    h.send(req::Arrived{theirs, gets[0].id + 1000});
    h.send(req::Arrived{kRich, gets[0].id});
    h.send(req::Arrived{theirs, gets[0].id});
    h.settle(log);
    EXPECT_EQ(h.board->written, std::vector<ClipboardContent>{kRich});
    EXPECT_EQ(h.notices(),
              std::vector<std::string>{"Their clipboard (formatted text) is on yours now."});
    EXPECT_FALSE(h.progress());
  }
  struct Case {
    std::uint8_t mode;
    bool written;
  };
  for (const Case c : {Case{kClipboardBothWays, true}, Case{kClipboardFromRemote, false},
                       Case{kClipboardToRemote, false}}) {
    SCOPED_TRACE("id 0 in mode " + std::to_string(c.mode));
    Config s;
    s.mode = c.mode;
    Harness h(s);
    h.shared->clipboard_state.lock()->progress =
        ClipboardProgress{"Getting their clipboard", 0, 0, h.clock->now()};
    h.run({req::Arrived{theirs, 0}, req::Arrived{theirs, 12345}});
    EXPECT_EQ(h.board->written.size(), c.written ? 1u : 0u);
    EXPECT_TRUE(h.notices().empty()) << "silently";
    EXPECT_EQ(h.progress().has_value(), !c.written);
  }
  {
    SCOPED_TRACE("a failed write");
    Harness h(Config{});
    h.board->write_fails = true;
    h.run({req::Arrived{theirs, 0}});
    EXPECT_EQ(h.notices(), std::vector<std::string>{"Their clipboard could not be put on yours."});
  }
  {
    SCOPED_TRACE("old hosts' text");
    for (std::uint8_t mode : {kClipboardToRemote, kClipboardFromRemote}) {
      Config s;
      s.mode = mode;
      s.protocol = 15;
      Harness h(s);
      h.run({req::HostText{"from an old host"}});
      EXPECT_EQ(h.board->texts_set.size(), mode == kClipboardFromRemote ? 1u : 0u);
      EXPECT_TRUE(h.notices().empty());
    }
  }
}

TEST(ClipboardThread, AFetchWithoutAnswerIsForgottenAfterAMinute) {
  LogCapture log;
  Harness h(Config{});
  h.start();
  h.send(req::Action{1});
  h.settle(log);
  ASSERT_TRUE(h.progress());
  h.clock->advance(kClipboardProgressLimit);
  h.settle(log);
  EXPECT_TRUE(h.progress()) << "more than 60 s";
  h.clock->advance(std::chrono::milliseconds(1));
  h.settle(log);
  EXPECT_FALSE(h.progress());
  EXPECT_TRUE(h.notices().empty());
}

TEST(ClipboardThread, KeepingInStepSendsEachChangeOnceAndSilently) {
  LogCapture log;
  Harness h(Config{});
  h.start(std::chrono::milliseconds(5));
  // The first look counts as a change: what is on the clipboard goes at once.
  ASSERT_TRUE(eventually([&] { return h.bulk.size() > 0; }));
  auto first = of_kind<th::ClipboardChunk>(Harness::drain(h.bulk));
  EXPECT_EQ(reassemble(first), (ClipboardContent{"hello", std::nullopt, std::nullopt}));
  h.board->copy_from_elsewhere(kRich);
  ASSERT_TRUE(eventually([&] { return h.bulk.size() > 0; }));
  // Several more looks.
  const int looks = [&] {
    std::lock_guard lock(h.board->mutex);
    return h.board->change_looks;
  }();
  ASSERT_TRUE(eventually([&] {
    std::lock_guard lock(h.board->mutex);
    return h.board->change_looks > looks + 3;
  }));
  h.settle(log);
  const auto second = of_kind<th::ClipboardChunk>(Harness::drain(h.bulk));
  EXPECT_EQ(reassemble(second), kRich);
  h.send(req::TransferResult{std::nullopt, second[0].id, true});
  h.settle(log);
  EXPECT_TRUE(h.notices().empty());
  EXPECT_EQ(log.matching("clipboard: kept in step, sending formatted text").size(), 1u);
}

TEST(ClipboardThread, KeepingInStepNeedsBothWaysSharingAndControl) {
  auto with = [](auto change) {
    Config s;
    change(s);
    return s;
  };
  const std::pair<const char*, Config> cases[] = {
      {"only sending", with([](Config& s) { s.mode = kClipboardToRemote; })},
      {"not shared", with([](Config& s) { s.shares = false; })},
      {"viewing", with([](Config& s) { s.may_control = false; })},
  };
  for (const auto& [name, setup] : cases) {
    SCOPED_TRACE(name);
    LogCapture log;
    Harness h(setup);
    h.start(std::chrono::milliseconds(2));
    // Polls happen while no request comes; the clipboard's counter is not even looked at.
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    h.settle(log);
    EXPECT_TRUE(Harness::drain(h.bulk).empty());
    std::lock_guard lock(h.board->mutex);
    EXPECT_EQ(h.board->change_looks, 0);
  }
}

TEST(ClipboardThread, OldHostsGetNewTextsWhileThisSideSendsAndControls) {
  LogCapture log;
  Config s;
  s.protocol = 15;
  Harness h(s);
  h.start(std::chrono::milliseconds(2));
  ASSERT_TRUE(eventually([&] { return h.outgoing.size() > 0; }));
  h.board->copy_from_elsewhere({"second", std::nullopt, std::nullopt});
  ASSERT_TRUE(eventually([&] { return h.outgoing.size() > 1; }));
  h.settle(log);
  const auto texts = of_kind<th::ClipboardText>(Harness::drain(h.outgoing));
  ASSERT_EQ(texts.size(), 2u);
  EXPECT_EQ(texts[0].text, "hello");
  EXPECT_EQ(texts[1].text, "second");
  EXPECT_TRUE(h.notices().empty());
}

TEST(ClipboardThread, EndsWhenTheSessionsQueueCloses) {
  Harness h(Config{});
  h.start(std::chrono::milliseconds(2));
  h.outgoing.close();
  h.thread.join();
  SUCCEED();
}

}  // namespace
}  // namespace zk::client
