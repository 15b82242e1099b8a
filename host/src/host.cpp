// The host record itself: construction, the settings and status it hands out, the events it
// sends and the values it derives from the organisation's policy.
#include <fmt/format.h>

#include "zorvik/host/host.hpp"

#include "zk/base/panic.hpp"

namespace zorvik::host {

std::pair<std::shared_ptr<Host>, EventReceiver> Host::create(Parts parts) {
  auto [sender, receiver] = zk::base::make_queue<HostEvent>();
  auto host = std::make_shared<Host>(Passkey{}, std::move(parts), std::move(sender));
  return {std::move(host), std::move(receiver)};
}

Host::Host(Passkey, Parts parts, EventSender events)
    : executor_(std::move(parts.executor)),
      blocking_(parts.blocking ? std::move(parts.blocking) : executor_),
      data_folder_(parts.data_folder.empty() && parts.settings ? parts.settings->folder()
                                                               : std::move(parts.data_folder)),
      control_port_(parts.control_port),
      powertoys_(parts.powertoys),
      device_kind_(parts.device_kind),
      login_screen_(parts.login_screen),
      bar_(std::move(parts.bar)),
      seams_(std::move(parts.seams)),
      events_(std::move(events)),
      settings_(parts.settings
                    ? std::move(parts.settings)
                    : settings::SettingsStore::adopt(data_folder_, std::move(parts.config))) {
  if (!bar_ || !seams_.clock) zk::panic("a host needs its session bar link and its clock");
}

settings::Config Host::config() const {
  return settings_->current();
}

std::string Host::device_name() const {
  return settings_->reading()->device_name;
}

void Host::send_event(HostEvent event) {
  // Without the support window the event goes nowhere, silently.
  (void)events_.push(std::move(event));
}

void Host::post_event(HostEvent event) {
  if (auto* chat = std::get_if<events::Chat>(&event)) {
    chat->text = cut_chat_text(std::move(chat->text));
    keep_chat_from_session(*chat);
  }
  send_event(std::move(event));
}

void Host::notify_changed() {
  send_event(events::Changed{});
}

void Host::post_question_events(const std::vector<std::pair<std::uint32_t, std::string>>& handed) {
  for (const auto& [id, asker] : handed)
    send_event(events::Question{asker, id});
}

HostStatus Host::status() const {
  HostStatus out = *status_.lock();
  {
    auto sessions = sessions_.lock();
    out.sessions.clear();
    out.sessions.reserve(sessions->size());
    for (const auto& [id, entry] : *sessions)
      out.sessions.push_back(entry.summary);
  }
  out.control_questions = pending_questions();
  out.chat = chat_lines();
  out.bar = bar_->is_alive();
  out.clipboard_fixed = clipboard_policy() != settings::ClipboardPolicy::Person;
  return out;
}

namespace {

const settings::DevicePolicy* enrolled_policy(const settings::Config& config) {
  if (!config.server || !config.server->enrolled || !config.server->policy) return nullptr;
  return &*config.server->policy;
}

}  // namespace

settings::AppPolicy Host::policy_in_force(const settings::Config& config) const {
  // Without an enrolled link's policy every switch is on and the person decides.
  const settings::DevicePolicy* policy = enrolled_policy(config);
  return policy ? policy->app : settings::AppPolicy{};
}

bool Host::keep_logs() const {
  auto config = settings_->reading();
  const settings::DevicePolicy* policy = enrolled_policy(*config);
  return policy && policy->keep_logs;
}

std::string Host::log_keeper() const {
  return fmt::format("the organization of {}", device_name());
}

std::optional<std::filesystem::path> Host::chat_folder() const {
  auto config = settings_->reading();
  return config->chat_history_folder(policy_in_force(*config), data_folder_);
}

settings::ClipboardPolicy Host::clipboard_policy() const {
  auto config = settings_->reading();
  const settings::DevicePolicy* policy = enrolled_policy(*config);
  return policy ? policy->app.clipboard : settings::ClipboardPolicy::Person;
}

bool Host::share_clipboard_default() const {
  auto config = settings_->reading();
  const settings::DevicePolicy* policy = enrolled_policy(*config);
  const auto choice = policy ? policy->app.clipboard : settings::ClipboardPolicy::Person;
  switch (choice) {
    case settings::ClipboardPolicy::Always:
      return true;
    case settings::ClipboardPolicy::Never:
      return false;
    case settings::ClipboardPolicy::Person:
      break;
  }
  return config->share_clipboard;
}

}  // namespace zorvik::host
