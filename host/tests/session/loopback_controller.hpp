// A controller peer for tests over real loopback TCP: it dials the host's direct listener, runs
// the password handshake, reads everything the host sends (decoding every video frame with the
// viewer's decoder and acknowledging it) and sends what the test tells it to.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <boost/asio/thread_pool.hpp>

#include "../../../net/tests/async_runner.hpp"
#include "session_harness.hpp"
#include "zk/client/client_session.hpp"
#include "zk/media/h264_common.hpp"
#include "zk/net/secure_connect.hpp"
#include "zk/testsupport/send_turns.hpp"

namespace zorvik::host::session::testing {

// The controller's fixed Noise key.
zk::net::SecretKey controller_key();

// The program's controller client as "Ana" with that key.
zk::client::Identity controller_identity();

// A port free on loopback now.
std::uint16_t free_port();

asio::awaitable<zk::Result<zk::net::secure::ConnectedHost>> dial(std::uint16_t port,
                                                                 std::string password);

struct FrameSeen {
  std::uint64_t number = 0;
  bool keyframe = false;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool decoded = false;
};

// The controller: reads everything, decodes and acknowledges every frame. Its sends, the
// acknowledgements and the test's own, take turns.
class Controller {
 public:
  Controller(zk::net::secure::ConnectedHost host, const asio::any_io_executor& executor)
      : host_(std::move(host)), turns_(executor) {}

  asio::awaitable<int> read_all();
  asio::awaitable<zk::Status> send(zk::proto::ControllerToHost message);
  // Ends the sending direction, after any message on its way.
  asio::awaitable<void> shutdown();

  // Waits (at most `limit`) until `ready` holds under the lock.
  template <class F>
  bool wait(F ready, std::chrono::milliseconds limit = std::chrono::seconds(30)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return ready(); });
  }

  std::vector<HostToController> messages_;
  std::vector<FrameSeen> frames_;
  std::optional<zk::media::RgbaPicture> picture_;
  std::optional<std::string> ended_;
  std::mutex mutex_;
  zk::net::secure::ConnectedHost host_;

 private:
  void finish(std::string why);
  asio::awaitable<zk::Status> send_bytes(std::vector<std::uint8_t> bytes);

  std::condition_variable changed_;
  zk::testsupport::SendTurns turns_;
};

asio::awaitable<int> read_everything(Controller* controller);
asio::awaitable<zk::Status> send_message(Controller* controller,
                                         zk::proto::ControllerToHost message);

// A host with its direct listener on a free loopback port, running sessions on `seams`, that
// takes direct connections with its one-time password.
class LoopbackHost {
 public:
  // The host's clock is the system's unless the test drives one.
  explicit LoopbackHost(SessionSeams seams, settings::Config config = session_test_config(),
                        std::shared_ptr<Clock> clock = nullptr);

  // Waits (real time, at most 20 s) until the listener is up; answers whether it is.
  bool listening();
  // Stops sharing and waits (real time, at most 20 s) until every session has ended.
  void stop();

  zk::net::testing::AsyncRunner runner{3};
  asio::thread_pool pool{2};
  const std::uint16_t port = free_port();
  std::shared_ptr<Host> host;
  std::unique_ptr<EventReceiver> events;
  std::string password;
};

// Whatever happens in a test, the program's controller session ends (`wait_ended` takes its
// events until its end) before the host stops.
struct EndClientFirst {
  zk::client::ClientSession& session;
  std::function<bool()> wait_ended;
  LoopbackHost& host;
  ~EndClientFirst() {
    session.stop->notify();
    (void)wait_ended();
    host.stop();
  }
};

// A loopback host and a controller connected to it with the one-time password. Whatever
// happens, the host stops sharing and the controller stops reading before either goes.
class LoopbackSession {
 public:
  // Fails the current test (and leaves `controller` empty) when the connection cannot be made.
  explicit LoopbackSession(SessionSeams seams, settings::Config config = session_test_config());
  ~LoopbackSession();

  void send(zk::proto::ControllerToHost message);

  LoopbackHost loopback;
  zk::net::testing::AsyncRunner controller_runner{2};
  std::shared_ptr<Host>& host = loopback.host;
  std::unique_ptr<EventReceiver>& events = loopback.events;
  std::string& password = loopback.password;
  std::unique_ptr<Controller> controller;

 private:
  std::optional<zk::net::testing::AsyncRunner::Handle<int>> reading_;
};

}  // namespace zorvik::host::session::testing
