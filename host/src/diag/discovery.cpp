#include "zorvik/host/diag/discovery.hpp"

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/error.h>
#include <avahi-common/strlst.h>
#include <avahi-common/thread-watch.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <strings.h>
#include <sys/random.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <mutex>

#include "zk/base/log.hpp"

namespace zorvik::diag {
namespace {

constexpr std::string_view kTarget = "zorvik::diag";
constexpr std::chrono::seconds kReadyWait{5};

struct PollFree {
  void operator()(AvahiThreadedPoll* p) const { avahi_threaded_poll_free(p); }
};
struct ClientFree {
  void operator()(AvahiClient* c) const { avahi_client_free(c); }
};
struct GroupFree {
  void operator()(AvahiEntryGroup* g) const { avahi_entry_group_free(g); }
};
struct StringListFree {
  void operator()(AvahiStringList* l) const { avahi_string_list_free(l); }
};
struct IfAddrsFree {
  void operator()(ifaddrs* a) const { freeifaddrs(a); }
};

zk::Error avahi_error(std::string_view what, int code) {
  return zk::Error::format("{}: {}", what, avahi_strerror(code));
}

// Avahi takes names without the root dot.
std::string without_root_dot(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  return std::string(name);
}

std::string avahi_service_type() {
  std::string type = without_root_dot(kLanServiceType);
  constexpr std::string_view kDomain = ".local";
  if (type.ends_with(kDomain)) type.resize(type.size() - kDomain.size());
  return type;
}

zk::Result<std::array<std::uint8_t, 32>> random_bytes() {
  std::array<std::uint8_t, 32> bytes{};
  std::size_t filled = 0;
  while (filled < bytes.size()) {
    const ssize_t n = ::getrandom(bytes.data() + filled, bytes.size() - filled, 0);
    if (n < 0) {
      if (errno == EINTR) continue;
      return zk::fail(zk::os_error(errno).context("draw random bytes"));
    }
    filled += static_cast<std::size_t>(n);
  }
  return bytes;
}

}  // namespace

struct LanResponder::Impl {
  LanService service;
  std::mutex mutex;
  std::condition_variable changed;
  AvahiClientState state = AVAHI_CLIENT_CONNECTING;
  // Set once the service was first registered: from then on it is registered again whenever the
  // daemon is back after a restart.
  bool announced = false;
  std::unique_ptr<AvahiThreadedPoll, PollFree> poll;
  std::unique_ptr<AvahiClient, ClientFree> client;
  std::unique_ptr<AvahiEntryGroup, GroupFree> group;

  ~Impl() {
    // The poll thread runs the callbacks; it stops before anything it might touch goes away.
    if (poll) avahi_threaded_poll_stop(poll.get());
    group.reset();
    client.reset();
  }

  // Runs on the poll thread.
  static void on_client(AvahiClient* c, AvahiClientState new_state, void* data) {
    auto* self = static_cast<Impl*>(data);
    bool announced = false;
    {
      std::lock_guard lock(self->mutex);
      self->state = new_state;
      announced = self->announced;
    }
    self->changed.notify_all();
    if (!announced) return;
    switch (new_state) {
      case AVAHI_CLIENT_S_RUNNING:
        // Back after a restart, or after the daemon renamed its host: announced again.
        if (!self->group || avahi_entry_group_is_empty(self->group.get())) {
          if (auto again = self->register_service(c); !again) {
            zk::log::warn(kTarget, "the LAN announcement of \"{}\" could not be made again: {}",
                          self->service.instance, again.error());
          } else {
            zk::log::info(kTarget, "the LAN announcement of \"{}\" is made again",
                          self->service.instance);
          }
        }
        break;
      case AVAHI_CLIENT_S_COLLISION:
      case AVAHI_CLIENT_S_REGISTERING:
        // The daemon's host name is changing; the records go and are made again once it runs.
        if (self->group) avahi_entry_group_reset(self->group.get());
        break;
      case AVAHI_CLIENT_FAILURE:
        if (avahi_client_errno(c) == AVAHI_ERR_DISCONNECTED) {
          self->reconnect();
        } else {
          zk::log::warn(kTarget, "the LAN announcement of \"{}\" stopped: {}",
                        self->service.instance, avahi_strerror(avahi_client_errno(c)));
        }
        break;
      case AVAHI_CLIENT_CONNECTING:
        break;
    }
  }

  // The daemon went away (it stopped, or was restarted). A client that waits for it to come
  // back takes the old one's place, and its running state announces the service again.
  void reconnect() {
    zk::log::warn(kTarget, "the Avahi daemon went away; \"{}\" is announced again once it is back",
                  service.instance);
    {
      std::lock_guard lock(mutex);
      group.reset();
    }
    // Freeing the client from its own callback is what Avahi's own tools do.
    client.reset();
    int code = 0;
    AvahiClient* fresh = avahi_client_new(avahi_threaded_poll_get(poll.get()), AVAHI_CLIENT_NO_FAIL,
                                          &Impl::on_client, this, &code);
    if (fresh == nullptr) {
      zk::log::warn(kTarget, "the LAN announcement of \"{}\" stopped: {}", service.instance,
                    avahi_strerror(code));
      return;
    }
    client.reset(fresh);
  }

  // The daemon takes services once it runs; a daemon still choosing its host name gets a moment.
  zk::Status wait_until_running() {
    std::unique_lock lock(mutex);
    changed.wait_for(lock, kReadyWait, [&] {
      return state == AVAHI_CLIENT_S_RUNNING || state == AVAHI_CLIENT_FAILURE;
    });
    if (state == AVAHI_CLIENT_S_RUNNING) return {};
    if (state == AVAHI_CLIENT_FAILURE) {
      return zk::fail(avahi_error("the Avahi daemon failed", avahi_client_errno(client.get())));
    }
    return zk::fail(
        zk::Error::format("the Avahi daemon did not become ready within {} s", kReadyWait.count()));
  }

  static void on_group(AvahiEntryGroup* g, AvahiEntryGroupState group_state, void* data) {
    auto* self = static_cast<Impl*>(data);
    AvahiClient* c = avahi_entry_group_get_client(g);
    // A client that failed says so itself.
    if (avahi_client_get_state(c) == AVAHI_CLIENT_FAILURE) return;
    if (group_state == AVAHI_ENTRY_GROUP_COLLISION || group_state == AVAHI_ENTRY_GROUP_FAILURE) {
      zk::log::warn(kTarget, "the LAN announcement of \"{}\" stopped: {}", self->service.instance,
                    avahi_strerror(avahi_client_errno(c)));
    }
  }

  // Runs with the poll locked, or on the poll thread.
  zk::Status register_service(AvahiClient* c) {
    AvahiEntryGroup* g = group.get();
    if (g == nullptr) {
      g = avahi_entry_group_new(c, &Impl::on_group, this);
      if (g == nullptr) {
        return zk::fail(avahi_error("cannot make an mDNS entry group", avahi_client_errno(c)));
      }
      std::lock_guard lock(mutex);
      group.reset(g);
    }
    const std::string host = without_root_dot(service.host_name);
    AvahiStringList* txt = nullptr;
    for (const auto& entry : service.txt)
      txt = avahi_string_list_add(txt, entry.c_str());
    std::unique_ptr<AvahiStringList, StringListFree> txt_owner(txt);

    const std::string what = fmt::format("cannot announce \"{}\"", service.instance);
    int rc = avahi_entry_group_add_service_strlst(
        g, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, static_cast<AvahiPublishFlags>(0),
        service.instance.c_str(), avahi_service_type().c_str(), nullptr, host.c_str(), service.port,
        txt);
    if (rc < 0) return zk::fail(avahi_error(what, rc));

    const char* own = avahi_client_get_host_name_fqdn(c);
    if (own == nullptr || ::strcasecmp(own, host.c_str()) != 0) add_addresses(host);

    rc = avahi_entry_group_commit(g);
    if (rc < 0) return zk::fail(avahi_error(what, rc));
    return {};
  }

  // The daemon publishes addresses for its own host name only; another name needs them added.
  void add_addresses(const std::string& host) {
    ifaddrs* raw = nullptr;
    if (::getifaddrs(&raw) != 0) return;
    std::unique_ptr<ifaddrs, IfAddrsFree> list(raw);
    for (const ifaddrs* a = list.get(); a != nullptr; a = a->ifa_next) {
      if (a->ifa_addr == nullptr || (a->ifa_flags & IFF_UP) == 0) continue;
      AvahiAddress address{};
      if (a->ifa_addr->sa_family == AF_INET) {
        address.proto = AVAHI_PROTO_INET;
        const auto* in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr);
        std::memcpy(&address.data.ipv4.address, &in->sin_addr, sizeof in->sin_addr);
      } else if (a->ifa_addr->sa_family == AF_INET6) {
        address.proto = AVAHI_PROTO_INET6;
        const auto* in6 = reinterpret_cast<const sockaddr_in6*>(a->ifa_addr);
        std::memcpy(address.data.ipv6.address, &in6->sin6_addr, sizeof in6->sin6_addr);
      } else {
        continue;
      }
      const unsigned index = ::if_nametoindex(a->ifa_name);
      if (index == 0) continue;
      const int rc = avahi_entry_group_add_address(group.get(), static_cast<AvahiIfIndex>(index),
                                                   address.proto, AVAHI_PUBLISH_NO_REVERSE,
                                                   host.c_str(), &address);
      if (rc < 0) {
        zk::log::debug(kTarget, "address of {} on {} not announced: {}", host, a->ifa_name,
                       avahi_strerror(rc));
      }
    }
  }
};

LanResponder::LanResponder(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
LanResponder::LanResponder(LanResponder&&) noexcept = default;
LanResponder& LanResponder::operator=(LanResponder&&) noexcept = default;
LanResponder::~LanResponder() = default;

const LanService& LanResponder::service() const {
  return impl_->service;
}

zk::Result<LanResponder> advertise_on_lan(std::string_view name, std::uint16_t port,
                                          std::string_view os_text) {
  auto random = random_bytes();
  if (!random) return zk::fail(std::move(random.error()));
  auto service = describe_lan_service(name, port, os_text, local_host_name(), *random);
  if (!service) return zk::fail(std::move(service.error()));

  auto impl = std::make_unique<LanResponder::Impl>();
  impl->service = std::move(*service);
  impl->poll.reset(avahi_threaded_poll_new());
  if (!impl->poll) return zk::fail(zk::Error::from_text("cannot start the mDNS event loop"));

  int code = 0;
  impl->client.reset(avahi_client_new(avahi_threaded_poll_get(impl->poll.get()),
                                      static_cast<AvahiClientFlags>(0),
                                      &LanResponder::Impl::on_client, impl.get(), &code));
  if (!impl->client) return zk::fail(avahi_error("cannot reach the Avahi daemon", code));

  if (avahi_threaded_poll_start(impl->poll.get()) < 0) {
    return zk::fail(zk::Error::from_text("cannot start the mDNS event loop"));
  }
  if (auto ready = impl->wait_until_running(); !ready) return zk::fail(std::move(ready.error()));

  avahi_threaded_poll_lock(impl->poll.get());
  auto registered = impl->register_service(impl->client.get());
  if (registered) {
    std::lock_guard lock(impl->mutex);
    impl->announced = true;
  }
  avahi_threaded_poll_unlock(impl->poll.get());
  if (!registered) return zk::fail(std::move(registered.error()));
  return LanResponder(std::move(impl));
}

}  // namespace zorvik::diag
