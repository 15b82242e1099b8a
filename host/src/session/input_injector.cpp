#include "zorvik/host/session/input_injector.hpp"

#include <future>
#include <system_error>

#include <fmt/format.h>

#include "zk/base/thread_name.hpp"

namespace zorvik::host::session {

zk::Result<zk::media::InputSender> InputInjector::start(zk::media::Rect bounds,
                                                        zk::media::InputThreadOptions options,
                                                        std::chrono::milliseconds limit) {
  auto [events, event_receiver] = zk::media::make_input_channel();
  std::promise<zk::Status> reply;
  std::future<zk::Status> answer = reply.get_future();
  try {
    // Not joined: the thread ends by itself once every event sender is gone.
    zk::base::spawn_named("zorvik-input", [bounds, reply = std::move(reply),
                                           receiver = std::move(event_receiver),
                                           options = std::move(options)]() mutable {
      zk::media::input_thread_loop(bounds, std::move(reply), std::move(receiver),
                                   std::move(options));
    }).detach();
  } catch (const std::system_error& e) {
    return zk::fail(zk::os_error(e.code().value()));
  }
  // A back end that hangs must not hold up the session: past the limit it goes on without
  // input, and the thread ends when its back end comes back and finds no sender left.
  if (answer.wait_for(limit) != std::future_status::ready) {
    const std::string within = limit % std::chrono::seconds(1) == limit.zero()
                                   ? fmt::format("{} s", limit.count() / 1000)
                                   : fmt::format("{} ms", limit.count());
    return zk::fail(zk::Error::format("the input thread did not answer within {}", within));
  }
  try {
    zk::Status started = answer.get();
    if (!started) return zk::fail(std::move(started.error()));
  } catch (const std::future_error&) {
    return zk::fail(zk::Error::from_text("input thread died"));
  }
  return std::move(events);
}

}  // namespace zorvik::host::session
