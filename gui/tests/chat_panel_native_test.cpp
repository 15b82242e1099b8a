// The session window's chat panel drawn by the program's own window loop on Xvfb, typed into
// with XTest: what is sent, what stays in the box, what the transcript keeps and what shows.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <sstream>
#include <thread>

#include "native_viewer.hpp"
#include "own_xvfb.hpp"
#include "zk/media/screen_capturer.hpp"
#include "zk/media/x11_capture.hpp"
#include "zk/testsupport/run_tool.hpp"
#include "zk/testsupport/temp_dir.hpp"
#include "zk/testsupport/x_client.hpp"
#include "zk/testsupport/xclip.hpp"
#include "zk/testsupport/xvfb.hpp"
#include "zorvik/gui/shell/toolkit_text.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/session_window.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
namespace ev = zk::client::events;
namespace fs = std::filesystem;

TEST(ChatText, WhatASendTakesAndTheSizeItShowsAt) {
  struct Case {
    std::string_view draft;
    std::optional<std::string> sent;
  };
  const Case cases[] = {
      {"hello", "hello"}, {"  hello  \n\n", "  hello"}, {"a\n\nb \t", "a\n\nb"},
      {"", std::nullopt}, {"   \n \t\n", std::nullopt}, {"\u00A0\u2003", std::nullopt},
  };
  for (const Case& c : cases)
    EXPECT_EQ(chat_text_to_send(c.draft), c.sent) << c.draft;
  EXPECT_EQ(chat_base_size(30.0F), 26.0F);
  EXPECT_EQ(chat_base_size(8.0F), 12.0F);
  EXPECT_EQ(chat_base_size(16.0F), 16.0F);
  EXPECT_EQ(chat_base_size(std::numeric_limits<float>::quiet_NaN()), 12.0F);
}

std::string slurp_transcript(const fs::path& folder) {
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.path().filename() == "conversation.md") {
      std::ifstream in(entry.path());
      std::stringstream text;
      text << in.rdbuf();
      return text.str();
    }
  }
  return {};
}

class ChatPanelNative : public OwnXvfbTest {};

TEST_F(ChatPanelNative, EnterSendsShiftEnterBreaksTheLineAndBlankDraftsStay) {
  zk::testsupport::TempDir history;

  Connections connections;
  auto shared = open_shared_window(connections, "pc:1", "", [&](ViewerContext& context) {
    auto settings = std::make_shared<SettingsView>();
    settings->chat_history_folder = history.path();
    context.settings = settings;
  });
  auto& session = *connections.sessions[0].shared;
  connect_session(session);
  session.push_event(ev::ChatLine{"**Hello** from the other side"});
  session.publish_picture({grey_picture(1280, 720, 0x40), 1, 1280, 720});
  {
    std::lock_guard lock(shared->mutex);
    shared->window.set_chat_open(true);
  }

  std::string failure;
  std::vector<ChatEntry> entries;
  std::string draft;
  int panel_pixels = 0, text_pixels = 0;
  std::thread driver([&] {
    auto window = x_->wait_for_window("zorvik-session", 30s);
    auto main = x_->wait_for_window("zorvik-test-main", 30s);
    if (!window || !main) {
      failure = "the windows did not open";
      return;
    }
    const auto tool = [&](std::vector<std::string> args) { (void)xdotool(std::move(args)); };
    move_out_of_the_way(main->id);
    const auto entry_count = [&] {
      std::lock_guard lock(shared->mutex);
      return shared->window.chat_entries().size();
    };
    // Into the box at the panel's bottom, then typing.
    tool({"mousemove", "--sync", std::to_string(window->x + window->width - 200),
          std::to_string(window->y + window->height - 40)});
    tool({"click", "1"});
    // The box has the keyboard once the window has drawn the frames after the click.
    const auto frames = [&] {
      std::lock_guard lock(shared->mutex);
      return shared->window.frames_drawn();
    };
    const std::uint64_t clicked = frames();
    if (!eventually([&] { return frames() >= clicked + 2; })) failure += "; no frame drawn";
    tool({"type", "--delay", "20", "  hi there  "});
    tool({"key", "Return"});
    if (!eventually([&] { return entry_count() == 2; })) failure += "; Enter did not send";
    tool({"type", "--delay", "20", "one"});
    tool({"key", "shift+Return"});
    tool({"type", "--delay", "20", "two"});
    tool({"key", "Return"});
    if (!eventually([&] { return entry_count() == 3; }))
      failure += "; the second line was not sent";
    tool({"type", "--delay", "20", "   "});
    tool({"key", "Return"});
    // The blank draft has reached the box, and the window has drawn after its Enter.
    (void)eventually([&] {
      std::lock_guard lock(shared->mutex);
      return shared->window.chat_draft() == "   ";
    });
    const std::uint64_t entered = frames();
    (void)eventually([&] { return frames() >= entered + 2; });
    {
      std::lock_guard lock(shared->mutex);
      entries = shared->window.chat_entries();
      draft = shared->window.chat_draft();
    }

    // The panel is drawn at the window's right edge in the panel colour, with text in it.
    auto backend = zk::media::open_x11_capture_backend(display().c_str());
    if (backend) {
      auto capturer = zk::media::ScreenCapturer::open_with(std::move(*backend), 0, true);
      if (capturer) {
        auto frame = capturer->next_frame(2s);
        const zk::media::CapturedFrame* f =
            frame && *frame ? *frame
                            : (capturer->last_picture() ? &*capturer->last_picture() : nullptr);
        if (f) {
          const auto at = [&](int px, int py) {
            return &f->pixels[(static_cast<std::size_t>(window->y + py) * f->width +
                               (window->x + px)) *
                              4];
          };
          const std::uint8_t* fill = at(window->width - 6, window->height / 2);
          for (int py = 60; py < window->height - 100; py += 2) {
            for (int px = window->width - 290; px < window->width - 10; px += 2) {
              const std::uint8_t* p = at(px, py);
              const bool same =
                  std::abs(p[0] - fill[0]) + std::abs(p[1] - fill[1]) + std::abs(p[2] - fill[2]) <
                  12;
              (same ? panel_pixels : text_pixels)++;
            }
          }
          // Beside the panel the remote picture (0x40 grey) still shows.
          const std::uint8_t* picture = at(window->width - 340, window->height / 2);
          if (std::abs(picture[0] - 0x40) > 3) failure += "; the picture is not beside the panel";
        }
      }
    }
    (void)x_->request_close(main->id);
    (void)x_->request_close(window->id);
  });

  const zk::Status run = run_viewer(shared, true);
  driver.join();
  EXPECT_TRUE(run) << run.error().chained_text();
  EXPECT_EQ(failure, "");

  std::string shown;
  for (const auto& e : entries)
    shown += (e.mine ? "mine: [" : "theirs: [") + e.text + "]\n";
  ASSERT_EQ(entries.size(), 3U) << shown;
  EXPECT_FALSE(entries[0].mine);
  EXPECT_TRUE(entries[1].mine);
  EXPECT_EQ(entries[1].text, "  hi there");
  EXPECT_EQ(entries[2].text, "one\ntwo");
  // Only white space is not sent and stays where it was typed.
  EXPECT_EQ(draft, "   ");
  const auto sent = connections.sent();
  const auto chats = std::count_if(sent.begin(), sent.end(), [](const auto& m) {
    return std::holds_alternative<zk::proto::to_host::Chat>(m);
  });
  EXPECT_EQ(chats, 2);
  EXPECT_NE(std::find(sent.begin(), sent.end(),
                      zk::proto::ControllerToHost{zk::proto::to_host::Chat{"one\ntwo"}}),
            sent.end());
  // Text pixels in a tenth of the panel or less: drawn, and not a blank of another colour.
  EXPECT_GT(text_pixels, 100);
  EXPECT_GT(panel_pixels, text_pixels * 5);

  const std::string transcript = slurp_transcript(history.path());
  EXPECT_NE(transcript.find("**Hello** from the other side"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("hi there"), std::string::npos) << transcript;
  EXPECT_NE(transcript.find("You"), std::string::npos) << transcript;
}

// Characters beyond U+FFFF typed through XTest reach the message and the transcript
// as typed, and a sentence longer than the box wraps in it instead of running off its side.
TEST_F(ChatPanelNative, EveryCharacterTypedIsSentAsTypedAndLongLinesWrap) {
  auto& server = server_;
  auto& x = x_;
  zk::testsupport::TempDir history;

  Connections connections;
  ViewerContext context;
  context.connector = connections.connector();
  auto settings = std::make_shared<SettingsView>();
  settings->chat_history_folder = history.path();
  context.settings = settings;
  auto shared = std::make_shared<SharedWindow>(
      1, zk::client::ConnectRequest{zk::client::routes::Direct{"pc:1", ""}, {}}, std::move(context),
      false, 2, false);
  auto& session = *connections.sessions[0].shared;
  session.push_event(
      ev::Connected{"test-pc", "Linux", "AB:CD", std::nullopt, zk::proto::AccessLevel::Control});
  {
    std::lock_guard lock(shared->mutex);
    shared->window.set_chat_open(true);
  }
  constexpr const char* kTyped = "🎉 ok ✓ Ωμέγα 東京";
  constexpr const char* kLong =
      "this sentence is much longer than the chat box is wide and goes on";

  std::string failure;
  std::vector<ChatEntry> entries;
  std::string draft;
  std::size_t lines = 0;
  std::thread driver([&] {
    auto window = x->wait_for_window("zorvik-session", 30s);
    auto main = x->wait_for_window("zorvik-test-main", 30s);
    if (!window || !main) {
      failure = "the windows did not open";
      return;
    }
    const auto tool = [&](std::vector<std::string> args) {
      args.insert(args.begin(), {"env", "DISPLAY=" + server->display(), "xdotool"});
      (void)zk::testsupport::run_tool(args, 30s);
    };
    tool({"windowmove", "--sync", std::to_string(main->id), "1500", "850"});
    const auto entry_count = [&] {
      std::lock_guard lock(shared->mutex);
      return shared->window.chat_entries().size();
    };
    tool({"mousemove", "--sync", std::to_string(window->x + window->width - 200),
          std::to_string(window->y + window->height - 40)});
    tool({"click", "1"});
    if (!eventually([&] {
          std::lock_guard lock(shared->mutex);
          return shared->window.chat_box_active();
        }))
      failure = "; the chat box did not take the focus";
    // A character at a time, each once the box has the one before: xdotool types a character
    // that no key has by putting it on a spare key, and moves on to the next at once. A press
    // the window saw before it learnt of the spare key's new character brings nothing: the
    // character is typed again then, and only then.
    const std::string typed = kTyped;
    const auto draft_now = [&] {
      std::lock_guard lock(shared->mutex);
      return shared->window.chat_draft();
    };
    for (std::size_t i = 0; i < typed.size();) {
      const auto [c, length] = shell::next_code_point(std::string_view(typed).substr(i));
      const std::string before = typed.substr(0, i);
      i += length;
      bool arrived = false;
      for (int attempt = 0; attempt < 3 && !arrived; ++attempt) {
        tool({"type", typed.substr(i - length, length)});
        arrived = eventually([&] { return draft_now() != before; }, 3s);
      }
      if (!arrived || !eventually([&] { return draft_now() == typed.substr(0, i); })) {
        failure += "; after U+" + std::to_string(static_cast<std::uint32_t>(c)) +
                   " the box holds \"" + draft_now() + "\"";
        break;
      }
    }
    tool({"key", "Return"});
    if (!eventually([&] { return entry_count() == 1; })) failure += "; Enter did not send";
    tool({"type", "--delay", "10", kLong});
    if (!eventually([&] {
          std::lock_guard lock(shared->mutex);
          return shared->window.chat_draft() == kLong && shared->window.chat_box_lines() > 1;
        }))
      failure += "; the long line did not wrap";
    {
      std::lock_guard lock(shared->mutex);
      entries = shared->window.chat_entries();
      draft = shared->window.chat_draft();
      lines = shared->window.chat_box_lines();
    }
    (void)x->request_close(main->id);
    (void)x->request_close(window->id);
  });

  const zk::Status run = run_viewer(shared, true);
  driver.join();
  EXPECT_TRUE(run) << run.error().chained_text();
  EXPECT_EQ(failure, "");
  ASSERT_EQ(entries.size(), 1U);
  EXPECT_EQ(entries[0].text, kTyped);
  const auto sent = connections.sent();
  for (const char* text : {kTyped}) {
    EXPECT_NE(std::find(sent.begin(), sent.end(),
                        zk::proto::ControllerToHost{zk::proto::to_host::Chat{text}}),
              sent.end())
        << text;
    EXPECT_NE(slurp_transcript(history.path()).find(std::string("\n\n") + text + "\n\n"),
              std::string::npos)
        << slurp_transcript(history.path());
  }
  // Wrapped on screen only: the draft is the sentence as typed.
  EXPECT_EQ(draft, kLong);
  EXPECT_GT(lines, 1U);
}

}  // namespace
}  // namespace zorvik::gui::viewer
