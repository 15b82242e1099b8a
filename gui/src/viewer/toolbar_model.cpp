#include "zorvik/gui/viewer/toolbar_model.hpp"

#include <cmath>

#include <fmt/format.h>

#include "zk/proto/version.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/host/version.hpp"

namespace zorvik::gui::viewer {

namespace {

using Kind = ConnectionState::Kind;

ToolbarEntry separator() {
  return ToolbarEntry{Entry::Separator, {}, true, false, {}, 0, false};
}

constexpr const char* kDrawTooOld =
    "The remote computer's Zorvik is too old for drawing: it needs 0.40 or later";

}  // namespace

std::string chat_button_label(std::uint64_t unread, bool compact) {
  if (unread == 0) return compact ? "💬" : "💬 Chat";
  return compact ? fmt::format("💬 {}", unread) : fmt::format("💬 Chat ({})", unread);
}

std::string recording_label(std::chrono::seconds running) {
  const auto d = std::max<std::int64_t>(running.count(), 0);
  return fmt::format("⏹ {}:{:02}", d / 60, d % 60);
}

bool files_enabled(std::uint8_t file_access, std::uint16_t protocol, std::uint8_t access_level,
                   std::uint8_t connect_level) {
  if (file_access == 1) return true;
  if (file_access != 2) return false;
  const std::uint8_t level = protocol >= kConnectLevelProtocol ? connect_level : access_level;
  return level == 1 || level == 2;
}

std::vector<ToolbarEntry> toolbar_entries(const ToolbarInputs& in) {
  std::vector<ToolbarEntry> out;
  const bool on = in.connected;
  auto add = [&](Entry kind, std::string label, bool enabled, std::string hover = {},
                 bool selected = false) {
    out.push_back(
        ToolbarEntry{kind, std::move(label), on && enabled, selected, std::move(hover), 0, false});
  };
  if (!in.terminal) {
    add(Entry::Actions, "Actions", true);
    add(Entry::View, "View", true);
    const bool keys = (in.access_level == 1 || in.access_level == 2) && !in.view_only;
    add(Entry::SendKeys, "Send keys", keys);
    add(Entry::Macros, "Macros", keys);
    add(Entry::Controls, "Controls", keys);
    if (in.displays.size() > kMostMonitorButtons) {
      out.push_back(separator());
      std::uint32_t shown = in.shown_display + 1;
      for (const auto& d : in.displays)
        if (d.index == in.shown_display) shown = d.index + 1;
      add(Entry::Monitors,
          fmt::format(fmt::runtime(tweaks::text("🖵 {} of {}")), shown, in.displays.size()), true,
          tweaks::text("Choose the remote monitor to show"));
    } else if (in.displays.size() > 1) {
      out.push_back(separator());
      for (const auto& d : in.displays) {
        add(Entry::Monitor, fmt::format("🖵 {}", d.index + 1), true, d.name,
            in.shown_display == d.index);
        out.back().display = d.index;
      }
    }
  } else {
    add(Entry::Terminal, tweaks::text("⌨ Terminal"), true,
        tweaks::text("A command line on the remote computer (a shell, as with SSH), not its "
                     "desktop"));
  }
  if (!in.terminal && in.access_level == 0 && in.protocol >= kAskControlProtocol) {
    out.push_back(separator());
    if (in.waiting_for_control) {
      add(Entry::AskControl, tweaks::text("✋ Waiting for control…"), false);
    } else {
      add(Entry::AskControl, tweaks::text(in.compact ? "✋" : "✋ Ask for control"), true,
          tweaks::text("Ask to use the mouse and keyboard: the person at the computer (or "
                       "whoever controls it now) decides"));
    }
  }
  out.push_back(separator());
  if (!in.terminal) {
    add(Entry::Chat, chat_button_label(in.unread_chat, in.compact), true,
        tweaks::text("Chat with the person at the remote computer"), in.chat_open);
    out.back().pulse = in.unread_chat != 0;
  }
  if (!in.files_only) {
    if (in.terminal) {
      add(Entry::Clipboard, tweaks::text(in.compact ? "📋" : "📋 Clipboard"), true,
          tweaks::text("Paste your clipboard into the terminal (Ctrl+V does too), or copy its "
                       "screen"));
    } else if (in.clipboard_mode != zk::client::kClipboardOff) {
      add(Entry::Clipboard, tweaks::text(in.compact ? "📋" : "📋 Clipboard"), true,
          tweaks::text("The clipboard: send yours, get theirs, or empty both"));
    }
    add(Entry::Files, in.compact ? "📁" : "📁 Files",
        files_enabled(in.file_access, in.protocol, in.access_level, in.connect_level),
        tweaks::text("Copy files between this computer and the remote one"), in.files_open);
  }
  if (!in.terminal && !in.files_only) {
    add(Entry::Screenshot, tweaks::text("📷"), true,
        tweaks::text("Screenshot: save the remote screen as a picture"));
    if (in.recording) {
      add(Entry::Record, recording_label(*in.recording), true,
          tweaks::text("Stop recording and save the video"), true);
    } else {
      add(Entry::Record, tweaks::text(in.compact ? "⏺" : "⏺ Record"), true,
          tweaks::text("Record the remote screen, with its sound, to a video"));
    }
    const bool drawing = in.protocol >= kDrawingProtocol;
    add(Entry::DrawToggle, {}, drawing, drawing ? std::string() : tweaks::text(kDrawTooOld));
    add(Entry::DrawMenu, "Draw", drawing,
        tweaks::text(drawing ? "Drawing tools: pen, shapes, text, notes, eraser" : kDrawTooOld));
  }
  return out;
}

std::string sound_level_text(std::uint32_t bitrate) {
  const std::uint32_t b = sound_request_bitrate(bitrate);
  if (b <= 96000) return tweaks::text("Low (96 kbit/s)");
  if (b <= 128000) return tweaks::text("Medium (128 kbit/s)");
  if (b <= 192000) return tweaks::text("High (192 kbit/s)");
  return tweaks::text("Maximum (256 kbit/s, experimental)");
}

std::uint32_t sound_request_bitrate(std::uint32_t bitrate) {
  return bitrate == 0 ? 96000 : bitrate;
}

std::string monitor_entry_label(const zk::proto::DisplayInfo& d) {
  return fmt::format("{} — {}×{}{}", d.name, d.width, d.height, d.primary ? " (primary)" : "");
}

std::string access_text(std::uint8_t access_level, bool view_only) {
  if (access_level == 0) return tweaks::text("view only");
  if (view_only) return tweaks::text("view only (local)");
  return tweaks::text("full control");
}

std::vector<StatusItem> status_items(const StatusInputs& in) {
  using K = StatusItem::Kind;
  std::vector<StatusItem> out;
  if (in.state == Kind::Connecting) {
    out.push_back({K::Spinner, {}, {}, {}});
    out.push_back({K::Text, tweaks::text("Connecting…"), {}, {}});
    return out;
  }
  if (in.state != Kind::Connected) return out;
  static constexpr const char* kFiguresHover =
      "Frames a second, data rate and round trip; then the processor use of this computer "
      "(here) and of the remote one (there), all of their cores. \"…\" there: it runs a Zorvik "
      "before 0.41.4.";
  if (in.terminal) {
    if (in.show_stats) {
      out.push_back({K::Figures, fmt::format("terminal · {} ms{}", in.stats.rtt_ms, in.cpu_tail),
                     "terminal · 99999 ms · CPU here 100% · there 100%", kFiguresHover});
    }
    return out;
  }
  if (in.show_stats) {
    const double fps = std::isfinite(in.stats.fps) ? in.stats.fps : 0.0;
    const double mbps = std::isfinite(in.stats.kbps) ? in.stats.kbps / 1000.0 : 0.0;
    out.push_back({K::Figures,
                   fmt::format("{:.0f} fps · {:.1f} Mbit/s · {} ms{}", fps, mbps, in.stats.rtt_ms,
                               in.cpu_tail),
                   "999 fps · 999.9 Mbit/s · 99999 ms · CPU here 100% · there 100%",
                   kFiguresHover});
  }
  const std::string access = access_text(in.access_level, in.view_only);
  if (in.remote_version) {
    out.push_back(
        {K::Warning,
         tweaks::text("⚠ version mismatch"),
         {},
         fill_placeholders(tweaks::text("The remote computer runs {}; this is Zorvik {} (protocol "
                                        "{}). The session uses what both understand. Update the "
                                        "older side to get every feature."),
                           *in.remote_version, kVersion, zk::proto::kProtocolVersion)});
  }
  out.push_back(
      {K::Lock,
       fmt::format("🔒 {}", access),
       {},
       fill_placeholders(tweaks::text("End-to-end encrypted (Noise). Host key fingerprint: {}"),
                         in.fingerprint)});
  return out;
}

widgets::Box handle_zone(const widgets::Box& content) {
  const float c = (content.min_x + content.max_x) / 2.0F;
  return widgets::Box{c - 45.0F, content.min_y, c + 45.0F, content.min_y + 4.0F};
}

bool float_step(FloatState& state, const FloatInputs& in) {
  bool kept = false;
  if (in.pointer) {
    const float x = (*in.pointer)[0], y = (*in.pointer)[1];
    if (handle_zone(in.content).contains(x, y)) {
      kept = true;
    } else if (state.until) {
      bool near = false;
      if (state.rect) {
        const widgets::Box r = *state.rect;
        near = widgets::Box{r.min_x - kFloatSlack, r.min_y - kFloatSlack, r.max_x + kFloatSlack,
                            r.max_y + kFloatSlack}
                   .contains(x, y);
      }
      kept = near || in.over_layer;
    }
  }
  if (!kept && state.until && state.popup_open) kept = true;
  if (kept) state.until = in.now + kFloatLinger;
  if (state.until && in.now < *state.until) return true;
  state = FloatState{};
  return false;
}

ScreenChoice choose_screen(const ScreenInputs& in) {
  const ConnectionState& s = in.state;
  switch (s.kind) {
    case Kind::Connected:
      if (in.terminal) return {Screen::Terminal, {}};
      return {in.has_picture ? Screen::Picture : Screen::FirstFrame, {}};
    case Kind::Connecting:
      return {Screen::Connecting, {}};
    case Kind::NeedPassword:
      return {Screen::Prompt, kPasswordWanted, false};
    case Kind::Closed:
      if (s.reason == kWrongPassword) return {Screen::Prompt, kWrongPassword, true};
      if (in.connection_lost) return {Screen::Ended, {}};
      if (in.direct) return {Screen::Prompt, s.reason, true};
      return {in.reconnect_pending ? Screen::SignedIn : Screen::Ended, {}};
  }
  return {Screen::Ended, {}};
}

bool clipboard_wait_shown(const zk::client::ClipboardProgress& progress,
                          std::chrono::steady_clock::time_point now) {
  return progress.total > 262144 || now - progress.started > std::chrono::milliseconds(400);
}

std::string clipboard_amount_text(std::uint64_t done, std::uint64_t total) {
  return fmt::format("{:.1f} of {:.1f} MB", static_cast<double>(done) / 1048576.0,
                     static_cast<double>(total) / 1048576.0);
}

}  // namespace zorvik::gui::viewer
