// The toolbar row, status line, floating reveal, screen choice and hover lookup worked out from
// the window's fields, as tables.
#include <gtest/gtest.h>

#include <fmt/format.h>

#include "zk/client/session_task.hpp"
#include "zorvik/gui/viewer/toolbar_model.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"

namespace zorvik::gui::viewer {
namespace {

using namespace std::chrono_literals;
using Kind = ConnectionState::Kind;

// The row as one line: "|" a separator, "~" before a disabled entry, "*" before a selected one.
std::string row(const std::vector<ToolbarEntry>& entries) {
  std::string out;
  for (const auto& e : entries) {
    if (!out.empty()) out += ' ';
    if (e.kind == Entry::Separator) {
      out += '|';
      continue;
    }
    if (!e.enabled) out += '~';
    if (e.selected) out += '*';
    if (e.kind == Entry::DrawToggle) {
      out += "[draw]";
    } else {
      out += e.label;
    }
  }
  return out;
}

std::vector<zk::proto::DisplayInfo> displays(std::uint32_t n) {
  std::vector<zk::proto::DisplayInfo> out;
  for (std::uint32_t i = 0; i < n; ++i)
    out.push_back({i, fmt::format("Display {}", i + 1), 1920, 1080, i == 0});
  return out;
}

TEST(ToolbarEntries, FollowTheSessionKindLevelProtocolDisplaysUnreadAndCompact) {
  struct Case {
    const char* name;
    ToolbarInputs in;
    std::string want;
  };
  ToolbarInputs control;
  control.connected = true;
  control.access_level = control.connect_level = 1;
  control.protocol = 18;
  control.file_access = 2;
  auto with = [&](auto change) {
    ToolbarInputs in = control;
    change(in);
    return in;
  };
  const Case cases[] = {
      {"control, one display", control,
       "Actions View Send keys Macros Controls | 💬 Chat 📋 Clipboard 📁 Files 📷 ⏺ Record "
       "[draw] "
       "Draw"},
      {"before connected everything is there but disabled",
       with([](ToolbarInputs& in) { in.connected = false; }),
       "~Actions ~View ~Send keys ~Macros ~Controls | ~💬 Chat ~📋 Clipboard ~📁 Files ~📷 "
       "~⏺ "
       "Record ~[draw] ~Draw"},
      {"view level, protocol 6: no Ask for control, keys menus disabled, files unknown",
       with([](ToolbarInputs& in) {
         in.access_level = in.connect_level = 0;
         in.protocol = 6;
       }),
       "Actions View ~Send keys ~Macros ~Controls | 💬 Chat 📋 Clipboard ~📁 Files 📷 ⏺ "
       "Record "
       "~[draw] ~Draw"},
      {"view level, protocol 7 asks for control", with([](ToolbarInputs& in) {
         in.access_level = 0;
         in.protocol = 7;
       }),
       "Actions View ~Send keys ~Macros ~Controls | ✋ Ask for control | 💬 Chat 📋 Clipboard ~📁 "
       "Files 📷 ⏺ Record ~[draw] ~Draw"},
      {"waiting for control", with([](ToolbarInputs& in) {
         in.access_level = 0;
         in.waiting_for_control = true;
       }),
       "Actions View ~Send keys ~Macros ~Controls | ~✋ Waiting for control… | 💬 Chat 📋 "
       "Clipboard 📁 Files 📷 ⏺ Record [draw] Draw"},
      {"view only disables the keys menus", with([](ToolbarInputs& in) { in.view_only = true; }),
       "Actions View ~Send keys ~Macros ~Controls | 💬 Chat 📋 Clipboard 📁 Files 📷 ⏺ "
       "Record "
       "[draw] Draw"},
      {"four displays, the second shown", with([](ToolbarInputs& in) {
         in.displays = displays(4);
         in.shown_display = 1;
       }),
       "Actions View Send keys Macros Controls | 🖵 1 *🖵 2 🖵 3 🖵 4 | 💬 Chat 📋 Clipboard "
       "📁 "
       "Files 📷 ⏺ Record [draw] Draw"},
      {"five displays and more are one menu", with([](ToolbarInputs& in) {
         in.displays = displays(10'000);
         in.shown_display = 41;
       }),
       "Actions View Send keys Macros Controls | 🖵 42 of 10000 | 💬 Chat 📋 Clipboard 📁 "
       "Files 📷 ⏺ Record [draw] Draw"},
      {"seven unread, docked", with([](ToolbarInputs& in) { in.unread_chat = 7; }),
       "Actions View Send keys Macros Controls | 💬 Chat (7) 📋 Clipboard 📁 Files 📷 ⏺ "
       "Record "
       "[draw] Draw"},
      {"seven unread, compact, a view-level viewer", with([](ToolbarInputs& in) {
         in.unread_chat = 7;
         in.compact = true;
         in.access_level = 0;
       }),
       "Actions View ~Send keys ~Macros ~Controls | ✋ | 💬 7 📋 📁 📷 ⏺ [draw] Draw"},
      {"files only", with([](ToolbarInputs& in) { in.files_only = true; }),
       "Actions View Send keys Macros Controls | 💬 Chat"},
      {"terminal", with([](ToolbarInputs& in) { in.terminal = true; }),
       "⌨ Terminal | 📋 Clipboard 📁 Files"},
      {"protocol 13: drawing disabled", with([](ToolbarInputs& in) { in.protocol = 13; }),
       "Actions View Send keys Macros Controls | 💬 Chat 📋 Clipboard 📁 Files 📷 ⏺ "
       "Record "
       "~[draw] ~Draw"},
      {"file access refused", with([](ToolbarInputs& in) { in.file_access = 0; }),
       "Actions View Send keys Macros Controls | 💬 Chat 📋 Clipboard ~📁 Files 📷 ⏺ "
       "Record "
       "[draw] Draw"},
      {"recording for 125 s, chat and files open", with([](ToolbarInputs& in) {
         in.recording = 125s;
         in.chat_open = in.files_open = true;
       }),
       "Actions View Send keys Macros Controls | *💬 Chat 📋 Clipboard *📁 Files 📷 *⏹ "
       "2:05 "
       "[draw] Draw"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(row(toolbar_entries(c.in)), c.want) << c.name;
  }
  // The pulse goes with unread messages; monitors hover with their names.
  auto four = toolbar_entries(with([](ToolbarInputs& in) {
    in.displays = displays(4);
    in.unread_chat = 1;
  }));
  EXPECT_EQ(four[6].hover, "Display 1");
  EXPECT_EQ(four[6].display, 0U);
  const auto chat = std::find_if(four.begin(), four.end(),
                                 [](const ToolbarEntry& e) { return e.kind == Entry::Chat; });
  EXPECT_TRUE(chat->pulse);
}

TEST(ToolbarEntries, LabelsAndGates) {
  EXPECT_EQ(recording_label(59s), "⏹ 0:59");
  EXPECT_EQ(recording_label(3600s), "⏹ 60:00");
  EXPECT_EQ(recording_label(125s), "⏹ 2:05");
  EXPECT_EQ(chat_button_label(0, false), "💬 Chat");
  EXPECT_EQ(chat_button_label(0, true), "💬");
  struct Files {
    std::uint8_t file_access;
    std::uint16_t protocol;
    std::uint8_t access, connect;
    bool want;
  };
  const Files files[] = {
      {1, 5, 0, 0, true}, {0, 18, 2, 2, false}, {2, 8, 0, 1, true},       {2, 8, 1, 0, false},
      {2, 7, 1, 0, true}, {2, 7, 0, 1, false},  {2, 18, 255, 255, false},
  };
  for (const auto& f : files) {
    EXPECT_EQ(files_enabled(f.file_access, f.protocol, f.access, f.connect), f.want)
        << int(f.file_access) << " " << f.protocol << " " << int(f.access) << " " << int(f.connect);
  }
}

TEST(ViewMenu, SoundLevelsAndMonitorEntries) {
  const std::pair<std::uint32_t, const char*> levels[] = {
      {0, "Low (96 kbit/s)"},
      {96000, "Low (96 kbit/s)"},
      {96001, "Medium (128 kbit/s)"},
      {128000, "Medium (128 kbit/s)"},
      {128001, "High (192 kbit/s)"},
      {192000, "High (192 kbit/s)"},
      {192001, "Maximum (256 kbit/s, experimental)"},
  };
  for (const auto& [bitrate, text] : levels)
    EXPECT_EQ(sound_level_text(bitrate), text) << bitrate;
  EXPECT_EQ(sound_request_bitrate(0), 96000U);
  EXPECT_EQ(sound_request_bitrate(128000), 128000U);
  EXPECT_EQ(monitor_entry_label({1, "Display 2", 1920, 1080, true}),
            "Display 2 — 1920×1080 (primary)");
  EXPECT_EQ(monitor_entry_label({0, "HDMI-1", 1280, 720, false}), "HDMI-1 — 1280×720");
}

// The line as "kind:text" pieces.
std::string line(const std::vector<StatusItem>& items) {
  static constexpr const char* kKinds[] = {"spinner", "text", "figures", "warning", "lock"};
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += " / ";
    out += kKinds[static_cast<int>(i.kind)];
    if (!i.text.empty()) out += ":" + i.text;
  }
  return out;
}

TEST(StatusLine, TextsByStateLevelStatsAndVersion) {
  StatusInputs connected;
  connected.state = Kind::Connected;
  connected.access_level = 1;
  connected.fingerprint = "AB:CD";
  auto with = [&](auto change) {
    StatusInputs in = connected;
    change(in);
    return in;
  };
  const std::pair<StatusInputs, std::string> cases[] = {
      {with([](StatusInputs& in) { in.state = Kind::Connecting; }), "spinner / text:Connecting…"},
      {with([](StatusInputs& in) { in.state = Kind::NeedPassword; }), ""},
      {with([](StatusInputs& in) { in.state = Kind::Closed; }), ""},
      {connected, "lock:🔒 full control"},
      {with([](StatusInputs& in) { in.view_only = true; }), "lock:🔒 view only (local)"},
      {with([](StatusInputs& in) {
         in.access_level = 0;
         in.view_only = true;
       }),
       "lock:🔒 view only"},
      {with([](StatusInputs& in) {
         in.show_stats = true;
         in.stats.fps = 29.6F;
         in.stats.kbps = 2450.0F;
         in.stats.rtt_ms = 12;
         in.cpu_tail = " · CPU here 3% · there …";
         in.remote_version = "0.40.1";
       }),
       "figures:30 fps · 2.5 Mbit/s · 12 ms · CPU here 3% · there … / warning:⚠ version mismatch "
       "/ lock:🔒 full control"},
      {with([](StatusInputs& in) { in.terminal = true; }), ""},
      {with([](StatusInputs& in) {
         in.terminal = true;
         in.show_stats = true;
         in.stats.rtt_ms = 40;
       }),
       "figures:terminal · 40 ms"},
  };
  for (const auto& [in, want] : cases)
    EXPECT_EQ(line(status_items(in)), want);

  const auto items = status_items(with([](StatusInputs& in) {
    in.remote_version = "0.40.1";
    in.show_stats = true;
  }));
  EXPECT_EQ(items[0].sample, "999 fps · 999.9 Mbit/s · 99999 ms · CPU here 100% · there 100%");
  EXPECT_EQ(items[1].hover,
            "The remote computer runs 0.40.1; this is Zorvik 0.43.0 (protocol 18). The session "
            "uses what both understand. Update the older side to get every feature.");
  EXPECT_EQ(items[2].hover, "End-to-end encrypted (Noise). Host key fingerprint: AB:CD");
}

TEST(FloatingToolbar, RevealsAtTheHandleAndHidesAfterTheLinger) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 100s;
  const widgets::Box content{0, 0, 1280, 800};
  FloatState state;
  auto step = [&](std::chrono::milliseconds at, std::optional<std::array<float, 2>> p,
                  bool layer = false) {
    return float_step(state, FloatInputs{t0 + at, content, p, layer});
  };
  // The handle zone is 595..685 by 0..4, edges included.
  const std::pair<std::array<float, 2>, bool> zone[] = {
      {{595, 0}, true},     {{685, 4}, true},     {{640, 3}, true},
      {{594.5F, 2}, false}, {{640, 4.5F}, false}, {{700, 3}, false},
  };
  for (const auto& [p, shown] : zone) {
    state = {};
    EXPECT_EQ(step(0ms, p), shown) << p[0] << "," << p[1];
  }
  // Shown at the handle; the row was drawn 0..600 x 0..44.
  state = {};
  ASSERT_TRUE(step(0ms, std::array{600.0F, 3.0F}));
  state.rect = widgets::Box{340, 0, 940, 44};
  // 14 points below the row keeps it; 15 points does not, and it goes 0.7 s after the last keep.
  EXPECT_TRUE(step(500ms, std::array{600.0F, 58.0F}));
  EXPECT_TRUE(step(1100ms, std::array{600.0F, 59.0F}));
  EXPECT_TRUE(step(1199ms, std::array{600.0F, 300.0F}));
  EXPECT_FALSE(step(1200ms, std::array{600.0F, 300.0F}));
  EXPECT_FALSE(state.until.has_value());
  EXPECT_FALSE(state.rect.has_value());
  // Nothing keeps a hidden row: the slack and layers count only while it is shown.
  EXPECT_FALSE(step(1300ms, std::array{600.0F, 50.0F}, true));
  // Over another layer (an open drop-down), or a menu open last frame, it stays.
  ASSERT_TRUE(step(2000ms, std::array{640.0F, 1.0F}));
  EXPECT_TRUE(step(2600ms, std::array{200.0F, 400.0F}, true));
  state.popup_open = true;
  EXPECT_TRUE(step(3200ms, std::nullopt));
  EXPECT_TRUE(step(3800ms, std::array{200.0F, 400.0F}));
  state.popup_open = false;
  EXPECT_TRUE(step(4400ms, std::array{200.0F, 400.0F}));
  EXPECT_FALSE(step(4500ms, std::array{200.0F, 400.0F}));
}

TEST(SessionScreens, ChoiceByStateRouteAndReason) {
  struct Case {
    ScreenInputs in;
    ScreenChoice want;
  };
  auto closed = [](std::string reason, bool direct, bool pending = false) {
    ScreenInputs in;
    in.state = ConnectionState::closed(std::move(reason));
    in.direct = direct;
    in.reconnect_pending = pending;
    return in;
  };
  ScreenInputs connecting;
  ScreenInputs need;
  need.state = {Kind::NeedPassword, {}};
  ScreenInputs first;
  first.state = {Kind::Connected, {}};
  ScreenInputs picture = first;
  picture.has_picture = true;
  ScreenInputs shell = first;
  shell.terminal = true;
  const Case cases[] = {
      {connecting, {Screen::Connecting, ""}},
      // The first step, in the muted colour; what failed, in the danger colour.
      {need, {Screen::Prompt, "This device requires its password.", false}},
      {closed("Wrong password", false), {Screen::Prompt, "Wrong password", true}},
      {closed("Wrong password", true), {Screen::Prompt, "Wrong password", true}},
      {closed("Wrong password ", false), {Screen::Ended, ""}},
      {closed("", true), {Screen::Prompt, "", true}},
      {closed("connection refused", true), {Screen::Prompt, "connection refused", true}},
      {closed(std::string(zk::client::kClosedBeforeGreetingText), true),
       {Screen::Prompt, std::string(zk::client::kClosedBeforeGreetingText), true}},
      {closed("connection refused", false), {Screen::Ended, ""}},
      {closed("", false), {Screen::Ended, ""}},
      {closed("signed in", false, true), {Screen::SignedIn, ""}},
      {first, {Screen::FirstFrame, ""}},
      {picture, {Screen::Picture, ""}},
      {shell, {Screen::Terminal, ""}},
  };
  for (const auto& c : cases) {
    const ScreenChoice got = choose_screen(c.in);
    EXPECT_EQ(got, c.want) << state_text(c.in.state) << " direct=" << c.in.direct;
  }
}

TEST(ClipboardWait, ShownForBigOrSlowTransfers) {
  const auto t0 = std::chrono::steady_clock::time_point{} + 10s;
  struct Case {
    std::uint64_t total;
    std::chrono::milliseconds age;
    bool shown;
  };
  const Case cases[] = {
      {100 * 1024, 0ms, false}, {100 * 1024, 400ms, false}, {100 * 1024, 401ms, true},
      {300 * 1024, 0ms, true},  {262144, 0ms, false},       {262145, 0ms, true},
      {0, 401ms, true},
  };
  for (const auto& c : cases) {
    zk::client::ClipboardProgress p{"Getting their clipboard", 0, c.total, t0 - c.age};
    EXPECT_EQ(clipboard_wait_shown(p, t0), c.shown) << c.total << " " << c.age.count();
  }
  EXPECT_EQ(clipboard_amount_text(1572864, 12582912), "1.5 of 12.0 MB");
}

widgets::WidgetRecord widget(std::string label, widgets::Box rect,
                             widgets::Layer layer = widgets::Layer::Middle,
                             std::string value = {}) {
  widgets::WidgetRecord w;
  w.label = std::move(label);
  w.value = std::move(value);
  w.rect = w.interact = rect;
  w.layer = layer;
  return w;
}

TEST(HoverLookup, HitsSkipsTooltipsAndPrefersTheSmallestLabelled) {
  using widgets::Box;
  using widgets::Layer;
  const std::vector<widgets::WidgetRecord> widgets{
      widget("Panel", {0, 0, 400, 300}),
      widget("End session", {10, 10, 110, 40}),
      widget("", {20, 20, 30, 30}),
      widget("tip", {0, 0, 400, 300}, Layer::Tooltip),
      widget("", {200, 200, 260, 230}, Layer::Foreground, "full control"),
      widget("Flat", {300, 50, 290, 60}),
  };
  auto labels = [&](float x, float y) {
    std::string out;
    for (const auto& w : widgets::hovered_widgets(widgets, x, y))
      out += "[" + w.label + "]";
    return out;
  };
  // The edge counts; the tooltip layer never does.
  EXPECT_EQ(labels(110, 40), "[Panel][End session]");
  EXPECT_EQ(labels(401, 10), "");
  EXPECT_EQ(labels(25, 25), "[Panel][End session][]");
  // The smallest widget under the pointer wins, unless it has no text; a value stands for a
  // missing label; a negative width is an area of 0.
  EXPECT_EQ(widgets::hover_subject(widgets, 25, 25), "End session");
  EXPECT_EQ(widgets::hover_subject(widgets, 210, 210), "full control");
  EXPECT_EQ(widgets::hover_subject(widgets, 5, 5), "Panel");
  EXPECT_EQ(widgets::hover_subject(widgets, 500, 500), std::nullopt);
  EXPECT_EQ(widgets::Box({300, 50, 290, 60}).area(), 0.0F);

  Tweaks doc;
  doc.texts = {{"End session", "Finish"}, {"Leave", "Finish"}};
  EXPECT_EQ(widgets::hover_key("Finish", doc), "End session");
  EXPECT_EQ(widgets::hover_key("Other", doc), "Other");
  const std::vector<widgets::WidgetRecord> tweaked{widget("Finish", {10, 10, 110, 40})};
  EXPECT_EQ(widgets::hover_text(tweaked, 20, 20, doc), std::nullopt);
  doc.hovers = {{"End session", "Stops the session for both sides"}};
  EXPECT_EQ(widgets::hover_text(tweaked, 20, 20, doc), "Stops the session for both sides");
  EXPECT_EQ(widgets::hover_text(tweaked, 200, 200, doc), std::nullopt);
}

TEST(Symbols, EmojiBecomeFontAwesomeGlyphs) {
  EXPECT_EQ(widgets::display_text("💬 Chat (7)"), "\uF075 Chat (7)");
  EXPECT_EQ(widgets::display_text("🖵 1 📁 🔒 📋 📷"),
            "\uF108 1 \uF07B \uF023 \uF0EA \uF030");
  EXPECT_EQ(widgets::display_text("✋ ⏹ ⏺ ⚠ ✖ ⌨"),
            "\uF256 \uF04D \uF111 \uF071 \uF00D \uF11C");
  EXPECT_EQ(widgets::display_text("Connecting… — 1920×1080"), "Connecting… — 1920×1080");
  // Broken UTF-8 passes through untouched.
  EXPECT_EQ(widgets::display_text(std::string("a\xF0\x9F", 3)), std::string("a\xF0\x9F", 3));
}

}  // namespace
}  // namespace zorvik::gui::viewer
