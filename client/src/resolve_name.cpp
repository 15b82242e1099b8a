#include "resolve_name.hpp"

#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

#include <boost/asio/error.hpp>
#include <boost/asio/io_context.hpp>

#include "zk/base/notifier.hpp"
#include "zk/base/thread_name.hpp"

namespace zk::client::detail {

namespace asio = boost::asio;
using asio::ip::tcp;

namespace {

struct Lookup {
  std::mutex mutex;
  Resolved resolved;
  base::Notifier done;
};

}  // namespace

asio::awaitable<Resolved> resolve_name(std::string host, std::uint16_t port) {
  auto lookup = std::make_shared<Lookup>();
  try {
    // The thread holds the lookup: it may end long after nobody waits for it.
    base::spawn_named("zorvik-resolve", [lookup, host = std::move(host), port] {
      asio::io_context context;
      tcp::resolver resolver(context);
      Resolved resolved;
      const auto results = resolver.resolve(
          host, std::to_string(port), asio::ip::resolver_base::numeric_service, resolved.error);
      for (const auto& entry : results)
        resolved.endpoints.push_back(entry.endpoint());
      {
        std::lock_guard lock(lookup->mutex);
        lookup->resolved = std::move(resolved);
      }
      lookup->done.notify();
    }).detach();
  } catch (const std::system_error& e) {
    co_return Resolved{e.code(), {}};
  }
  if (!co_await lookup->done.wait()) co_return Resolved{asio::error::operation_aborted, {}};
  std::lock_guard lock(lookup->mutex);
  co_return std::move(lookup->resolved);
}

}  // namespace zk::client::detail
