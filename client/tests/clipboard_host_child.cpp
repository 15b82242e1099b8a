// The clipboard side of a host, for the test that exchanges clipboards between two X displays:
// it accepts one controller on loopback, tells it that its clipboard is shared, puts what the
// controller sends on this display's clipboard and answers requests for it. It prints
// "port {}" once it listens and "received {}" (the richest part) for each clipboard it takes.
#include <cstdio>

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/use_awaitable.hpp>

#include "session_fixture.hpp"
#include "zk/media/system_clipboard.hpp"
#include "zk/proto/clipboard.hpp"
#include "zk/proto/messages.hpp"

namespace {

namespace asio = boost::asio;
namespace proto = zk::proto;
namespace tc = proto::to_controller;
namespace th = proto::to_host;

asio::awaitable<int> serve(asio::ip::tcp::acceptor& acceptor) {
  auto socket = co_await acceptor.async_accept(asio::use_awaitable);
  auto peer = co_await zk::net::secure::accept(zk::net::Carrier::direct(std::move(socket)),
                                               zk::client::testing::password_host());
  if (!peer) {
    std::fprintf(stderr, "handshake: %s\n", peer.error().chained_text().c_str());
    co_return 1;
  }
  auto& sender = peer->channel.sender;
  zk::media::SystemClipboard clipboard = zk::media::SystemClipboard::open();
  const proto::HostToController info = tc::ClipboardInfo{"linux", true, clipboard.present()};
  co_await sender.send(info);
  proto::ClipboardAssembly assembly;
  for (;;) {
    auto bytes = co_await peer->channel.receiver.recv_bytes();
    if (!bytes) co_return 0;
    auto message = proto::decode_controller_to_host(*bytes);
    if (!message) continue;
    if (auto* chunk = std::get_if<th::ClipboardChunk>(&*message)) {
      auto outcome = assembly.add_chunk(chunk->id, chunk->index, chunk->count, chunk->data);
      auto* complete = std::get_if<proto::ClipboardAssembly::Complete>(&outcome);
      if (!complete) continue;
      auto written = clipboard.write(complete->content);
      std::printf("received %s\n", std::string(complete->content.richest_part()).c_str());
      std::fflush(stdout);
      const proto::HostToController result = tc::ClipboardResult{
          chunk->id, written.has_value(), false,
          written ? std::nullopt : std::optional<std::string>(written.error().chained_text())};
      co_await sender.send(result);
    } else if (auto* get = std::get_if<th::GetClipboard>(&*message)) {
      auto content = clipboard.read();
      if (!content) {
        const proto::HostToController empty =
            tc::ClipboardResult{get->id, false, false, "Their clipboard is empty."};
        co_await sender.send(empty);
        continue;
      }
      const auto encoded = proto::encode_clipboard_content(*content);
      auto pieces = proto::clipboard_pieces(encoded);
      if (!pieces) continue;
      for (auto& piece : *pieces) {
        const proto::HostToController out =
            tc::ClipboardChunk{get->id, piece.index, piece.count, std::move(piece.data)};
        co_await sender.send(out);
      }
    }
  }
}

}  // namespace

int main() {
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  std::printf("port %u\n", static_cast<unsigned>(acceptor.local_endpoint().port()));
  std::fflush(stdout);
  int status = 1;
  asio::co_spawn(io, serve(acceptor),
                 [&](std::exception_ptr error, int code) { status = error ? 2 : code; });
  io.run();
  return status;
}
