#include "zorvik/host/control/client.hpp"

#include <unistd.h>

#include <atomic>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/asio/write.hpp>

#include "zk/base/base64.hpp"
#include "zk/base/utf8.hpp"
#include "zk/net/await_on.hpp"
#include "zk/proto/annotate_json.hpp"
#include "zorvik/host/control/peer_check.hpp"
#include "zorvik/host/control/service.hpp"

namespace zorvik::host::control {

namespace asio = boost::asio;
using asio::ip::tcp;
using namespace asio::experimental::awaitable_operators;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

// Written once at the session bar's start, read by every request after.
std::atomic<std::uint16_t> g_control_port{kControlPort};

zk::Error elapsed() {
  return zk::Error::from_component(zk::DeadlineElapsed{});
}

zk::Error system_error(const boost::system::error_code& ec) {
  if (ec.category() == boost::system::system_category()) return zk::os_error(ec.value());
  return zk::Error::from_text(ec.message());
}

asio::awaitable<void> drop(asio::awaitable<zk::Result<std::string>> exchanged) {
  (void)co_await std::move(exchanged);
}

asio::awaitable<void> nothing() {
  co_return;
}

// Runs `task` on a strand of its own. A race against a limit cancels its loser from the winner's
// completion, and a cancellation must never meet the operation it cancels on another thread of a
// runtime with several, nor a task that has just ended (the farewell races a request this way).
template <class T>
asio::awaitable<T> on_strand(asio::awaitable<T> task) {
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  co_return co_await zk::net::await_on(strand, std::move(task));
}

// The socket that accepted ours belongs to this user or to root, as a host of this computer's
// person does; any other program may have taken the port.
bool listener_is_ours(const tcp::socket& socket) {
  boost::system::error_code ec;
  const tcp::endpoint ours = socket.local_endpoint(ec);
  if (ec) return false;
  const tcp::endpoint theirs = socket.remote_endpoint(ec);
  if (ec) return false;
  const auto owner = accepting_socket_owner(theirs, ours);
  return owner && (*owner == ::geteuid() || *owner == 0);
}

asio::awaitable<zk::Result<std::string>> exchange_on_strand(std::string line,
                                                            std::shared_ptr<Clock> clock,
                                                            Duration answer_limit) {
  tcp::socket socket(co_await asio::this_coro::executor);
  // An address, not a name: nothing is looked up.
  const tcp::endpoint host(asio::ip::make_address_v4("127.0.0.1"), control_port());
  auto connected =
      co_await (socket.async_connect(host, kNoThrow) || clock->sleep_for(kConnectLimit));
  if (connected.index() == 1) co_return zk::fail(elapsed());
  if (auto [ec] = std::get<0>(connected); ec) co_return zk::fail(system_error(ec));
  if (!listener_is_ours(socket)) {
    co_return zk::fail(zk::Error::from_text(
        "the program on the control port is not this computer's host; nothing was sent to it"));
  }

  line += '\n';
  auto [write_ec, written] = co_await asio::async_write(socket, asio::buffer(line), kNoThrow);
  if (write_ec) co_return zk::fail(system_error(write_ec));

  std::string buffer;
  // The answer line is held to the service's own line limit; a listener that sends more is no
  // host of ours, and what it sends is not kept.
  auto read =
      co_await (asio::async_read_until(socket, asio::dynamic_buffer(buffer, kMaxRequestLine + 1),
                                       '\n', kNoThrow) ||
                clock->sleep_for(answer_limit));
  if (read.index() == 1) co_return zk::fail(elapsed());
  auto [read_ec, size] = std::get<0>(read);
  std::string_view answer(buffer);
  if (read_ec == asio::error::not_found) {
    co_return zk::fail(zk::Error::format("the host's answer is longer than {} MiB; it was not read",
                                         kMaxRequestLine >> 20));
  }
  if (read_ec == asio::error::eof) {
    if (buffer.empty()) co_return zk::fail(zk::Error::from_text("no response"));
  } else if (read_ec) {
    co_return zk::fail(system_error(read_ec));
  } else {
    answer = answer.substr(0, size - 1);
    if (answer.ends_with('\r')) answer.remove_suffix(1);
  }
  if (!zk::base::is_valid_utf8(answer)) {
    co_return zk::fail(zk::Error::from_text("stream did not contain valid UTF-8"));
  }
  co_return std::string(answer);
}

asio::awaitable<zk::Result<HostStatus>> status_of(
    asio::awaitable<zk::Result<std::string>> exchanged) {
  auto answer = co_await std::move(exchanged);
  if (!answer) co_return zk::fail(std::move(answer.error()));
  co_return HostStatus::deserialize(*answer);
}

asio::awaitable<zk::Result<Reply>> reply_of(asio::awaitable<zk::Result<std::string>> exchanged) {
  auto answer = co_await std::move(exchanged);
  if (!answer) co_return zk::fail(std::move(answer.error()));
  co_return Reply::deserialize(*answer);
}

asio::awaitable<void> farewell_on_strand(std::shared_ptr<Clock> clock) {
  auto farewell = request_str("bar-bye", clock);
  (void)co_await (std::move(farewell) || clock->sleep_for(kFarewellLimit));
}

}  // namespace

void set_control_port(std::uint16_t port) {
  g_control_port.store(port, std::memory_order_release);
}

std::uint16_t control_port() {
  return g_control_port.load(std::memory_order_acquire);
}

asio::awaitable<zk::Result<std::string>> exchange(std::string line, std::shared_ptr<Clock> clock,
                                                  Duration answer_limit) {
  return on_strand(exchange_on_strand(std::move(line), std::move(clock), answer_limit));
}

asio::awaitable<zk::Result<HostStatus>> request(std::string line, std::shared_ptr<Clock> clock,
                                                Duration answer_limit) {
  return status_of(exchange(std::move(line), std::move(clock), answer_limit));
}

asio::awaitable<zk::Result<HostStatus>> request_str(std::string_view line,
                                                    std::shared_ptr<Clock> clock) {
  return request(std::string(line), std::move(clock));
}

asio::awaitable<zk::Result<Reply>> command(std::string word, std::optional<std::string> argument,
                                           std::shared_ptr<Clock> clock) {
  if (argument) {
    word += ' ';
    word += *argument;
  }
  auto answer = co_await exchange(std::move(word), std::move(clock));
  if (!answer) co_return zk::fail(std::move(answer.error()));
  co_return Reply::deserialize(*answer);
}

asio::awaitable<void> send_annotate(const zk::proto::Annotate& op, std::shared_ptr<Clock> clock) {
  // Written before any coroutine starts: the operation need not outlive this call.
  auto text = zk::base::to_json(op);
  if (!text) return nothing();
  return drop(exchange("annotate " + *text, std::move(clock)));
}

asio::awaitable<zk::Result<HostStatus>> send_bar_chat(std::uint64_t session, std::string text,
                                                      std::shared_ptr<Clock> clock) {
  BarChat chat;
  chat.session = session;
  chat.text = std::move(text);
  return status_of(exchange("bar-chat " + BarChat::serialize(chat), std::move(clock)));
}

asio::awaitable<zk::Result<Reply>> send_bar_image(std::uint64_t session, std::string name,
                                                  std::span<const std::uint8_t> bytes,
                                                  std::shared_ptr<Clock> clock) {
  // Written before any coroutine starts: the bytes need not outlive this call.
  BarPicture picture;
  picture.session = session;
  picture.name = std::move(name);
  picture.data = zk::base::base64_encode(bytes);
  return reply_of(exchange("bar-image " + BarPicture::serialize(picture), std::move(clock)));
}

asio::awaitable<zk::Result<std::optional<FetchedPicture>>> fetch_bar_picture(
    std::uint64_t line, std::shared_ptr<Clock> clock) {
  auto answer = co_await exchange("bar-picture " + std::to_string(line), std::move(clock));
  if (!answer) co_return zk::fail(std::move(answer.error()));
  auto picture = BarPicture::deserialize_answer(*answer);
  if (!picture) co_return zk::fail(std::move(picture.error()));
  if (!*picture) co_return std::optional<FetchedPicture>();
  auto bytes = zk::base::decode_base64_standard((*picture)->data);
  if (!bytes) co_return zk::fail(std::move(bytes.error()));
  co_return std::optional<FetchedPicture>(
      FetchedPicture{std::move((*picture)->name), std::move(*bytes)});
}

asio::awaitable<void> send_bar_bye(std::shared_ptr<Clock> clock) {
  return on_strand(farewell_on_strand(std::move(clock)));
}

}  // namespace zorvik::host::control
