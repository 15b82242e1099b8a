#include "zk/client/session_options.hpp"

#include <system_error>
#include <thread>

#include "zk/base/thread_name.hpp"

namespace zk::client {

Status start_detached_thread(std::string name, std::function<void()> body) {
  try {
    base::spawn_named(std::move(name), std::move(body)).detach();
  } catch (const std::system_error& e) {
    return fail(os_error(e.code().value()));
  }
  return {};
}

}  // namespace zk::client
