#include "zk/client/dispatch.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zk/client/chat_picture.hpp"
#include "zk/client/host_texts.hpp"
#include "zk/client/recording_hooks.hpp"
#include "zk/client/session_options.hpp"
#include "zk/client/session_shared.hpp"
#include "zk/client/session_task.hpp"
#include "zk/net/handshake_peer_name.hpp"

namespace zk::client {

namespace {

constexpr const char* kLog = "zk_client";
namespace tc = proto::to_controller;

std::uint8_t level_byte(proto::AccessLevel level) {
  return static_cast<std::uint8_t>(level);
}

std::string exit_code_text(const std::optional<std::int32_t>& code) {
  return code ? fmt::format("Some({})", *code) : std::string("None");
}

// A host may list thousands: the log names a few.
std::string display_sizes(const std::vector<proto::DisplayInfo>& displays) {
  constexpr std::size_t kNamed = 8;
  std::string out;
  for (std::size_t i = 0; i < displays.size() && i < kNamed; ++i) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}x{}", displays[i].width, displays[i].height);
  }
  if (displays.size() > kNamed) out += fmt::format(", … {} more", displays.size() - kNamed);
  return out;
}

float seconds_since(Clock::time_point from, Clock::time_point now) {
  if (now <= from) return 0;
  return std::chrono::duration<float>(now - from).count();
}

// One handler per message kind; the result says whether the window is to be woken.
struct Dispatch {
  LoopContext& c;
  SessionShared& shared;
  Status status{};

  void post(ViewerEvent event) { shared.push_event(std::move(event)); }
  void set_may_control(proto::AccessLevel level) {
    shared.clipboard_state.lock()->may_control = level != proto::AccessLevel::View;
  }

  bool operator()(tc::HostInfo& m) {
    log::info(kLog, "session {}: host has {} display(s) [{}], showing #{}, access {}", c.label,
              m.displays.size(), display_sizes(m.displays), m.display,
              proto::access_level_text(m.level));
    bound_displays(m.displays);
    bound_system_summary(m.system);
    post(events::HostInfo{std::move(m.displays), std::move(m.system), m.display});
    set_may_control(m.level);
    post(events::AccessChanged{std::nullopt, level_byte(m.level)});
    return true;
  }

  bool operator()(tc::VideoFrame& m) {
    if (c.trace) c.trace(m.frame, media::TraceStep::kRead, media::TraceClock::now());
    shared.frames_received.fetch_add(1);
    ++c.period_frames;
    c.period_bytes += m.data.size();
    record_video_frame(shared, c.outgoing, m.data, m.width, m.height);
    switch (c.frames.offer(m.frame, std::move(m.data), m.keyframe)) {
      case FrameSender::Offer::Queued:
        break;
      case FrameSender::Offer::StartedDropping:
        log::warn(kLog,
                  "session {}: the video decoder is falling behind; frames are dropped up to the "
                  "next key frame",
                  c.label);
        c.outgoing.push(proto::to_host::RequestKeyframe{});
        [[fallthrough]];
      case FrameSender::Offer::Dropped:
        // Still acknowledged, so that the host's rate control slows down.
        c.outgoing.push(proto::to_host::VideoAck{m.frame});
        break;
      case FrameSender::Offer::Closed:
        status = fail(Error::from_text(std::string(kDecoderStoppedText)));
        break;
    }
    return false;
  }

  bool operator()(tc::LegacyPoint&) { return true; }

  bool operator()(tc::ClipboardText& m) {
    c.clipboard.push(clipboard_requests::HostText{std::move(m.text)});
    return true;
  }

  bool operator()(tc::Chat& m) {
    post(events::ChatLine{cut_chat_line(std::move(m.text))});
    return true;
  }

  bool operator()(tc::FolderListing& m) {
    if (m.error) m.error = host_notice_text(*m.error);
    post(events::FolderListing{std::move(m)});
    return true;
  }

  bool operator()(tc::FetchStart& m) {
    c.files.on_start(shared, m);
    return true;
  }
  bool operator()(tc::FetchChunk& m) {
    c.files.on_data(shared, m);
    return true;
  }
  bool operator()(tc::TransferDone& m) {
    if (m.error) m.error = host_notice_text(*m.error);
    c.files.on_end(shared, m);
    return true;
  }

  bool operator()(tc::Notice& m) {
    // A flood of notices writes a few lines a minute, and says how many it left out.
    if (c.notice_log.allow(c.clock->now()))
      log::info(kLog, "session {}: notice from the host: \"{}\"{}", c.label,
                net::log_peer_text(m.text), c.notice_log.take_skipped_text());
    post(events::Notice{host_notice_text(m.text)});
    return true;
  }

  bool operator()(tc::Pong& m) {
    const auto now = c.clock->now();
    if (c.silence_warned)
      log::info(kLog, "session {}: the host answers again after {:.0f}s", c.label,
                seconds_since(c.last_heard, now));
    c.silence_warned = false;
    c.last_heard = now;
    const std::uint64_t here = c.clock->unix_ms();
    const std::uint64_t rtt = here > m.value ? here - m.value : 0;
    shared.stats.lock()->rtt_ms = static_cast<std::uint32_t>(
        std::min<std::uint64_t>(rtt, std::numeric_limits<std::uint32_t>::max()));
    return false;
  }

  bool operator()(tc::DisplayList& m) {
    bound_displays(m.displays);
    post(events::Displays{std::move(m.displays), m.current});
    return true;
  }

  bool operator()(tc::Audio& m) {
    shared.sound_packets.fetch_add(1);
    record_audio_packet(shared, c.outgoing, m.seq, m.data);
    if (shared.sound_on.load()) c.sound.try_push(SoundItem{m.seq, std::move(m.data)});
    return false;
  }

  bool operator()(tc::SessionKind& m) {
    log::info(kLog, "session {}: a {} session", c.label, proto::device_kind_text(m.kind));
    post(events::SessionKind{static_cast<std::uint8_t>(m.kind)});
    return true;
  }

  bool operator()(tc::TerminalOutput& m) {
    post(events::ShellOutput{std::move(m.data)});
    return true;
  }

  bool operator()(tc::TerminalEnded& m) {
    log::info(kLog, "session {}: the remote shell ended (exit code {})", c.label,
              exit_code_text(m.exit_code));
    post(events::ShellEnded{m.exit_code});
    return true;
  }

  bool operator()(tc::ChatName& m) {
    post(events::ChatName{std::move(m.name)});
    return true;
  }

  bool operator()(tc::Access& m) {
    set_may_control(m.level);
    if (m.text) m.text = host_notice_text(*m.text);
    post(events::AccessChanged{std::move(m.text), level_byte(m.level)});
    return true;
  }

  bool operator()(tc::ControlRequest& m) {
    post(events::ControlQuestion{m.id, net::sanitize_peer_name(m.asker)});
    return true;
  }

  bool operator()(tc::FileAccess& m) {
    post(events::FileAccess{m.allowed});
    return true;
  }

  bool operator()(tc::Handover& m) {
    log::info(kLog, "session {}: the computer hands over to its desktop; connecting again in {} ms",
              c.label, m.delay_ms);
    post(events::Handover{m.delay_ms});
    return true;
  }

  bool operator()(tc::SkipKeyRemaps& m) {
    post(events::PowerToysSkip{m.skip});
    return true;
  }

  bool operator()(tc::KeepsLog& m) {
    post(events::SessionLogged{net::sanitize_peer_name(m.keeper)});
    return true;
  }

  bool operator()(tc::Annotate& m) {
    post(events::Annotation{std::move(m.annotate)});
    return true;
  }

  bool operator()(tc::ChatPicture& m) {
    if (auto refusal = chat_picture_refusal(m.data)) {
      log::warn(kLog, "session {}: {}", c.label, *refusal);
    } else {
      post(events::ChatPicture{std::move(m.name), std::move(m.data)});
    }
    return true;
  }

  bool operator()(tc::ClipboardInfo& m) {
    log::info(kLog, "session {}: its clipboard: a {} computer's, {}", c.label,
              net::log_peer_text(m.platform, net::kMaxPeerOsChars),
              m.shared ? "shared" : "not shared");
    c.clipboard.push(
        clipboard_requests::HostClipboardInfo{std::move(m.platform), m.shared, m.present});
    return true;
  }

  bool operator()(tc::ClipboardChunk& m) {
    auto outcome = c.assembly.add_chunk(m.id, m.index, m.count, m.data);
    if (auto* failed = std::get_if<proto::ClipboardAssembly::Failed>(&outcome)) {
      shared.clipboard_state.lock()->progress.reset();
      post(events::Notice{proto::controller_clipboard_not_arrived_text(failed->text)});
    } else if (auto* complete = std::get_if<proto::ClipboardAssembly::Complete>(&outcome)) {
      c.clipboard.push(clipboard_requests::Arrived{std::move(complete->content), m.id});
    } else if (c.assembly.active()) {
      c.clipboard.push(clipboard_requests::Progress{
          c.assembly.received_bytes(),
          std::uint64_t{m.count} * std::uint64_t{proto::kClipboardChunk}});
    }
    return true;
  }

  bool operator()(tc::ClipboardResult& m) {
    c.paste_answers.push(PasteAnswer{m.id, static_cast<std::uint8_t>(m.pasted ? 1 : 0)});
    c.clipboard.push(clipboard_requests::TransferResult{std::move(m.error), m.id, m.written});
    return true;
  }

  bool operator()(tc::CpuUsage& m) {
    if (std::isfinite(m.percent))
      shared.stats.lock()->remote_cpu = std::clamp(m.percent, 0.0F, 100.0F);
    return true;
  }
};

}  // namespace

void start_loop_times(LoopContext& c) {
  const auto now = c.clock->now();
  c.rate_start = now;
  c.last_statistics = now;
  c.last_heard = now;
}

Status dispatch_host_message(LoopContext& c, proto::HostToController message) {
  Dispatch dispatch{c, *c.shared};
  const bool wake = std::visit(dispatch, message);
  if (wake && c.wake) c.wake();
  return std::move(dispatch.status);
}

Status run_tick(LoopContext& c) {
  SessionShared& shared = *c.shared;
  const auto now = c.clock->now();
  c.outgoing.push(proto::to_host::Ping{c.clock->unix_ms()});

  const float period = seconds_since(c.rate_start, now);
  if (period >= 1.0F) {
    {
      auto stats = shared.stats.lock();
      stats->fps = static_cast<float>(c.period_frames) / period;
      stats->kbps = static_cast<float>(c.period_bytes) * 8.0F / 1000.0F / period;
    }
    c.period_frames = 0;
    c.period_bytes = 0;
    c.rate_start = now;
  }

  const auto silent = now > c.last_heard ? now - c.last_heard : Clock::duration::zero();
  if (silent > kSilenceWarning && !c.silence_warned) {
    c.silence_warned = true;
    log::warn(kLog, "session {}: the host has not answered for {:.0f}s; {}", c.label,
              std::chrono::duration<float>(silent).count(), shared.counters_line());
  }
  if (silent > kSilenceLimit)
    return fail(connection_lost(fmt::format(
        "connection lost: the computer has not answered for {}s", kSilenceLimit.count())));

  if (now - c.last_statistics >= kStatisticsPeriod) {
    c.last_statistics = now;
    const SessionStats stats = shared.stats.get();
    log::debug(kLog, "session {}: {:.0f} fps, {:.0f} kbit/s, rtt {} ms; {}", c.label, stats.fps,
               stats.kbps, stats.rtt_ms, shared.counters_line());
  }
  return {};
}

}  // namespace zk::client
