// One I/O thread serves every connection; only the request records are shared with the test.
#include "zk/testsupport/api_test_server.hpp"

#include <mutex>
#include <optional>
#include <thread>

#include <boost/algorithm/string/case_conv.hpp>
#include <boost/asio/as_tuple.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/detached.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>

#include "loopback_listen.hpp"

namespace zk::testsupport {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {
constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);
}  // namespace

struct ApiTestServer::State {
  std::optional<asio::ssl::context> tls;
  asio::io_context context;
  tcp::acceptor acceptor{context};
  Handler handler;
  std::thread thread;
  // Connections left silent, kept open until the server goes.
  std::vector<std::shared_ptr<void>> silent;

  mutable std::mutex records_lock;
  std::vector<Request> requests;

  template <class Stream>
  asio::awaitable<void> serve(std::shared_ptr<Stream> stream) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> in;
      auto [ec, n] = co_await http::async_read(*stream, buffer, in, kNoThrow);
      if (ec) co_return;
      Request request;
      request.method = std::string(in.method_string());
      request.target = std::string(in.target());
      for (const auto& field : in)
        request.headers[boost::algorithm::to_lower_copy(std::string(field.name_string()))] =
            std::string(field.value());
      request.body = in.body();
      {
        std::lock_guard guard(records_lock);
        requests.push_back(request);
      }
      Response answer = handler(request);
      if (answer.silent) {
        silent.push_back(stream);
        co_return;
      }
      http::response<http::string_body> out;
      out.result(answer.status);
      out.version(11);
      out.set(http::field::content_type, answer.content_type);
      out.body() = answer.body;
      out.keep_alive(in.keep_alive());
      out.prepare_payload();
      auto [write_ec, written] = co_await http::async_write(*stream, out, kNoThrow);
      if (write_ec || !in.keep_alive()) co_return;
    }
  }

  asio::awaitable<void> serve_tls(tcp::socket socket) {
    auto stream = std::make_shared<beast::ssl_stream<beast::tcp_stream>>(
        beast::tcp_stream(std::move(socket)), *tls);
    auto [ec] = co_await stream->async_handshake(asio::ssl::stream_base::server, kNoThrow);
    if (ec) co_return;
    co_await serve(stream);
  }

  asio::awaitable<void> accept_loop() {
    for (;;) {
      auto [ec, socket] = co_await acceptor.async_accept(kNoThrow);
      if (ec) co_return;
      if (tls) {
        asio::co_spawn(context, serve_tls(std::move(socket)), asio::detached);
      } else {
        asio::co_spawn(context, serve(std::make_shared<beast::tcp_stream>(std::move(socket))),
                       asio::detached);
      }
    }
  }
};

ApiTestServer::ApiTestServer(Options options, Handler handler) : state_(std::make_unique<State>()) {
  State& s = *state_;
  s.handler = std::move(handler);
  detail::use_server_certificate(s.tls, options.certificate_file, options.key_file);
  detail::listen_on(s.acceptor, asio::ip::make_address("127.0.0.1"), 0);
  asio::co_spawn(s.context, s.accept_loop(), asio::detached);
  s.thread = std::thread([&s] { s.context.run(); });
}

ApiTestServer::~ApiTestServer() {
  state_->context.stop();
  state_->thread.join();
}

std::uint16_t ApiTestServer::port() const {
  return state_->acceptor.local_endpoint().port();
}

std::string ApiTestServer::url() const {
  return std::string(state_->tls ? "https://" : "http://") + "127.0.0.1:" + std::to_string(port());
}

std::vector<ApiTestServer::Request> ApiTestServer::requests() const {
  std::lock_guard guard(state_->records_lock);
  return state_->requests;
}

}  // namespace zk::testsupport
