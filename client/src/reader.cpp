#include "zk/base/log.hpp"
#include "zk/client/reader_writer.hpp"
#include "zk/proto/messages.hpp"

namespace zk::client {

namespace asio = boost::asio;

asio::awaitable<void> client_reader_task(net::SecureReceiver receiver,
                                         base::Sender<ReaderItem> items) {
  for (;;) {
    auto bytes = co_await receiver.recv_bytes();
    if (!bytes) {
      co_await items.async_push(ReaderItem(std::move(bytes.error())));
      co_return;
    }
    auto received = proto::receive_from_host(*bytes);
    if (!received.message) {
      // A newer host may send kinds of message this version does not know.
      if (!received.debug_line.empty()) log::debug("zk_client", "{}", received.debug_line);
      continue;
    }
    if (!co_await items.async_push(ReaderItem(std::move(*received.message)))) co_return;
  }
}

}  // namespace zk::client
