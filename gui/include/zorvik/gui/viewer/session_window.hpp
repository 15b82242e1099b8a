// The controller's window onto one remote computer: one native window per connection, owning
// the session's handle and everything the user sees of it. The support window keeps each one
// shared behind a lock; the native window's frames lock it for the whole frame.
#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "zk/client/annotate/board.hpp"
#include "zk/client/api_client.hpp"
#include "zk/client/client_session.hpp"
#include "zk/client/files/file_names.hpp"
#include "zk/client/locked.hpp"
#include "zk/client/macros/macro_playback.hpp"
#include "zk/client/route.hpp"
#include "zk/client/session_port.hpp"
#include "zk/media/chime.hpp"
#include "zk/media/system_clipboard.hpp"
#include "zk/proto/host_records.hpp"
#include "zorvik/gui/chat/chat_pictures.hpp"
#include "zorvik/gui/chat/picture_jobs.hpp"
#include "zorvik/gui/draw/draw_input.hpp"
#include "zorvik/gui/draw/draw_state.hpp"
#include "zorvik/gui/draw/mark_cache.hpp"
#include "zorvik/gui/files/file_transfer_window.hpp"
#include "zorvik/gui/keyhook/keyboard_hook.hpp"
#include "zorvik/gui/macros/macros_window.hpp"
#include "zorvik/gui/markdown/render_markdown.hpp"
#include "zorvik/gui/shell/file_dialogs.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/viewer/frame_helpers.hpp"
#include "zorvik/gui/viewer/macro_seam.hpp"
#include "zorvik/gui/viewer/terminal_view.hpp"
#include "zorvik/gui/viewer/toolbar_model.hpp"
#include "zorvik/gui/widgets/widget_record.hpp"
#include "zorvik/host/chat/chat_store.hpp"
#include "zorvik/host/diag/ui_watch.hpp"
#include "zorvik/host/session_log/session_log.hpp"
#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/local_records.hpp"
#include "zorvik/host/settings/settings_store.hpp"
#include "zorvik/host/util/open_in_explorer.hpp"

namespace zorvik::gui::viewer {

using Instant = std::chrono::steady_clock::time_point;
// Starts a connection; `wake` asks the window for a frame, from any thread.
using Connector = std::function<zk::client::ClientSession(const zk::client::ConnectRequest&,
                                                          zk::client::Wake wake)>;

// Where screenshots and recordings go; an empty path stands for the default folder.
struct CaptureFolders {
  std::filesystem::path screenshots;
  std::filesystem::path recordings;
};

// Where this side keeps a log of its sessions: the organisation's server and the account's
// token the log is uploaded with, the name the host is told keeps it, and this side's own name
// in it.
struct SessionLogTarget {
  std::string server_url;
  std::string token;
  std::string keeper;
  std::string user;
};

// The target the settings give: a log is kept when the account signed in here belongs to the
// organisation whose policy for this computer keeps session logs (the same server); none
// otherwise.
std::optional<SessionLogTarget> session_log_target(const settings::Config& config);

// The settings a session window reads every frame, shared with the support window; each flag
// is used on its own, without a lock.
struct SettingsView {
  // Read at each screenshot and recording.
  zk::client::Locked<CaptureFolders> capture_folders;
  std::atomic<bool> floating_toolbar{false};
  // Raised when a session window changed `floating_toolbar`.
  std::atomic<bool> floating_toolbar_changed{false};
  std::atomic<bool> show_session_stats{false};
  std::atomic<bool> chat_sound{true};
  std::atomic<bool> keep_ended_sessions{false};
  std::atomic<float> chat_text_size{16.0F};
  // Where chat transcripts go; none when chat history is off. Set before any window opens.
  std::optional<std::filesystem::path> chat_history_folder;
  // None: this side keeps no session logs. Read as each session connects.
  zk::client::Locked<std::optional<SessionLogTarget>> session_log_target;
};

// How keys go to the remote; shared by every window and the keyboard hook's thread.
struct KeyboardOptions {
  std::atomic<bool> single_key_presses{false};
  std::atomic<bool> hold_long_presses{false};
  // Set by a window that changed the two above.
  std::atomic<bool> changed{false};
  zk::client::KeyOptions options() const { return {single_key_presses, hold_long_presses}; }
};

// The display last shown per remote computer, and whether the map changed since it was saved.
struct RememberedDisplays {
  std::mutex mutex;
  std::map<std::string, settings::RememberedDisplay> displays;
  bool changed = false;
};

// Opens this computer's clipboard.
using ClipboardOpener = std::function<zk::media::SystemClipboard()>;

// The user's macros, one list for the support window and every session window of the program.
struct SharedMacros {
  std::mutex mutex;
  std::vector<zorvik::settings::MacroDef> macros;
  // Set when a window changed the list, which that window saved at once (keep_macros).
  bool changed = false;
};

// What the support window hands each session window.
struct ViewerContext {
  boost::asio::any_io_executor runtime;
  std::shared_ptr<SharedMacros> macros = std::make_shared<SharedMacros>();
  std::shared_ptr<SettingsView> settings = std::make_shared<SettingsView>();
  std::shared_ptr<KeyboardOptions> key_modes = std::make_shared<KeyboardOptions>();
  Connector connector;
  std::shared_ptr<RememberedDisplays> last_displays = std::make_shared<RememberedDisplays>();
  std::uint32_t frame_rate_limit = 30;
  std::uint32_t sound_bitrate = 0;
  // The chat's file dialogs, the program that shows an opened picture, and its sound.
  std::shared_ptr<shell::FileDialogs> dialogs = shell::zenity_file_dialogs();
  std::function<void(const std::string& path)> open_file = [](const std::string& path) {
    util::open_in_explorer(path);
  };
  std::function<void()> chime = [] { zk::media::spawn_chime(); };
  // Plays a macro text.
  SpawnMacro spawn_macro = play_macros();
  ClipboardOpener open_clipboard = [] { return zk::media::SystemClipboard::open(); };
  // Whether the process's keyboard hook is installed (it starts on the first ask); while it is,
  // keys reach the remote computer only through it.
  std::function<bool()> keyboard_hook = [] { return keyhook::keyboard_hook_available(); };

  // ---- The settings this window changes ----
  // Where a changed macro list or keyboard mode is saved, at once; none keeps them for this run.
  std::shared_ptr<settings::SettingsStore> settings_store;
};

struct TimedNotice {
  std::string text;
  Instant shown_at;
  std::chrono::milliseconds lifetime{10000};
  // The same text again while it was shown, folded into it.
  std::size_t more = 0;
};

struct HandoverPlan {
  Instant give_up_at;
  Instant reconnect_at;
};

struct HandoverQuestion {
  std::uint32_t id = 0;
  std::string asker;
};

// One line of the chat panel, oldest first.
struct ChatEntry {
  // This side sent it.
  bool mine = false;
  std::string text;
  // Laid out at this width to this height; rows out of view are skipped by it.
  float laid_width = 0.0F;
  float height = 0.0F;
  markdown::KeptLayout markdown{};
  // A picture line: `text` is its name.
  struct Picture {
    std::uint64_t key = 0;
    std::string name;
    std::shared_ptr<const std::vector<std::uint8_t>> bytes;
    // The file the transcript keeps it in; none when it could not be kept.
    std::optional<std::filesystem::path> path;
    // Once decoded; a picture that cannot be shown stays its name.
    std::optional<chat::ChatPictureTexture> texture;
    bool undecodable = false;
  };
  std::optional<Picture> picture = std::nullopt;
};

// The chat's text size from the settings, within what the panel can show.
float chat_base_size(float configured);
// What goes out of a draft: none when it is empty or only white space, else the draft with its
// trailing white space removed (leading white space and inner line breaks kept).
std::optional<std::string> chat_text_to_send(std::string_view draft);

// Keys down on the remote: modifiers, other keys, and C, X or V pressed for a copy, cut or paste.
struct HeldKeys {
  std::set<std::uint8_t> modifiers;
  std::set<std::uint8_t> others;
  std::set<std::uint8_t> copy_paste;
};

struct ModifierState {
  bool alt = false;
  bool ctrl = false;
  bool shift = false;
  bool mac_cmd = false;
  bool command = false;
  friend bool operator==(const ModifierState&, const ModifierState&) = default;
};

struct Rect {
  float min_x = 0, min_y = 0, max_x = 0, max_y = 0;
  float width() const { return max_x - min_x; }
  float height() const { return max_y - min_y; }
  bool contains(float x, float y) const {
    return x >= min_x && x < max_x && y >= min_y && y < max_y;
  }
  friend bool operator==(const Rect&, const Rect&) = default;
};

// The picture of w x h pixels fitted into `area`, centred: scale min(width / w, height / h)
// (width / w when the height gives no number), never below 0.05.
Rect fit_picture(const Rect& area, std::uint32_t w, std::uint32_t h);
float clamp_scroll(float value, float max);
// "{} B" below 1024, else one decimal with KB, MB, GB or TB.
inline std::string size_text(std::uint64_t bytes) {
  return zk::client::files::format_size(bytes);
}
// The target's text: the grouped device ID, or the address as typed for a direct route.
std::string target_text(const zk::client::Route& route);

// The pointer over the picture this frame, for input forwarding.
struct PointerFrame {
  // Over the picture and nothing of the interface covering it.
  bool over = false;
  std::optional<std::array<float, 2>> position;
};

class SessionWindow {
 public:
  SessionWindow(std::uint64_t number, zk::client::ConnectRequest request, ViewerContext context,
                bool files_only, std::uint8_t quality, bool fullscreen);
  ~SessionWindow();
  SessionWindow(const SessionWindow&) = delete;
  SessionWindow& operator=(const SessionWindow&) = delete;

  // Keeps this window's native window open for the main window's frame.
  static void show_viewport(const std::shared_ptr<struct SharedWindow>& window,
                            shell::GuiContext& ctx);

  // One frame of the window.
  void ui(shell::GuiContext& ctx);
  // Ends the session from this window; may be called more than once.
  void close();
  void set_state(ConnectionState state);
  void send_annotations(const std::vector<zk::proto::Annotate>& operations);
  void store_chat_message(const std::string& author, const std::string& message);
  // Types a macro text on the remote computer; each problem it has becomes a notice.
  void run_macro_text(const std::string& text);
  // The Macros window's state; "Manage macros…" opens it.
  macros::MacrosWindowState& macros_ui() { return macros_ui_; }
  // Closes the macros' gate: every run under way stops before its next step.
  void stop_macros() { macro_gate_->stop_runs(); }

  // The session's news since the last frame, the newest picture and the notices' expiry.
  void drain_events(shell::GuiContext& ctx);
  std::string remote_key() const;
  void toggle_files();

  // The central area: a state view or the picture with its input.
  void screen_panel(shell::GuiContext& ctx, const Rect& area, bool show_terminal);
  // The frame's input events in order, over the picture drawn at `picture_rect`.
  void forward_input(const std::vector<shell::InputEvent>& events, const PointerFrame& pointer);
  void sync_modifiers(const ModifierState& local);
  void release_pointer();
  // The toolbar's row: "End session", the session's entries, then the status line (docked
  // right to left, or inline when floating).
  void toolbar_row(shell::GuiContext& ctx, bool floating = false);
  // Shows the remote monitor `display` and remembers it for this remote computer.
  void select_display(const zk::proto::DisplayInfo& display);
  // The toolbar's 📷 and record buttons; their outcome is a notice.
  void take_screenshot();
  void toggle_recording();

  void add_notice(std::string text);
  void add_notice(std::string text, std::chrono::milliseconds lifetime);

  // Drawing on or off, from the chord: refused with a notice by a host too old for drawing.
  void toggle_drawing();
  // The frame's drawing keys, taken out of its input before the GUI and the remote see it.
  void take_drawing_keys(std::vector<shell::InputEvent>& events);
  const draw::DrawState& draw_state() const { return draw_; }
  draw::DrawState& draw_state() { return draw_; }
  const zk::client::annotate::Board& board() const { return board_; }
  // What this window may do to others' marks: never erase them, clear all only in control.
  draw::DrawRights draw_rights() const;
  // Mark ids and the drawing's clock; settable for tests.
  draw::DrawSeams draw_seams = draw::default_draw_seams();

  // Read by tests and the support window.
  std::uint64_t number() const { return number_; }
  bool is_open() const { return open_; }
  const ConnectionState& state() const { return state_; }
  const std::string& title() const { return title_; }
  const std::string& shown_title() const { return shown_title_; }
  const zk::client::ConnectRequest& request() const { return request_; }
  const std::optional<zk::client::ConnectRequest>& pending_reconnect() const {
    return pending_reconnect_;
  }
  // The session ended because its connection was lost, not by either person.
  bool connection_lost() const { return connection_lost_; }
  const std::vector<TimedNotice>& notices() const { return notices_; }
  const HeldKeys& held_keys() const { return held_keys_; }
  std::uint32_t shown_display() const { return shown_display_; }
  std::optional<zk::proto::AccessLevel> access_level() const { return access_level_; }
  const std::optional<Rect>& picture_rect() const { return picture_rect_; }
  std::array<float, 2> scroll_offset() const { return scroll_offset_; }
  // What the window asks of its session, one call a thing.
  zk::client::SessionPort port() const { return zk::client::SessionPort(session_); }
  const zk::client::ClientSession& session() const { return session_; }
  // The remote shell's terminal, from the shell's opening or its first output on.
  const std::optional<TerminalView>& terminal() const { return terminal_; }
  // The widgets the last frame drew.
  const std::vector<widgets::WidgetRecord>& widgets() const { return widgets_; }
  // How many frames the window has drawn: a test waits for the next one after its press.
  std::uint64_t frames_drawn() const { return ui_watch_->passes.load(); }
  bool fit() const { return fit_; }
  bool view_only() const { return view_only_; }
  bool fullscreen() const { return fullscreen_; }
  std::uint8_t quality() const { return quality_; }
  bool sound_on() const { return sound_on_; }
  bool chat_open() const { return chat_open_; }
  bool picture_job_running() const { return picture_job_.has_value(); }
  std::uint64_t unread_chat() const { return unread_chat_; }
  bool files_open() const { return files_open_; }
  // The file transfer's state, once its view was first needed.
  files::FileTransferWindow* file_transfer() { return files_.get(); }
  bool waiting_for_control() const { return waiting_for_control_; }
  bool show_system_info() const { return show_system_info_; }
  float status_width() const { return status_width_; }
  const FloatState& float_state() const { return float_state_; }
  void set_chat_open(bool open);
  const std::vector<ChatEntry>& chat_entries() const { return chat_entries_; }
  const std::string& chat_draft() const { return chat_draft_; }
  // The name the other side's chat lines are shown and kept under.
  std::string chat_peer_name() const { return remote_author(); }
  // Lines the chat's message box shows, wrapped ones counted.
  std::size_t chat_box_lines() const { return chat_box_lines_; }
  // The chat box had the keyboard focus in the last frame.
  bool chat_box_active() const { return chat_box_active_; }
  void set_fit(bool fit) { fit_ = fit; }
  void set_view_only(bool on) { view_only_ = on; }
  void set_relative_mouse(bool on) { relative_mouse_ = on; }
  void set_hide_pointer(bool on) { hide_pointer_ = on; }
  bool pointer_locked() const { return pointer_locked_; }
  bool relative_mouse() const { return relative_mouse_; }
  bool hide_pointer() const { return hide_pointer_; }
  // Whether keys skip the remote computer's PowerToys remaps, as the switch shows it (none until
  // the host tells), and the choice made in this window.
  std::optional<bool> powertoys_skip() const { return powertoys_skip_; }
  std::optional<bool> powertoys_choice() const { return powertoys_choice_; }
  const macros::MacrosWindowState& macros_ui() const { return macros_ui_; }
  // The local pointer is hidden over the picture.
  bool cursor_hidden() const { return cursor_hidden_; }
  // Hand-over questions waiting for an answer, the one shown first.
  const std::vector<HandoverQuestion>& handover_questions() const { return handover_questions_; }
  // What the hand-over question's buttons do: answers the first question, which goes.
  void answer_handover(bool hand_over);
  std::string& password_input() { return password_input_; }
  // What the password prompt does on Enter: the typed password into a copy of the request.
  void confirm_password();

  // Settable clock for tests; the steady clock otherwise.
  std::function<Instant()> clock = [] { return std::chrono::steady_clock::now(); };

  // The session log this side keeps of the current connection, when it keeps one.
  const session_log::SessionLog* session_log() const {
    return session_log_ ? &*session_log_ : nullptr;
  }
  // Closes the current connection's log and starts its upload; nothing without one.
  void finish_session_log();
  // How logs are uploaded; settable for tests.
  zk::client::ApiOptions log_upload_options;
  // Who keeps a log of this session, this side first when it keeps one.
  const std::vector<std::string>& log_keepers() const { return log_keepers_; }

  // The file transfer's own native window, shown beside a full session while it is open and
  // connected: whether it is, and how the main window opens it then.
  bool files_window_shown() const;
  std::optional<shell::NativeOptions> files_window_options() const;
  // Draws a frame of the file transfer's own native window, in that window's GUI context.
  void files_window_ui(shell::GuiContext& ctx);
  // The widgets of the file transfer window's last frame.
  const std::vector<widgets::WidgetRecord>& files_widgets() const { return files_widgets_; }

 private:
  void on_connected(const zk::client::events::Connected& e);
  void on_host_info(const zk::client::events::HostInfo& e);
  void on_ended(const zk::client::events::Ended& e);
  void show_picture(shell::GuiContext& ctx);
  // The chat's pictures.
  bool pictures_supported() const;
  void chat_picture_buttons(shell::GuiContext& ctx);
  void poll_picture_job(shell::GuiContext& ctx);
  void add_chat_picture(shell::GuiContext& ctx, bool mine, std::string name,
                        std::shared_ptr<const std::vector<std::uint8_t>> bytes);
  void take_decoded_pictures(shell::GuiContext& ctx);
  void act_on_picture(const ChatEntry::Picture& picture, chat::PictureAction action);
  host::chat::ChatStore& chat_store();
  void reconnect_if_pending();
  void keyboard_hook_step(shell::GuiContext& ctx, bool focused);
  void capture_step(shell::GuiContext& ctx, bool focused, bool popup);
  // The toolbar's pieces.
  void session_toolbar(shell::GuiContext& ctx, bool enabled, bool compact);
  void toolbar_entry(shell::GuiContext& ctx, const ToolbarEntry& entry);
  void actions_menu(shell::GuiContext& ctx);
  void view_menu(shell::GuiContext& ctx);
  void send_keys_menu(shell::GuiContext& ctx);
  void function_keys_menu(shell::GuiContext& ctx);
  void macros_menu(shell::GuiContext& ctx);
  void controls_menu(shell::GuiContext& ctx);
  void clipboard_menu(shell::GuiContext& ctx, const ToolbarEntry& entry);
  // The "⌨ Terminal" label and the Terminal menu of a shell session.
  void terminal_menu(shell::GuiContext& ctx, const ToolbarEntry& entry);
  void remote_system_window(shell::GuiContext& ctx);
  // The host told whether its injected keys skip PowerToys remaps.
  void on_powertoys_report(bool skip);
  // The name in screenshot and recording file names: the remote's name, else the target.
  std::string capture_name() const;
  // Draws the docked status line at the row's right end; returns the width it took.
  float status_line_content(shell::GuiContext& ctx);
  void status_items_inline(shell::GuiContext& ctx, const std::vector<StatusItem>& items);
  std::vector<StatusItem> current_status_items() const;
  void floating_toolbar(shell::GuiContext& ctx, const Rect& content);
  void floating_status_strip(shell::GuiContext& ctx, const Rect& area);
  void chat_tab(shell::GuiContext& ctx, const Rect& area);
  // The screens shown instead of the picture.
  void password_prompt(shell::GuiContext& ctx, const Rect& area, const std::string& message,
                       bool failure);
  void connecting_screen(shell::GuiContext& ctx, const Rect& area);
  void first_frame_wait_screen(shell::GuiContext& ctx, const Rect& area);
  void signed_in_screen(shell::GuiContext& ctx, const Rect& area);
  void session_ended_screen(shell::GuiContext& ctx, const Rect& area);
  void clipboard_wait_overlay(shell::GuiContext& ctx);
  void closed_window_screen(shell::GuiContext& ctx);
  void picture_view(shell::GuiContext& ctx, const Rect& area);
  void paint_notices(const Rect& area) const;
  // What floats above the panels, then where the local pointer is held and whether it shows.
  void overlays(shell::GuiContext& ctx, bool focused, bool popup);
  void handover_window();
  // The gate follows whether input may be sent; the Macros window while it is open.
  void macros_step(shell::GuiContext& ctx);
  // The file transfer of a files-only window, drawn in `area`.
  void files_step(shell::GuiContext& ctx, const Rect& area);
  bool files_allowed() const;
  void pointer_lock_step(shell::GuiContext& ctx, bool focused, bool popup);
  void pointer_visibility_step(bool focused, bool popup);
  void unlock_pointer(shell::GuiContext& ctx);
  // Motion of the locked pointer, sent as whole points.
  void send_locked_motion(float dx, float dy);
  TerminalView& open_terminal();
  // The chat side panel at the window's right edge, and what it sends.
  void chat_panel(shell::GuiContext& ctx, const Rect& area);
  // A files-only session's top bar, its title and "✖ Close"; answers where it ends.
  float files_only_bar(shell::GuiContext& ctx, const Rect& area);
  void files_close_button(shell::GuiContext& ctx, float right, float top);
  void chat_transcript(shell::GuiContext& ctx, float base_size, float height);
  float chat_box_height(float row) const;
  // What was sent from the box in this frame, if anything.
  std::optional<std::string> chat_input(shell::GuiContext& ctx, float base_size, float width);
  void send_chat(std::string text);
  void terminal_panel(shell::GuiContext& ctx, const Rect& area);
  void on_key(const shell::InputEvent& event);
  bool input_allowed() const;
  bool taking_keys() const;
  bool hook_installed() const { return context_.keyboard_hook && context_.keyboard_hook(); }
  void send(zk::proto::ControllerToHost message) const;
  void send_pointer(float x, float y);
  void closed_state(shell::GuiContext& ctx);
  std::string texture_name() const;

  // Context.
  ViewerContext context_;
  // Identity and connection.
  std::uint64_t number_;
  zk::client::ConnectRequest request_;
  zk::client::ClientSession session_;
  // The session posted its end.
  bool session_ended_ = false;
  // Old sessions still draining until their end, for their last notices.
  std::vector<zk::client::ClientSession> draining_;
  ConnectionState state_;
  std::optional<zk::client::ConnectRequest> pending_reconnect_;
  std::optional<HandoverPlan> handover_plan_;
  bool open_ = true;
  bool closed_shown_ = false;
  bool files_only_;
  // Texts shown.
  std::string title_;
  std::string shown_title_;
  std::string remote_name_, remote_system_, host_fingerprint_;
  std::optional<zk::proto::SystemSummary> system_summary_;
  std::optional<std::string> version_mismatch_;
  std::optional<std::string> chat_name_;
  std::vector<zk::proto::DisplayInfo> displays_;
  std::uint32_t shown_display_ = 0;
  std::vector<TimedNotice> notices_;
  // Chat, drawing, files, shell.
  std::vector<ChatEntry> chat_entries_;
  // Where each chat line starts, from the first, while they are laid out at this width.
  std::vector<float> chat_tops_;
  float chat_tops_width_ = 0.0F;
  std::string chat_draft_;
  float chat_width_ = 300.0F;
  bool chat_focus_wanted_ = false;
  bool chat_follow_ = true;
  // Made on the first line kept.
  std::unique_ptr<host::chat::ChatStore> chat_store_;
  std::optional<chat::PictureJob> picture_job_;
  chat::PictureLoads picture_loads_;
  std::uint64_t picture_keys_ = 0;
  bool chat_open_ = false;
  std::uint64_t unread_chat_ = 0;
  std::vector<std::string> log_keepers_;
  zk::client::annotate::Board board_;
  draw::DrawState draw_;
  // The board's settled marks, painted once into a texture.
  draw::MarkCache mark_cache_;
  draw::DragTracker picture_drag_;
  // A text box had the keyboard in the last frame: the drawing keys are its.
  bool keyboard_taken_ = false;
  // The window's own chords, taken out of its keys: one for the window's life, since the keys
  // of a chord come over several frames at a person's pace.
  shell::ChordFilter chords_;
  // The buttons whose press went to the remote and whose release has not yet.
  std::set<int> buttons_sent_down_;
  void drawing_on_picture(shell::GuiContext& ctx, const Rect& area, const Rect& visible,
                          const Rect& full, bool clicked);
  bool files_open_ = false;
  std::uint8_t file_access_ = 2;
  std::optional<TerminalView> terminal_;
  // The shell's output not yet fed to the terminal: a pass feeds a bounded share of it, so a
  // flood from the host never holds the window's thread. The shell's end waits behind it.
  std::vector<std::uint8_t> shell_backlog_;
  std::size_t shell_backlog_fed_ = 0;
  std::optional<zk::proto::to_controller::TerminalEnded> shell_end_pending_;
  void feed_shell_backlog(shell::GuiContext& ctx);
  // The modifiers held, for the characters typed into the terminal.
  TerminalModifiers terminal_mods_;
  std::vector<HandoverQuestion> handover_questions_;
  std::string password_input_;
  // Access and view choices.
  // None until the host tells them.
  std::optional<zk::proto::AccessLevel> access_level_;
  std::optional<zk::proto::AccessLevel> access_at_connection_;
  bool waiting_for_control_ = false;
  std::uint8_t quality_;
  bool sound_on_;
  bool fit_ = true;
  bool view_only_ = false;
  bool fullscreen_;
  bool fullscreen_applied_ = false;
  // Screen and input.
  std::optional<shell::Texture> texture_;
  std::uint64_t shown_frame_ = 0;
  std::array<std::uint32_t, 2> shown_size_{0, 0};
  std::optional<Rect> picture_rect_;
  // The whole picture's rectangle, of which pointer positions are fractions.
  std::optional<Rect> picture_full_;
  bool over_screen_ = false;
  // Drawing ended with a key still held: the picture waits for every key to be up.
  bool drawing_keys_up_wait_ = false;
  bool capturing_ = false;
  bool relative_mouse_ = false, lock_wanted_ = false, pointer_locked_ = false;
  bool hide_pointer_ = false, cursor_hidden_ = false;
  // Locked pointer motion not yet sent: what is below one point.
  std::array<float, 2> motion_remainder_{0, 0};
  HeldKeys held_keys_;
  std::array<float, 2> scroll_remainder_{0, 0};
  std::optional<std::array<float, 2>> last_pointer_sent_;
  std::optional<std::array<float, 2>> pointer_at_;
  bool focus_password_ = true;
  // The password field had the keyboard last frame; what was typed before it took it.
  bool password_active_ = false;
  std::string early_password_;
  // The toolbar's own state.
  FloatState float_state_;
  float status_width_ = 0.0F;
  bool show_system_info_ = false;
  // Unknown (none) after every connection until the host tells.
  std::optional<bool> powertoys_skip_;
  std::optional<bool> powertoys_choice_;
  std::vector<widgets::WidgetRecord> widgets_;
  // Where the floating toolbar ended last frame (0 without it): notices go below it.
  float floating_toolbar_bottom_ = 0.0F;
  std::array<float, 2> scroll_offset_{0, 0};
  ModifierState modifier_state_;
  bool was_focused_ = false, focused_once_ = false;
  keyhook::KeySink key_sink_;
  // Whose frames the session's wake asks for: this window's context while it is open.
  struct WakeTarget {
    std::mutex mutex;
    std::shared_ptr<shell::RepaintLink> link;
  };
  std::shared_ptr<WakeTarget> wake_target_ = std::make_shared<WakeTarget>();
  zk::client::Wake wake() const;
  // The session's own wake: its pictures are shown as soon as they come.
  zk::client::Wake present_wake() const;
  std::unique_ptr<files::FileTransferWindow> files_;
  // Macros.
  macros::MacrosWindowState macros_ui_;
  std::shared_ptr<zk::client::macros::MacroGate> macro_gate_ =
      std::make_shared<zk::client::macros::MacroGate>(false);
  bool macros_changed_ = false;
  // The last connection broke or the host fell silent, rather than either person ending it.
  bool connection_lost_ = false;
  // The session log of the current connection and the target it goes to.
  std::optional<session_log::SessionLog> session_log_;
  std::optional<SessionLogTarget> log_target_;
  // An event into the current connection's log, when there is one.
  void log_event(session_log::Kind kind, std::string_view who, std::string text);
  // This side's name in the log.
  std::string log_user() const;
  // Who wrote what the remote side sends into the chat.
  std::string remote_author() const;
  void start_session_log(const std::string& host_name, zk::proto::AccessLevel access);
  // The file transfer: made once, its drawing in a given area, the work of its transfers done
  // every frame of this window, and a frame asked of its own native window.
  void ensure_files();
  void draw_files(shell::GuiContext& ctx, const Rect& area);
  void files_work(shell::GuiContext& ctx);
  void wake_files_window() const;
  std::shared_ptr<WakeTarget> files_wake_target_ = std::make_shared<WakeTarget>();
  std::vector<widgets::WidgetRecord> files_widgets_;
  // Whether the main window was last asked to keep the file transfer window open.
  bool files_window_kept_ = false;
  // Timers.
  Instant focus_until_;
  Instant diag_at_;
  // Stamped as each frame runs, so the watchdog can tell a stalled window.
  std::shared_ptr<diag::UiWatch> ui_watch_;
  Instant fullscreen_changed_at_;

  // What a host can flood the window with, bounded.
  // Notices dropped for newer ones while a few were shown; counted until all have gone.
  std::size_t notices_left_out_ = 0;
  // Transfers this window never started that the host ended: the first is told, the rest
  // dropped.
  bool foreign_transfers_told_ = false;
  // Shell output dropped from the backlog's oldest end since the last notice of it.
  std::uint64_t shell_skipped_bytes_ = 0;
  bool shell_gap_ = false;
  void take_shell_output(const std::vector<std::uint8_t>& bytes);
  // The monitors to choose from, in a menu: a few screens' worth, scrolled past that.
  void monitor_list(shell::GuiContext& ctx);

 public:
  // What the shell's backlog holds, for tests.
  std::size_t shell_backlog_capacity() const { return shell_backlog_.capacity(); }

 private:
  // The skipped output's notice and the terminal's restart after it.
  void note_shell_gap();
  void expire_notices();
  // Lines the message box showed last frame, wrapped ones counted: its height follows them.
  std::size_t chat_box_lines_ = 1;
  bool chat_box_active_ = false;
};

// The window as the support window and the native window's frames share it.
struct SharedWindow {
  SharedWindow(std::uint64_t number, zk::client::ConnectRequest request, ViewerContext context,
               bool files_only, std::uint8_t quality, bool fullscreen)
      : window(number, std::move(request), std::move(context), files_only, quality, fullscreen) {}
  std::mutex mutex;
  SessionWindow window;
};

// The native window's frame: locks the window for the frame and draws it.
void session_viewport_callback(const std::shared_ptr<SharedWindow>& window, shell::GuiContext& ctx);

}  // namespace zorvik::gui::viewer
