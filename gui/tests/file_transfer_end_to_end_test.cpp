// File transfer between two computers as a person does it: a host shares Xvfb A with its
// direct listener on loopback and its sessions' folders in A's home; the session window and its
// file transfer window, a native window of its own, run on Xvfb B in this process with B's home
// as this computer's folder, so the test finds each widget in the windows' records of the frame;
// XTest (xdotool) points, clicks and types on B, and the program's own capture of B judges what is
// shown. Files are compared on disk on both sides.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "native_viewer.hpp"
#include "screen_regions.hpp"
#include "xvfb_sharing.hpp"
#include "zk/client/client_env.hpp"
#include "zk/net/digest.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/theme.hpp"
#include "zorvik/gui/tweaks.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
using widgets::WidgetRecord;
using xvfb_testing::SharingHost;
using zk::testsupport::eventually;
using Kind = ConnectionState::Kind;
namespace fs = std::filesystem;

constexpr std::uint64_t kBig = 256ULL << 20;
constexpr auto kLong = 150s;
constexpr const char* kGreeting =
    "Gr\xC3\xBC\xC3\x9F"
    "e \xE2\x98\x83.txt";
constexpr const char* kFile = "\xD1\x84\xD0\xB0\xD0\xB9\xD0\xBB";
const std::string kSend = "\xE2\x96\xB6";
const std::string kFetch = "\xE2\x97\x80";

void write(const fs::path& path, const std::string& body) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << body;
}

// A file of `size` bytes with holes: a few marked bytes, the rest never written.
void write_sparse(const fs::path& path, std::uint64_t size) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0);
  for (const std::uint64_t at : {std::uint64_t{0}, size / 2, size - 1})
    ASSERT_EQ(::pwrite(fd, "Z", 1, static_cast<off_t>(at)), 1);
  ::close(fd);
}

std::string sha256_of(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)),
                                  std::istreambuf_iterator<char>());
  std::string hex;
  for (const std::uint8_t b : zk::net::sha256(bytes))
    hex += fmt::format("{:02x}", b);
  return hex;
}

// Every folder ("name/") and file (its SHA-256) under `root`, by relative path.
std::map<std::string, std::string> tree(const fs::path& root) {
  std::map<std::string, std::string> out;
  std::error_code ec;
  for (auto it = fs::recursive_directory_iterator(root, ec);
       !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    const std::string rel = fs::relative(it->path(), root).string();
    if (it->is_directory())
      out[rel + "/"] = "folder";
    else
      out[rel] = sha256_of(it->path());
  }
  return out;
}

// The names directly in `folder`, hidden ones too.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> out;
  std::error_code ec;
  for (auto it = fs::directory_iterator(folder, ec); !ec && it != fs::directory_iterator();
       it.increment(ec))
    out.push_back(it->path().filename().string());
  std::sort(out.begin(), out.end());
  return out;
}

// `t` less its folders that hold no file: what a send makes of it on the other side.
std::map<std::string, std::string> without_empty_folders(std::map<std::string, std::string> t) {
  std::erase_if(t, [&](const auto& e) {
    if (!e.first.ends_with("/")) return false;
    return std::none_of(t.begin(), t.end(), [&](const auto& f) {
      return !f.first.ends_with("/") && f.first.starts_with(e.first);
    });
  });
  return t;
}

class FileTransferEndToEnd : public ::testing::Test {
 protected:
  void SetUp() override {
    for (auto [server, screen] : {std::pair{&a_, "1280x720x24"}, std::pair{&b_, "1920x1080x24"}}) {
      zk::testsupport::XvfbOptions options;
      options.screen = screen;
      auto started = zk::testsupport::Xvfb::start(options);
      if (!started) GTEST_SKIP() << "Xvfb cannot start here: " << started.error().chained_text();
      server->emplace(std::move(*started));
    }
    auto b = zk::testsupport::XClient::connect(b_->display());
    ASSERT_TRUE(b) << b.error().chained_text();
    xb_.emplace(std::move(*b));
    ::setenv("DISPLAY", b_->display().c_str(), 1);
    // This computer's folder is B's home; nothing else of the program writes into it.
    for (const fs::path& p : {a_home(), b_home(), elsewhere(), state()})
      fs::create_directories(p);
    const char* home = std::getenv("HOME");
    if (home) home_before_ = home;
    ::setenv("HOME", b_home().c_str(), 1);
    for (const char* name : {"XDG_CONFIG_HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME"})
      ::setenv(name, (state() / name).c_str(), 1);
  }
  void TearDown() override {
    if (home_before_)
      ::setenv("HOME", home_before_->c_str(), 1);
    else
      ::unsetenv("HOME");
    if (b_ && HasFailure())
      screen().now().keep(::testing::UnitTest::GetInstance()->current_test_info()->name());
  }

  fs::path a_home() const { return root_.path() / "a"; }
  fs::path b_home() const { return root_.path() / "b"; }
  fs::path elsewhere() const { return root_.path() / "fetched"; }
  fs::path state() const { return root_.path() / "state"; }

  // A's host, its sessions starting in A's home and saving there.
  std::unique_ptr<SharingHost> share_a() {
    const fs::path home = a_home();
    auto host = std::make_unique<SharingHost>(
        a_->display(), [](settings::Config&) {},
        [home](host::session::SessionSeams& seams) {
          seams.start_folder = [home] { return home; };
          seams.downloads_folder = [home] { return home / "Downloads"; };
        });
    EXPECT_TRUE(host->wait([&] { return host->host->status().direct_port == host->port; }));
    return host;
  }

  template <class F>
  auto with_window(F f) {
    std::lock_guard lock(window_->mutex);
    return f(window_->window);
  }
  template <class F>
  auto with_files(F f) {
    std::lock_guard lock(window_->mutex);
    files::FileTransferWindow* files = window_->window.file_transfer();
    return f(files);
  }
  // Runs the session window on B, asked for A's password, which is typed into it; `drive`
  // runs on a thread of its own once it is connected.
  void run(SharingHost& sharing,
           const std::function<void(const zk::testsupport::XWindow&)>& drive) {
    ViewerContext context;
    context.runtime = runner_.executor();
    context.settings = settings_;
    context.connector = [this](const zk::client::ConnectRequest& request, zk::client::Wake wake) {
      return zk::client::start_client_session_with_env(runner_.executor(), request.route,
                                                       request.identity, std::move(wake));
    };
    auto identity = zk::client::identity_from_keys("ben", settings::DeviceKeys::generate());
    ASSERT_TRUE(identity);
    const std::string address = "127.0.0.1:" + std::to_string(sharing.port);
    window_ = std::make_shared<SharedWindow>(
        1,
        zk::client::ConnectRequest{zk::client::routes::Direct{address, ""}, std::move(*identity)},
        std::move(context), false, 2, false);
    auto shown = std::make_shared<std::atomic<bool>>(true);
    std::thread driver([&] {
      auto window = xb_->wait_for_window("zorvik-session", 30s);
      auto main = xb_->wait_for_window("zorvik-test-main", 30s);
      if (window && main) {
        (void)xdotool({"windowmove", "--sync", std::to_string(main->id), "1590", "870"});
        // Asked without a password, the window shows its password card.
        const auto field = widgets("Password", "field", 60s, true);
        const bool asked = !field.empty();
        EXPECT_TRUE(asked) << "no password asked for";
        EXPECT_EQ(xdotool({"windowfocus", "--sync", std::to_string(window->id)}).status, 0);
        if (asked) click(*window, field[0]);
        EXPECT_EQ(xdotool({"type", "--delay", "30", sharing.host->status().otp}).status, 0);
        EXPECT_EQ(xdotool({"key", "Return"}).status, 0);
        const bool connected = asked && eventually(
                                            [&] {
                                              return with_window([](SessionWindow& w) {
                                                       return w.state().kind;
                                                     }) == Kind::Connected;
                                            },
                                            60s);
        EXPECT_TRUE(connected) << "not connected";
        // Files may go once B controls A: the host refuses them before.
        const bool controls = connected && sharing.wait([&] {
          const auto status = sharing.host->status();
          return !status.sessions.empty() && status.sessions[0].level == "control";
        });
        EXPECT_TRUE(controls) << "B never controls A";
        if (controls) drive(*window);
        with_window([](SessionWindow& w) { w.close(); });
      } else {
        ADD_FAILURE() << "the windows did not open";
      }
      *shown = false;
      if (window) (void)xb_->request_close(window->id);
      if (main) (void)xb_->request_close(main->id);
    });
    const zk::Status ran = run_viewer_while(window_, shown, "files test");
    driver.join();
    EXPECT_TRUE(ran) << ran.error().chained_text();
  }

  // The widgets with this label (any label when empty) and kind of a recent frame, left to
  // right, within 10 s.
  std::vector<WidgetRecord> widgets(std::string_view label, std::string_view kind = {},
                                    std::chrono::milliseconds limit = 10s, bool session = false) {
    std::vector<WidgetRecord> found;
    (void)eventually(
        [&] {
          found = with_window([&](SessionWindow& w) {
            std::vector<WidgetRecord> out;
            for (const auto& r : session ? w.widgets() : w.files_widgets())
              if ((label.empty() || r.label == label) && (kind.empty() || r.kind == kind))
                out.push_back(r);
            return out;
          });
          return !found.empty();
        },
        limit);
    std::sort(found.begin(), found.end(),
              [](const auto& a, const auto& b) { return a.rect.min_x < b.rect.min_x; });
    return found;
  }
  // The one in the window (a dialog's, when `dialog` is its title) with this label.
  std::optional<WidgetRecord> widget(std::string_view label, std::string_view kind = {},
                                     std::string_view dialog = {}) {
    for (auto& r : widgets(label, kind))
      if (dialog.empty() ? !r.layer_id.starts_with("Files already exist") &&
                               !r.layer_id.starts_with("Close the file transfer?")
                         : r.layer_id.starts_with(dialog))
        return r;
    return std::nullopt;
  }
  bool shows(std::string_view label, std::chrono::milliseconds limit = 10s) {
    return !widgets(label, {}, limit).empty();
  }
  // The session window's own widgets, its toolbar's.
  std::optional<WidgetRecord> session_widget(std::string_view label, std::string_view kind = {},
                                             std::chrono::milliseconds limit = 10s) {
    const auto found = widgets(label, kind, limit, true);
    if (found.empty()) return std::nullopt;
    return found[0];
  }
  // The file transfer's own native window, once it is open.
  const zk::testsupport::XWindow& files_win() const { return *files_win_; }

  // Waits until the window has drawn `count` frames after this call (an idle window draws at
  // least every 500 ms).
  bool frames_pass(std::uint64_t count = 2) {
    const std::uint64_t from = with_window([](SessionWindow& w) { return w.frames_drawn(); });
    return eventually([&] {
      return with_window([](SessionWindow& w) { return w.frames_drawn(); }) >= from + count;
    });
  }
  // A click in the middle of `target` as a person makes it, held over more than one frame: the
  // window sees the pointer arrive, then the press, then the release, each in frames of its own.
  void click(const zk::testsupport::XWindow& win, const std::optional<WidgetRecord>& target) {
    ASSERT_TRUE(target);
    const int x = win.x + static_cast<int>((target->interact.min_x + target->interact.max_x) / 2);
    const int y = win.y + static_cast<int>((target->interact.min_y + target->interact.max_y) / 2);
    EXPECT_EQ(xdotool({"mousemove", "--sync", std::to_string(x), std::to_string(y)}).status, 0);
    ASSERT_TRUE(frames_pass());
    EXPECT_EQ(xdotool({"mousedown", "1"}).status, 0);
    ASSERT_TRUE(frames_pass());
    EXPECT_EQ(xdotool({"mouseup", "1"}).status, 0);
    ASSERT_TRUE(frames_pass());
  }
  // The same once the widget has settled where it is drawn (a new window takes its place in the
  // frames after it appears).
  void click_settled(const zk::testsupport::XWindow& win, std::string_view label,
                     std::string_view kind = {}, std::string_view dialog = {}) {
    std::optional<WidgetRecord> target = widget(label, kind, dialog);
    for (int i = 0; i < 10 && target; ++i) {
      ASSERT_TRUE(frames_pass(3));
      const auto again = widget(label, kind, dialog);
      if (again && again->rect == target->rect) break;
      target = again;
    }
    ASSERT_TRUE(target) << label;
    click(win, target);
  }

  // The file transfer window, opened from the toolbar and showing A's home.
  void open_files(const zk::testsupport::XWindow& win) {
    // The toolbar's button, once the host has said files may go, and the row is whole: the
    // clipboard's menu comes in once the host has told its clipboard.
    EXPECT_TRUE(session_widget("\xF0\x9F\x93\x8B Clipboard", {}, 30s));
    const std::string files_button = "\xF0\x9F\x93\x81 Files";
    EXPECT_TRUE(eventually([&] {
      const auto found = session_widget(files_button, "selectable");
      return found && found->enabled;
    })) << "the Files button stays disabled";
    // The toolbar row still moves in its first frames, and a click meant for the button can
    // land on its neighbour: the view is opened as the button would open it.
    (void)win;
    with_window([](SessionWindow& w) {
      if (!w.files_open()) w.toggle_files();
    });
    // It opens as a native window of its own, titled for the remote computer.
    auto opened = xb_->wait_for_window("zorvik-files", 30s);
    ASSERT_TRUE(opened) << "the file transfer window did not open";
    files_win_ = *opened;
    const auto title = xdotool({"getwindowname", std::to_string(opened->id)});
    EXPECT_EQ(title.out, "File transfer \xE2\x80\x94 test-pc \xE2\x80\x94 Zorvik\n");
    ASSERT_TRUE(eventually([&] {
      return with_files([&](files::FileTransferWindow* f) {
        return f && f->remote.path == fs::canonical(a_home()).string() &&
               f->local.path == fs::canonical(b_home()).string();
      });
    })) << "the file transfer window does not show both homes: "
        << with_files([](files::FileTransferWindow* f) {
             return f ? f->remote.path + " " + f->remote.error.value_or("") + " | " + f->local.path
                      : std::string("none");
           });
  }

  // Both "Select all" boxes, this computer's first.
  void select_all(const zk::testsupport::XWindow& win, bool remote) {
    (void)win;
    const auto boxes = widgets("Select all", "checkbox");
    ASSERT_EQ(boxes.size(), 2U);
    click(files_win(), boxes[remote ? 1 : 0]);
    ASSERT_TRUE(eventually([&] {
      return with_files([&](files::FileTransferWindow* f) {
        const files::FilePane& pane = remote ? f->remote : f->local;
        return !pane.entries.empty() && pane.selected.size() == pane.entries.size();
      });
    }));
  }

  bool idle(std::chrono::milliseconds limit = kLong) {
    return eventually(
        [&] { return with_files([](files::FileTransferWindow* f) { return !f->busy(); }); }, limit);
  }
  bool logged(const std::string& text) {
    return eventually([&] {
      return with_files([&](files::FileTransferWindow* f) {
        return std::any_of(f->log_lines.begin(), f->log_lines.end(),
                           [&](const auto& l) { return l.text == text; });
      });
    });
  }

  // The record of the one transfer under way once half of it is done (none when it ended
  // first); its bar must show in mint.
  std::optional<files::TransferRecord> halfway() {
    std::optional<files::TransferRecord> found;
    (void)eventually(
        [&] {
          return with_files([&](files::FileTransferWindow* f) {
            for (const auto& [id, r] : f->transfers)
              if (!r.finished && r.total == kBig && r.done * 2 >= r.total) found = r;
            return found.has_value() || !f->busy();
          });
        },
        kLong);
    return found;
  }

  zk::testsupport::ToolRun xdotool(std::vector<std::string> args) {
    args.insert(args.begin(), {"env", "DISPLAY=" + b_->display(), "xdotool"});
    return zk::testsupport::run_tool(args, 30s);
  }
  testing::ScreenReader& screen() {
    if (!screen_) screen_.emplace(b_->display());
    return *screen_;
  }
  // The share of the window-relative `box` in `colour` (within 2) on B's screen.
  double share(const zk::testsupport::XWindow& win, widgets::Box box, const testing::Rgb& colour) {
    const testing::Box on_screen{
        win.x + static_cast<int>(box.min_x), win.y + static_cast<int>(box.min_y),
        win.x + static_cast<int>(box.max_x), win.y + static_cast<int>(box.max_y)};
    return screen().now().share(on_screen, colour, 2);
  }
  // The panes show what the host last listed, nothing being copied.
  bool settled() {
    return idle() && eventually([&] {
             return with_files([](files::FileTransferWindow* f) {
               return !f->busy() && !f->refresh_remote && !f->refresh_local &&
                      f->awaited_listings.empty();
             });
           });
  }

  std::optional<zk::testsupport::Xvfb> a_, b_;
  std::optional<zk::testsupport::XClient> xb_;
  std::optional<zk::testsupport::XWindow> files_win_;
  std::optional<testing::ScreenReader> screen_;
  zk::testsupport::TempDir root_;
  std::optional<std::string> home_before_;
  zk::testsupport::AsyncRunner runner_{2};
  std::shared_ptr<SettingsView> settings_ = std::make_shared<SettingsView>();
  std::shared_ptr<SharedWindow> window_;
};

TEST_F(FileTransferEndToEnd, SendingAsksAboutNamesThatExistAndTheFetchBringsEveryFileBack) {
  write(b_home() / "nested" / "one" / "two" / "deep.txt", "deep down\n");
  write(b_home() / "nested" / "one" / "side.txt", "beside");
  write(b_home() / "nested" / "one" / "zero too.txt", "");
  fs::create_directories(b_home() / "nested" / "hollow");
  fs::create_directories(b_home() / "empty folder");
  write(b_home() / "zero.txt", "");
  write(b_home() / "a b.txt", "a and b");
  write(b_home() / kGreeting,
        "gr\xC3\xBC\xC3\x9F"
        "e");
  write(b_home() / kFile, "\xD1\x84 bytes");
  write(b_home() / "report.pdf", "%PDF-1.4 ben's report");
  // The 256 MiB file goes each way in the next test; under ASan on a loaded machine one such
  // copy takes about a minute here.
  write_sparse(b_home() / "big.bin", 4ULL << 20);
  write(a_home() / "report.pdf", "%PDF-1.4 ana's report");
  fs::create_directories(a_home() / "kept empty");
  const auto b_before = tree(b_home());
  const auto a_before = tree(a_home());

  auto sharing = share_a();
  run(*sharing, [&](const zk::testsupport::XWindow& win) {
    open_files(win);
    if (::testing::Test::HasFatalFailure()) return;
    const Tweaks doc;
    // The window in its own look: forest panels, #12211C around them.
    const widgets::Box files_area{0, 0, static_cast<float>(files_win().width),
                                  static_cast<float>(files_win().height)};
    EXPECT_TRUE(eventually([&] {
      return share(files_win(), files_area, testing::rgb(doc.colors.forest_900)) > 0.3 &&
             share(files_win(), files_area, testing::rgb(0x12211C)) > 0.02;
    })) << "the file transfer window is not in its forest look";

    // Everything of B's home, to A: report.pdf is there already.
    select_all(win, false);
    click(files_win(), widget(kSend, "button"));
    const std::string question = "1 of the selected items already exist on the remote computer:";
    ASSERT_TRUE(shows(question)) << "no question about the existing name: "
                                 << with_files([](files::FileTransferWindow* f) {
                                      std::string out;
                                      for (const auto& l : f->log_lines)
                                        out += l.text + "\n";
                                      out += "local " + f->local.path + " sel " +
                                             std::to_string(f->local.selected.size()) + " remote " +
                                             f->remote.path + " entries " +
                                             std::to_string(f->remote.entries.size());
                                      return out;
                                    });
    EXPECT_TRUE(shows("  report.pdf"));
    ASSERT_TRUE(widget(question, "label", "Files already exist"));
    // Read again each time: the question takes its place in the frames after it opened.
    EXPECT_TRUE(eventually([&] {
      const auto asked = widget(question, "label", "Files already exist");
      return asked && share(files_win(), asked->rect, testing::rgb(0x12211C)) > 0.5;
    })) << "the question is not drawn on #12211C";

    // "Cancel" sends nothing.
    click_settled(files_win(), "Cancel", "button", "Files already exist");
    ASSERT_TRUE(logged("cancelled"));
    EXPECT_TRUE(with_files([](files::FileTransferWindow* f) { return f->transfers.empty(); }));
    EXPECT_EQ(tree(a_home()), a_before);

    // "Skip them" sends the rest and keeps A's report; empty folders are not made there.
    click(files_win(), widget(kSend, "button"));
    click_settled(files_win(), "Skip them", "button", "Files already exist");
    ASSERT_TRUE(logged("skipped report.pdf (it exists)"));
    auto want = without_empty_folders(b_before);
    want["report.pdf"] = a_before.at("report.pdf");
    want["kept empty/"] = "folder";
    const auto sent = std::chrono::steady_clock::now();
    EXPECT_TRUE(idle());
    EXPECT_TRUE(eventually([&] { return tree(a_home()) == want; }, kLong));
    std::cout << "sent B's home (4 MiB and small files) in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - sent).count()
              << " s\n";
    EXPECT_EQ(tree(a_home()), want);

    // Once the remote pane shows them, "Replace them" takes B's files over A's.
    ASSERT_TRUE(eventually([&] {
      return with_files([](files::FileTransferWindow* f) {
        return std::any_of(f->remote.entries.begin(), f->remote.entries.end(),
                           [](const auto& e) { return e.name == "big.bin"; });
      });
    }));
    click(files_win(), widget(kSend, "button"));
    EXPECT_TRUE(shows("7 of the selected items already exist on the remote computer:"));
    click_settled(files_win(), "Replace them", "button", "Files already exist");
    want["report.pdf"] = b_before.at("report.pdf");
    EXPECT_TRUE(idle());
    EXPECT_TRUE(eventually([&] { return tree(a_home()) == want; }, kLong));
    EXPECT_EQ(tree(a_home()), want);

    // Everything of A's home, fetched into another folder of B: every file as it is on A, and
    // A's empty folder made here too.
    const auto path_field = widget("local path", "field");
    click(files_win(), path_field);
    // What the field holds goes first, one character at a time.
    const std::size_t held =
        with_files([](files::FileTransferWindow* f) { return f->local.path_text.size(); });
    EXPECT_EQ(xdotool({"key", "End"}).status, 0);
    EXPECT_EQ(
        xdotool({"key", "--delay", "40", "--repeat", std::to_string(held + 2), "BackSpace"}).status,
        0);
    EXPECT_EQ(xdotool({"type", "--delay", "20", elsewhere().string()}).status, 0);
    EXPECT_EQ(xdotool({"key", "Return"}).status, 0);
    ASSERT_TRUE(eventually([&] {
      return with_files([&](files::FileTransferWindow* f) {
        return f->local.path == fs::canonical(elsewhere()).string();
      });
    })) << "the local pane did not open the folder typed: "
        << with_files([](files::FileTransferWindow* f) {
             return "\"" + f->local.path_text + "\" showing " + f->local.path;
           });
    ASSERT_TRUE(settled());
    select_all(win, true);
    click(files_win(), widget(kFetch, "button"));
    const auto fetched = std::chrono::steady_clock::now();
    EXPECT_TRUE(idle());
    const auto a_now = tree(a_home());
    EXPECT_TRUE(eventually([&] { return tree(elsewhere()) == a_now; }, kLong));
    std::cout << "fetched A's home in "
              << std::chrono::duration<double>(std::chrono::steady_clock::now() - fetched).count()
              << " s\n";
    EXPECT_EQ(tree(elsewhere()), a_now);
    EXPECT_TRUE(fs::is_directory(elsewhere() / "kept empty"));
    EXPECT_FALSE(fs::exists(elsewhere() / "empty folder"));
  });
  EXPECT_EQ(tree(b_home()), b_before);
}

TEST_F(FileTransferEndToEnd, ClosingHalfwayEachWayLeavesNoPartOfTheFileOnEitherSide) {
  write_sparse(b_home() / "big.bin", kBig);
  write_sparse(a_home() / "from-a.bin", kBig);
  const auto b_before = names_in(b_home());
  const auto a_before = names_in(a_home());

  auto sharing = share_a();
  run(*sharing, [&](const zk::testsupport::XWindow& win) {
    const Tweaks doc;
    // Halfway through a transfer, "Cancel" and "Close anyway" close the window; the files stay
    // as they were.
    const auto close_halfway = [&](const char* what) {
      const auto record = halfway();
      ASSERT_TRUE(record) << what << ": ended before half of it was sent";
      click(files_win(), widget("Cancel", "button"));
      click_settled(files_win(), "Close anyway", "button", "Close the file transfer?");
      ASSERT_TRUE(eventually([&] {
        return !with_window([](SessionWindow& w) { return w.files_open(); });
      })) << what
          << ": the window stays";
      const bool cut_short = with_files([](files::FileTransferWindow* f) {
        return std::all_of(f->transfers.begin(), f->transfers.end(), [](const auto& e) {
          return e.second.finished && e.second.error == std::string(files::kCancelledText) &&
                 e.second.done < e.second.total;
        });
      });
      EXPECT_TRUE(cut_short) << what << ": the transfer was not stopped half way";
    };

    open_files(win);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(with_files([](files::FileTransferWindow* f) { return f->local.entries.size(); }) ==
                1);
    select_all(win, false);
    click(files_win(), widget(kSend, "button"));
    // While it runs, its bar fills in mint.
    EXPECT_TRUE(eventually([&] {
      for (const auto& r : widgets("", "progress"))
        if (share(files_win(), r.rect, testing::rgb(doc.colors.mint_500)) > 0.05) return true;
      return false;
    })) << "no mint progress bar";
    close_halfway("sending");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(eventually([&] { return names_in(a_home()) == a_before; }, kLong))
        << fmt::format("{}", fmt::join(names_in(a_home()), ", "));

    // Open again: the same window, now fetching A's file into B's home.
    open_files(win);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(settled());
    select_all(win, true);
    click(files_win(), widget(kFetch, "button"));
    close_halfway("fetching");
    if (::testing::Test::HasFatalFailure()) return;
    EXPECT_TRUE(eventually([&] { return names_in(b_home()) == b_before; }, kLong))
        << fmt::format("{}", fmt::join(names_in(b_home()), ", "));
  });
  EXPECT_EQ(names_in(a_home()), a_before);
  EXPECT_EQ(names_in(b_home()), b_before);
}

}  // namespace
}  // namespace zorvik::gui::viewer
