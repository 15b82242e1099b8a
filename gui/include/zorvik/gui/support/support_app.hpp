// The support window: the program's main window when it is not a session bar. A person chooses
// to help or to be helped, shares this computer's ID and password, or types another computer's
// ID to open a session window for it.
#pragma once

#include <array>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include <boost/asio/any_io_executor.hpp>

#include "zk/base/error.hpp"
#include "zk/client/api_responses.hpp"
#include "zk/media/chime.hpp"
#include "zk/media/h264_common.hpp"
#include "zorvik/gui/shell/gui_context.hpp"
#include "zorvik/gui/shell/native_window.hpp"
#include "zorvik/gui/tweaks.hpp"
#include "zorvik/gui/viewer/session_window.hpp"
#include "zorvik/host/host.hpp"
#include "zorvik/host/host_event.hpp"
#include "zorvik/host/settings/config.hpp"
#include "zorvik/host/settings/settings_store.hpp"
#include "zorvik/host/start.hpp"

namespace zorvik::gui::support {

using Instant = std::chrono::steady_clock::time_point;

// Opens "Zorvik Support" and returns when it has closed; an error when no window can be opened.
zk::Status run_support_app(const std::string& relay, const std::optional<std::string>& connect,
                           bool share);

// The window's options: title, class "zorvik-support", the tweaks' sizes, the logo as icon.
shell::NativeOptions support_window_options();

// The header row: logo, name, beta badge and tagline. `logo_texture` is loaded on first use.
void header_row(shell::GuiContext& ctx, std::optional<shell::Texture>& logo_texture);

enum class SupportScreen : std::uint8_t { Choose = 0, Connect = 1, Share = 2 };
enum class ConnectKind : std::uint8_t { RemoteControl = 0, FileTransfer = 1 };

namespace relay_states {
struct Connecting {
  friend bool operator==(const Connecting&, const Connecting&) = default;
};
struct Ready {
  friend bool operator==(const Ready&, const Ready&) = default;
};
struct Failed {
  std::string text;
  friend bool operator==(const Failed&, const Failed&) = default;
};
}  // namespace relay_states
// This computer's ad-hoc registration with the relay.
using RelayState =
    std::variant<relay_states::Connecting, relay_states::Ready, relay_states::Failed>;

struct RelaySlot {
  std::mutex mutex;
  RelayState state;
  // Counts the registrations started, so that an older one ending late changes nothing.
  std::uint64_t attempt = 0;
};

// Present while this computer is shared.
inline constexpr int kNameCharacters = 60;

struct ShareState {
  std::vector<host::ChatLine> chat;
  std::string draft;
  // The name field's text while it is edited: at most 60 characters of UTF-8.
  std::array<char, kNameCharacters * 4 + 1> name_edit{};
  std::shared_ptr<host::Host> host;
  host::EventReceiver events;
  std::shared_ptr<RelaySlot> relay_state;
  // The connected card was brought into view since the last time nobody was connected.
  bool connected_card_shown = false;
};

// A promotion with its picture, decoded and scaled, when it has one.
struct PromoEntry {
  zk::client::Promo promo;
  std::optional<zk::media::RgbaPicture> picture;
};
struct Promotions {
  std::mutex mutex;
  std::vector<PromoEntry> entries;
};

// What the window reaches outside itself; tests put their own in.
struct SupportEnv {
  std::filesystem::path data_dir;
  std::string relay;
  boost::asio::any_io_executor runtime;
  boost::asio::any_io_executor blocking;
  // Starts the host for sharing on the program's settings; blocks until it is up. Called on the
  // window's thread only.
  std::function<zk::Result<host::StartedHost>(std::shared_ptr<settings::SettingsStore>)> start_host;
  // Opens links (http and https only reach it).
  std::function<void(const std::string& url)> open_link;
  // Whether the system theme is dark.
  std::function<bool()> system_dark;
  // Turned off by tests that drive the window without the relay's announcements.
  bool fetch_announcements = true;
};

// The default environment: the host with its real neighbours, xdg-open, the system theme.
SupportEnv default_support_env(std::filesystem::path data_dir, std::string relay,
                               boost::asio::any_io_executor runtime,
                               boost::asio::any_io_executor blocking);

class SupportApp final : public shell::App {
 public:
  SupportApp(shell::GuiContext& ctx, SupportEnv env, std::optional<std::string> connect,
             bool share);
  void update(shell::GuiContext& ctx) override;
  // Closes every session window, then stops sharing.
  void on_exit() override;

  void start_sharing(shell::GuiContext& ctx);
  void stop_sharing();
  void start_relay_registration(shell::GuiContext& ctx);
  // Checks `typed_id` and opens a session window for it through the relay.
  void open_session_for_id(shell::GuiContext& ctx);
  void set_toast(std::string text, Instant at);

  // State, read and changed by the frame, screens and cards.
  SupportEnv env;
  // The program's settings: the one writer of config.json, shared with the host and every
  // session window.
  std::shared_ptr<settings::SettingsStore> settings_store;
  // Why the settings file could not be read; it was left as it was.
  std::optional<std::string> settings_error;
  bool dark = false;
  SupportScreen screen = SupportScreen::Choose;
  ConnectKind connect_kind = ConnectKind::RemoteControl;
  std::string typed_id;
  std::optional<ShareState> share;
  std::optional<std::string> share_error;
  std::optional<std::pair<std::string, Instant>> toast;
  std::vector<std::shared_ptr<viewer::SharedWindow>> windows;
  std::uint64_t next_window_number = 1;
  std::shared_ptr<Promotions> promotions = std::make_shared<Promotions>();
  std::vector<std::optional<shell::Texture>> promo_textures;
  std::optional<shell::Texture> logo_texture;
  Instant started;
  std::shared_ptr<viewer::KeyboardOptions> keyboard = std::make_shared<viewer::KeyboardOptions>();
  std::shared_ptr<viewer::SettingsView> settings_view = std::make_shared<viewer::SettingsView>();
  // The user's macros, shared with every session window and kept in the settings.
  std::shared_ptr<viewer::SharedMacros> macros = std::make_shared<viewer::SharedMacros>();
  // Rings for a chat line that reaches this computer or a session window.
  std::function<void()> chime = [] { zk::media::spawn_chime(); };

  // A repaint of this window, callable from any thread; nothing once the window is gone.
  std::function<void()> repaint_handle() const;

 private:
  void open_window(shell::GuiContext& ctx, zk::client::Route route);
  void open_window(shell::GuiContext& ctx, zk::client::Route route, zk::client::Identity identity);
  // Registrations and announcements ask the window for frames through it, also from other
  // threads and after the window is gone.
  std::shared_ptr<shell::RepaintLink> repaint_link_;
  // A toast set before the first frame (a refused `--connect`) lasts from that frame on.
  bool drawn_ = false;

  void drain_host_events(shell::GuiContext& ctx);
  void question_window(shell::GuiContext& ctx);
  void promo_panel(shell::GuiContext& ctx, const Palette& palette, float top, float bottom);
  void show_toast(shell::GuiContext& ctx);
};

// ---- Screens and cards ----

void support_screen_router(SupportApp& app, shell::GuiContext& ctx);
// A clickable card with an icon, a title and a description; true when clicked this frame.
bool choice_card(shell::GuiContext& ctx, bool dark, const std::string& icon,
                 const std::string& title, const std::string& description);

struct ShareCardView {
  const host::HostStatus& status;
  ShareState& share;
  bool try_again = false;
};
void share_card(shell::GuiContext& ctx, const Palette& palette, ShareCardView& view, float width);
// The name shown in chat, trimmed, into the settings and saved at once through the store.
zk::Status save_chat_name(host::Host& host, std::string_view typed);
// "Connecting…", "Connected: …" or "Ready: …" for a registered computer, or what its link to the
// relay waits for or why it is down.
std::string relay_status_text(const host::HostStatus& status);
// The share card's relay line: its look, its text, a muted line below it and "Try again".
struct RelayLine {
  enum class Look : std::uint8_t { Spinner, Dot, LitDot, Failure };
  Look look = Look::Spinner;
  std::string text;
  std::optional<std::string> detail;
  bool try_again = false;
};
RelayLine relay_line_of(const RelayState& state, const host::HostStatus& status);

// Who is connected, with "Disconnect", and the chat. Returns the session to disconnect.
std::optional<std::uint64_t> connected_card(shell::GuiContext& ctx, const Palette& palette,
                                            const host::HostStatus& status, ShareState& share,
                                            float width);

// ---- Small drawing pieces ----

void choice_card_content(shell::GuiContext& ctx, const std::string& icon, const std::string& title,
                         const std::string& detail, Colour detail_colour);
void choice_card_text(shell::GuiContext& ctx, const std::string& title, const std::string& detail,
                      Colour detail_colour);
void question_answer_row(shell::GuiContext& ctx, const std::string& allow_label,
                         std::optional<bool>& answer);
void question_window_body(shell::GuiContext& ctx, const std::string& asker_line,
                          const std::string& detail, const std::string& allow_label,
                          std::optional<bool>& answer);
// The toast's text in strong white, wrapped to lines of at most `max_width` points.
void toast_label(shell::GuiContext& ctx, const std::string& text, float max_width);

// The texts of a permission question, by its kind (files, then clipboard, then control).
struct QuestionTexts {
  std::string title;
  std::string asker_line;
  std::string detail;
  std::string allow_label;
};
QuestionTexts question_texts(const host::ControlQuestion& question);

// Takes every press of Enter without Shift (with Ctrl or Alt, and repeats, too) out of `events`;
// true when it took any.
bool consume_plain_enter(std::vector<shell::InputEvent>& events);

// ---- Background tasks ----

// Where a promotion's picture is fetched from: as given when it is an http(s) URL, else joined to
// `base`. None when the address may not be fetched: only https from the relay's own host, or
// http to a loopback address.
std::optional<std::string> promo_image_url(const std::string& base, const std::string& image);
// Whether a promotion's link may be opened: http and https only.
bool openable_link(const std::string& url);

inline constexpr std::size_t kPromoImageBytes = 2u << 20;
inline constexpr std::uint64_t kPromoImagePixels = 40'000'000;

void fetch_announcements(boost::asio::any_io_executor runtime, std::string relay,
                         std::shared_ptr<Promotions> promotions, std::function<void()> repaint);
// Registers this computer with the relay, adopts the link into the host's settings and restarts
// its network services; the slot becomes Ready or Failed.
void register_with_relay(boost::asio::any_io_executor runtime, std::string relay,
                         std::shared_ptr<host::Host> host, std::shared_ptr<RelaySlot> slot,
                         std::uint64_t attempt, std::function<void()> repaint);

void promo_box(shell::GuiContext& ctx, Colour muted,
               const std::vector<std::optional<shell::Texture>>& textures, std::size_t index,
               const zk::client::Promo& promo, float width);

// ---- System theme ----

// `GTK_THEME` ending ":dark", else the desktop portal's colour scheme 1 (prefer dark), else light.
bool system_prefers_dark(const std::function<std::optional<std::string>(const char*)>& env,
                         const std::function<std::optional<std::uint32_t>()>& portal_scheme);
bool system_prefers_dark();
// The portal's "org.freedesktop.appearance" "color-scheme" over the session bus, if it answers.
std::optional<std::uint32_t> portal_color_scheme();

}  // namespace zorvik::gui::support
