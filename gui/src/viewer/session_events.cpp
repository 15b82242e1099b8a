#include <imgui.h>

#include <fmt/format.h>

#include "zk/base/log.hpp"
#include "zorvik/gui/tweaks_lookup.hpp"
#include "zorvik/gui/viewer/event_handlers.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/gui/widgets/symbols.hpp"
#include "zorvik/host/version.hpp"

namespace zorvik::gui::viewer {

namespace {

constexpr std::string_view kTarget = "zorvik::gui::viewer";
// The host keeps a chat name of at most 60 characters.
constexpr std::size_t kMostNameCharacters = 60;
namespace ev = zk::client::events;
namespace th = zk::proto::to_host;

}  // namespace

void SessionWindow::drain_events(shell::GuiContext& ctx) {
  // A session replaced by a reconnection is read until its end, for its last notices.
  for (auto it = draining_.begin(); it != draining_.end();) {
    bool ended = false;
    for (auto& event : it->shared->take_events()) {
      if (auto* notice = std::get_if<ev::Notice>(&event)) add_notice(notice->text);
      ended = ended || std::holds_alternative<ev::Ended>(event);
    }
    it = ended ? draining_.erase(it) : it + 1;
  }

  // One handler a kind of event: a kind without one does not compile.
  const auto handlers = Overloaded{
      [&](ev::Connected& e) { on_connected(e); },
      [&](ev::HostInfo& e) { on_host_info(e); },
      [&](ev::Displays& e) {
        displays_ = e.displays;
        shown_display_ = e.shown;
      },
      [&](ev::Notice& e) { add_notice(e.text); },
      [&](ev::ChatLine& e) {
        store_chat_message(remote_author(), e.text);
        log_event(session_log::Kind::Chat, remote_author(), e.text);
        chat_entries_.push_back({.mine = false, .text = e.text});
        if (!chat_open_) ++unread_chat_;
        if (context_.settings->chat_sound && context_.chime) context_.chime();
      },
      [&](ev::ChatPicture& e) {
        add_chat_picture(ctx, false, e.name,
                         std::make_shared<const std::vector<std::uint8_t>>(std::move(e.data)));
        if (!chat_open_) ++unread_chat_;
        if (context_.settings->chat_sound && context_.chime) context_.chime();
      },
      [&](ev::ChatName& e) {
        chat_name_.reset();
        if (e.name && e.name->find_first_not_of(" \t\r\n") != std::string::npos) {
          // The other side's text: one line, as long as a name may be where it is typed.
          std::string name(macros::first_characters(*e.name, kMostNameCharacters));
          for (char& c : name)
            if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = ' ';
          chat_name_ = std::move(name);
        }
      },
      [&](ev::AccessChanged& e) {
        zk::log::info(kTarget, "session window {}: access now {}", number_,
                      zk::proto::access_level_text(e.level));
        const bool watches = e.level == zk::proto::AccessLevel::View;
        if (watches) {
          session_.keys->clear();
          send(th::ReleaseAll{});
          lock_wanted_ = false;
        }
        log_event(session_log::Kind::Control, log_user(),
                  watches ? "watches (no control)" : "has control");
        access_level_ = e.level;
        waiting_for_control_ = false;
        if (e.text) add_notice(*e.text);
      },
      [&](ev::ControlQuestion& e) {
        handover_questions_.push_back({e.id, e.asker});
        if (context_.settings->chat_sound && context_.chime) context_.chime();
      },
      [&](ev::FileAccess& e) { file_access_ = e.granted ? 1 : 0; },
      [&](ev::SessionLogged& e) {
        if (std::find(log_keepers_.begin(), log_keepers_.end(), e.keeper) == log_keepers_.end()) {
          // A transcript begun already gets the note now; one begun later, when it is made.
          if (chat_store_) {
            if (auto noted = chat_store_->note(
                    fmt::format("🔒 {} keeps a log of this session, its chat included.", e.keeper));
                !noted) {
              zk::log::warn(kTarget, "session window {}: cannot keep the chat: {}", number_,
                            noted.error().chained_text());
            }
          }
          log_keepers_.push_back(e.keeper);
        }
      },
      [&](ev::Annotation& e) {
        (void)board_.apply(e.op);
        ctx.request_repaint();
      },
      [&](ev::Handover& e) {
        const Instant now = clock();
        handover_plan_ = HandoverPlan{now + std::chrono::seconds(60),
                                      now + std::chrono::milliseconds(e.delay_ms)};
      },
      [&](ev::FolderListing& e) {
        if (files_)
          files_->on_listing({&session_, context_.runtime}, e.listing.path, e.listing.entries,
                             e.listing.error);
        wake_files_window();
      },
      [&](ev::TransferProgress& e) {
        if (e.finished && !e.error)
          log_event(session_log::Kind::File, log_user(),
                    fmt::format("copied {} ({})", e.name, size_text(std::max(e.bytes, e.total))));
        const bool mine =
            files_ && files_->finish_transfer(e.id, e.name, e.finished, e.error, e.bytes, e.total);
        // A host can end any number of ids this window never used: the first is told, the
        // rest dropped.
        if (!mine && e.finished && !foreign_transfers_told_) {
          foreign_transfers_told_ = true;
          zk::log::warn(kTarget,
                        "session window {}: the host ended transfer {} that this window never "
                        "started; more of them are dropped untold",
                        number_, e.id);
          if (e.error) add_notice(fmt::format("Transfer failed: {}", *e.error));
        }
        wake_files_window();
      },
      [&](ev::NeedPassword&) {
        set_state({ConnectionState::Kind::NeedPassword, {}});
      },
      [&](ev::SessionKind& e) {
        if (e.kind == zk::proto::DeviceKind::Terminal) {
          title_ = fmt::format("{} — terminal — Zorvik", remote_name_);
          open_terminal();
          chat_open_ = false;
        } else if (e.kind == zk::proto::DeviceKind::Console) {
          title_ = fmt::format("{} — console — Zorvik", remote_name_);
        }
      },
      [&](ev::ShellOutput& e) {
        open_terminal();
        take_shell_output(e.bytes);
      },
      [&](ev::ShellEnded& e) {
        shell_end_pending_ = zk::proto::to_controller::TerminalEnded{e.exit_code};
        add_notice(e.exit_code ? fmt::format("The remote shell ended (exit code {}).", *e.exit_code)
                               : std::string("The remote shell ended."));
      },
      [&](ev::PowerToysSkip& e) { on_powertoys_report(e.skip); },
      [&](ev::Ended& e) { on_ended(e); },
  };
  static_assert(handles_every_kind<decltype(handlers), zk::client::ViewerEvent>);
  for (auto& event : session_.shared->take_events())
    std::visit(handlers, event);

  feed_shell_backlog(ctx);
  show_picture(ctx);
  poll_picture_job(ctx);
  take_decoded_pictures(ctx);

  expire_notices();
}

void SessionWindow::take_shell_output(const std::vector<std::uint8_t>& bytes) {
  // A terminal keeps its scroll-back, not every byte ever sent: past this much output waiting to
  // be parsed, the oldest of it goes unshown. Cut once twice as much waits, so that a flood moves
  // each byte once.
  constexpr std::size_t kKeptUnparsedBytes = 4 * 1024 * 1024;
  shell_backlog_.insert(shell_backlog_.end(), bytes.begin(), bytes.end());
  const std::size_t unparsed = shell_backlog_.size() - shell_backlog_fed_;
  if (unparsed <= 2 * kKeptUnparsedBytes) return;
  const std::size_t drop = unparsed - kKeptUnparsedBytes;
  shell_skipped_bytes_ += drop;
  shell_gap_ = true;
  shell_backlog_.erase(
      shell_backlog_.begin(),
      shell_backlog_.begin() + static_cast<std::ptrdiff_t>(shell_backlog_fed_ + drop));
  shell_backlog_fed_ = 0;
}

void SessionWindow::note_shell_gap() {
  if (!shell_gap_) return;
  shell_gap_ = false;
  open_terminal().model.restart_after_gap();
  const double mib = static_cast<double>(shell_skipped_bytes_) / (1024.0 * 1024.0);
  shell_skipped_bytes_ = 0;
  add_notice(fmt::format(
      fmt::runtime(tweaks::text(
          "The remote shell wrote faster than it could be shown: {:.1f} MB of its output were "
          "skipped.")),
      mib));
}

void SessionWindow::feed_shell_backlog(shell::GuiContext& ctx) {
  // A share of the pass's time, however fast the machine parses; at least one piece a pass, so a
  // flood always moves on. Real time, not the window's clock: tests may hold that one still. A
  // piece is measured in the cells it may touch, not in bytes: three bytes can clear or scroll a
  // whole screen, and a kilobyte of them takes seconds on a large one. A piece of this many
  // cells takes a millisecond or two.
  constexpr std::size_t kCellsAPiece = 256 * 1024;
  constexpr auto kBudget = std::chrono::milliseconds(8);
  const auto started = std::chrono::steady_clock::now();
  note_shell_gap();
  while (shell_backlog_fed_ < shell_backlog_.size()) {
    shell_backlog_fed_ += open_terminal().model.feed_some(
        std::span(shell_backlog_).subspan(shell_backlog_fed_), kCellsAPiece);
    if (std::chrono::steady_clock::now() - started >= kBudget) break;
  }
  if (shell_backlog_fed_ == shell_backlog_.size()) {
    shell_backlog_.clear();
    shell_backlog_fed_ = 0;
    // A flood's buffer goes with it.
    if (shell_backlog_.capacity() > 1024 * 1024) shell_backlog_.shrink_to_fit();
  } else {
    if (shell_backlog_fed_ >= 1024 * 1024 && shell_backlog_fed_ * 2 >= shell_backlog_.size()) {
      shell_backlog_.erase(
          shell_backlog_.begin(),
          shell_backlog_.begin() + static_cast<std::ptrdiff_t>(shell_backlog_fed_));
      shell_backlog_fed_ = 0;
    }
    ctx.request_repaint();
  }
  if (shell_backlog_.empty() && shell_end_pending_) {
    if (terminal_) terminal_->shell_end = *shell_end_pending_;
    shell_end_pending_.reset();
  }
}

void SessionWindow::on_connected(const ev::Connected& e) {
  if (e.version_mismatch) {
    add_notice(fmt::format(
        "Version mismatch: the remote computer runs {}, this is Zorvik {}. It still works, but "
        "newer features may be missing. Update the older side.",
        *e.version_mismatch, kVersion));
  }
  version_mismatch_ = e.version_mismatch;
  title_ = files_only_ ? fmt::format("Files — {} — Zorvik", e.host_name)
                       : fmt::format("{} — Zorvik", e.host_name);
  remote_name_ = e.host_name;
  remote_system_ = e.system;
  host_fingerprint_ = e.fingerprint;
  access_level_ = access_at_connection_ = e.access;
  start_session_log(e.host_name, e.access);
  set_state({ConnectionState::Kind::Connected, {}});
  if (files_only_) send(th::FilesOnly{});
  send(th::SetQuality{static_cast<zk::proto::Quality>(std::min<std::uint8_t>(quality_, 2))});
  send(th::SetMaxFps{context_.frame_rate_limit});
  if (sound_on_) send(th::SetSound{context_.sound_bitrate});
  if (files_only_ || files_open_) files_open_ = !files_only_;
}

void SessionWindow::on_host_info(const ev::HostInfo& e) {
  system_summary_ = e.facts;
  displays_ = e.displays;
  shown_display_ = e.shown;
  if (displays_.size() < 2) return;
  std::optional<settings::RememberedDisplay> remembered;
  {
    std::lock_guard lock(context_.last_displays->mutex);
    auto& map = context_.last_displays->displays;
    if (auto it = map.find(remote_key()); it != map.end()) remembered = it->second;
  }
  if (!remembered) return;
  const zk::proto::DisplayInfo* chosen = nullptr;
  for (const auto& d : displays_) {
    if (d.name == remembered->name) {
      chosen = &d;
      break;
    }
  }
  if (!chosen) {
    for (const auto& d : displays_) {
      if (d.index == remembered->index) {
        chosen = &d;
        break;
      }
    }
  }
  if (chosen && chosen->index != shown_display_) {
    zk::log::info(kTarget, "session window {}: showing monitor {} ({}) as last time", number_,
                  chosen->index + 1, chosen->name);
    shown_display_ = chosen->index;
    send(th::SelectDisplay{chosen->index});
  }
}

void SessionWindow::on_ended(const ev::Ended& e) {
  session_ended_ = true;
  if (state_.kind == ConnectionState::Kind::NeedPassword) return;
  const bool was_connected = state_.kind == ConnectionState::Kind::Connected;
  set_state(e.reason ? ConnectionState::closed(*e.reason, e.kind)
                     : ConnectionState{ConnectionState::Kind::Connecting, {}});
  connection_lost_ = e.connection_lost && e.reason.has_value();
  if (was_connected && !handover_plan_ && !context_.settings->keep_ended_sessions) {
    // Neither person ended it: the window stays with the reason and offers to connect again.
    if (connection_lost_) {
      zk::log::info(kTarget, "session window {}: {}; the window stays to connect again", number_,
                    *e.reason);
      return;
    }
    zk::log::info(kTarget, "session window {}: the remote computer ended the session", number_);
    close();
  }
}

void SessionWindow::show_picture(shell::GuiContext& ctx) {
  auto picture = session_.shared->take_latest_picture();
  if (!picture || picture->frame == shown_frame_ || !picture->pixels) return;
  shown_frame_ = picture->frame;
  if (shown_size_ != std::array{picture->width, picture->height}) {
    zk::log::debug(kTarget, "session window {}: showing {}x{} video (frame #{})", number_,
                   picture->width, picture->height, picture->frame);
  }
  session_.shared->frames_shown.fetch_add(1);
  texture_ = ctx.update_texture(texture_name(), *picture->pixels, picture->width, picture->height,
                                true, picture->changed_rows, picture->changed_columns);
  shown_size_ = {picture->width, picture->height};
  // The frame that draws the texture is rendered and swapped right after this pass.
  if (picture->host_frame != 0) {
    if (const zk::media::FrameTracer trace = session_.shared->frame_tracer.get())
      trace(picture->host_frame, zk::media::TraceStep::kPresent, zk::media::TraceClock::now());
  }
}

}  // namespace zorvik::gui::viewer
