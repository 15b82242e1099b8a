// Every use of the HTTP library: one request from resolving the name to the last byte of the
// reply, on a strand of its own, under one time limit.
#include "zk/client/api_client.hpp"

#include <openssl/ssl.h>

#include <charconv>
#include <variant>

#include <boost/asio/as_tuple.hpp>
#include <boost/asio/experimental/awaitable_operators.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/this_coro.hpp>
#include <boost/asio/use_awaitable.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <boost/url/parse.hpp>
#include <boost/url/url_view.hpp>

#include "zk/base/unicode_space.hpp"
#include "zk/net/await_on.hpp"
#include "zk/net/cert_pinning.hpp"
#include "zk/net/tls_config.hpp"
#include "zk/net/verifier.hpp"

namespace zk::client {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {

constexpr auto kNoThrow = asio::as_tuple(asio::use_awaitable);

struct Target {
  bool secure = false;
  std::string host;         // without IPv6 brackets
  std::string host_header;  // host and port as written
  std::uint16_t port = 0;
  std::string path;  // path and query
};

Result<Target> parse_target(std::string_view url) {
  auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return fail(Error::format("invalid URL: {}", parsed.error().message()));
  const boost::urls::url_view& u = *parsed;
  Target t;
  const auto scheme = u.scheme_id();
  if (scheme != boost::urls::scheme::http && scheme != boost::urls::scheme::https)
    return fail(Error::from_text("invalid URL: the scheme is neither http nor https"));
  t.secure = scheme == boost::urls::scheme::https;
  std::string_view host = u.encoded_host();
  if (host.empty()) return fail(Error::from_text("invalid URL: no host"));
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']')
    host = host.substr(1, host.size() - 2);
  t.host = std::string(host);
  t.host_header = std::string(u.encoded_host_and_port());
  t.port = t.secure ? 443 : 80;
  if (u.has_port() && !u.port().empty()) {
    const std::string_view port = u.port();
    unsigned value = 0;
    auto [end, ec] = std::from_chars(port.data(), port.data() + port.size(), value);
    if (ec != std::errc() || end != port.data() + port.size() || value > 65535)
      return fail(Error::from_text("invalid URL: invalid port number"));
    t.port = static_cast<std::uint16_t>(value);
  }
  t.path = u.encoded_path().empty() ? std::string("/") : std::string(u.encoded_path());
  if (u.has_query()) {
    t.path += '?';
    t.path += std::string_view(u.encoded_query());
  }
  return t;
}

bool is_loopback(const std::string& host) {
  if (host == "localhost") return true;
  boost::system::error_code ec;
  const auto address = asio::ip::make_address(host, ec);
  return !ec && address.is_loopback();
}

bool carries_token(const HttpRequest& request) {
  for (const auto& [name, value] : request.headers) {
    if (beast::iequals(name, "Authorization")) return true;
  }
  return false;
}

// The pieces the time limit closes, wherever the exchange waits. The socket lives in the
// exchange's frame, which may be gone when the limit wakes at the instant of the reply.
struct Exchange {
  explicit Exchange(const asio::any_io_executor& executor) : resolver(executor) {}
  tcp::resolver resolver;
  tcp::socket* socket = nullptr;
  void close() {
    resolver.cancel();
    boost::system::error_code ignored;
    if (socket) socket->close(ignored);
  }
};

// A reply, or no reply (TransportFailure), or a reply whose body could not be read (Error).
// Kept in a record of its own: racing a bare variant against the time limit would merge their
// alternatives.
struct Outcome {
  Outcome() = default;
  template <class T>
  Outcome(T v) : value(std::move(v)) {}
  std::variant<HttpResponse, TransportFailure, Error> value;
};

TransportFailure no_reply(const boost::system::error_code& ec) {
  return {ec.message(), false};
}

template <class Stream>
asio::awaitable<Outcome> talk(Stream& stream, const HttpRequest& request, const Target& target,
                              std::size_t body_limit) {
  http::request<http::string_body> out;
  out.method_string(request.method);
  out.target(target.path);
  out.version(11);
  out.set(http::field::host, target.host_header);
  out.set(http::field::user_agent, kUserAgent);
  for (const auto& [name, value] : request.headers)
    out.set(name, value);
  if (request.body) {
    out.set(http::field::content_type, request.content_type);
    out.body() = *request.body;
  }
  out.prepare_payload();
  if (auto [ec, n] = co_await http::async_write(stream, out, kNoThrow); ec) co_return no_reply(ec);

  beast::flat_buffer buffer;
  http::response_parser<http::vector_body<std::uint8_t>> parser;
  parser.body_limit(body_limit);
  if (auto [ec, n] = co_await http::async_read_header(stream, buffer, parser, kNoThrow); ec) {
    // A declared length beyond the limit fails here, yet the server did answer.
    if (ec == http::error::body_limit)
      co_return Error::format("the reply could not be read: {}", ec.message());
    co_return no_reply(ec);
  }
  if (auto [ec, n] = co_await http::async_read(stream, buffer, parser, kNoThrow); ec)
    co_return Error::format("the reply could not be read: {}", ec.message());
  HttpResponse response;
  response.status = parser.get().result_int();
  response.body = std::move(parser.get().body());
  co_return response;
}

asio::awaitable<Outcome> exchange(std::shared_ptr<Exchange> ex, const HttpRequest& request,
                                  const Target& target, std::size_t body_limit) {
  // Last out of the frame: the socket is forgotten once no stream owns it any more.
  struct ForgetSocket {
    Exchange& ex;
    ~ForgetSocket() { ex.socket = nullptr; }
  } forget{*ex};
  const auto executor = co_await asio::this_coro::executor;
  std::vector<tcp::endpoint> endpoints;
  boost::system::error_code address_ec;
  const auto address = asio::ip::make_address(target.host, address_ec);
  if (!address_ec) {
    endpoints.emplace_back(address, target.port);
  } else {
    auto [ec, results] =
        co_await ex->resolver.async_resolve(target.host, std::to_string(target.port),
                                            asio::ip::resolver_base::numeric_service, kNoThrow);
    if (ec) co_return no_reply(ec);
    for (const auto& entry : results)
      endpoints.push_back(entry.endpoint());
  }
  if (endpoints.empty()) co_return TransportFailure{"could not resolve to any address"};

  beast::tcp_stream stream(executor);
  ex->socket = &stream.socket();
  if (auto [ec, endpoint] = co_await stream.async_connect(endpoints, kNoThrow); ec)
    co_return no_reply(ec);
  if (!target.secure) co_return co_await talk(stream, request, target, body_limit);

  net::install_tls_provider();
  const auto config = net::client_config();
  auto name = net::ServerName::parse(target.host);
  if (!name) co_return TransportFailure{name.error().short_text()};
  SSL_CTX_up_ref(config->native());
  asio::ssl::context context(config->native());
  beast::ssl_stream<beast::tcp_stream> tls(std::move(stream), context);
  ex->socket = &beast::get_lowest_layer(tls).socket();
  SSL* ssl = tls.native_handle();
  if (auto prepared = config->prepare(ssl, *name); !prepared)
    co_return TransportFailure{prepared.error().short_text()};
  if (auto [ec] = co_await tls.async_handshake(asio::ssl::stream_base::client, kNoThrow); ec) {
    const std::string refusal = net::TlsClientConfig::refusal(ssl);
    if (!refusal.empty()) co_return TransportFailure{refusal, true};
    co_return no_reply(ec);
  }
  co_return co_await talk(tls, request, target, body_limit);
}

// At the deadline the connection is closed, so that the exchange ends wherever it waits.
asio::awaitable<bool> close_at(std::shared_ptr<Exchange> ex, std::shared_ptr<const Clock> clock,
                               Clock::time_point at) {
  const bool due = co_await clock->sleep_until(at);
  if (due) ex->close();
  co_return due;
}

asio::awaitable<Outcome> within_limit(HttpRequest request, Target target, ApiOptions options) {
  using namespace asio::experimental::awaitable_operators;
  auto ex = std::make_shared<Exchange>(co_await asio::this_coro::executor);
  const auto deadline = options.clock->now() + options.time_limit;
  auto result = co_await (exchange(ex, request, target, options.body_limit) ||
                          close_at(ex, options.clock, deadline));
  if (result.index() == 0) co_return std::move(std::get<0>(result));
  const double seconds = std::chrono::duration<double>(options.time_limit).count();
  co_return TransportFailure{fmt::format("the server did not answer within {:g} s", seconds)};
}

}  // namespace

std::string UntrustedCertificate::message() const {
  return fmt::format(
      "untrusted certificate: {} has a certificate this computer does not know (self-signed?). "
      "Its SHA-256 fingerprint is {}",
      host, fingerprint);
}

std::string normalize_base_url(std::string_view url) {
  std::string text(base::trim_unicode_space(url));
  while (!text.empty() && text.back() == '/')
    text.pop_back();
  if (text.starts_with("http://") || text.starts_with("https://")) return text;
  return "https://" + text;
}

std::string_view reason_phrase(unsigned status) {
  switch (status) {
    // clang-format off
    case 100: return "Continue";
    case 101: return "Switching Protocols";
    case 102: return "Processing";
    case 200: return "OK";
    case 201: return "Created";
    case 202: return "Accepted";
    case 203: return "Non Authoritative Information";
    case 204: return "No Content";
    case 205: return "Reset Content";
    case 206: return "Partial Content";
    case 207: return "Multi-Status";
    case 208: return "Already Reported";
    case 226: return "IM Used";
    case 300: return "Multiple Choices";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 304: return "Not Modified";
    case 305: return "Use Proxy";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 401: return "Unauthorized";
    case 402: return "Payment Required";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 405: return "Method Not Allowed";
    case 406: return "Not Acceptable";
    case 407: return "Proxy Authentication Required";
    case 408: return "Request Timeout";
    case 409: return "Conflict";
    case 410: return "Gone";
    case 411: return "Length Required";
    case 412: return "Precondition Failed";
    case 413: return "Payload Too Large";
    case 414: return "URI Too Long";
    case 415: return "Unsupported Media Type";
    case 416: return "Range Not Satisfiable";
    case 417: return "Expectation Failed";
    case 418: return "I'm a teapot";
    case 421: return "Misdirected Request";
    case 422: return "Unprocessable Entity";
    case 423: return "Locked";
    case 424: return "Failed Dependency";
    case 426: return "Upgrade Required";
    case 428: return "Precondition Required";
    case 429: return "Too Many Requests";
    case 431: return "Request Header Fields Too Large";
    case 451: return "Unavailable For Legal Reasons";
    case 500: return "Internal Server Error";
    case 501: return "Not Implemented";
    case 502: return "Bad Gateway";
    case 503: return "Service Unavailable";
    case 504: return "Gateway Timeout";
    case 505: return "HTTP Version Not Supported";
    case 506: return "Variant Also Negotiates";
    case 507: return "Insufficient Storage";
    case 508: return "Loop Detected";
    case 510: return "Not Extended";
    case 511: return "Network Authentication Required";
    // clang-format on
    default:
      return "<unknown status code>";
  }
}

Result<ApiClient> ApiClient::create(std::string_view url, std::optional<std::string> token,
                                    ApiOptions options) {
  net::install_tls_provider();
  return ApiClient(normalize_base_url(url), std::move(token), std::move(options));
}

HttpRequest ApiClient::http_request(std::string method, std::string url) const {
  HttpRequest request;
  request.method = std::move(method);
  request.url = std::move(url);
  if (token_) request.headers.emplace_back("Authorization", "Bearer " + *token_);
  return request;
}

Error ApiClient::request_error(const TransportFailure& failure) const {
  const std::string host = net::url_host(base_url_);
  if (failure.certificate_refused) {
    if (auto fingerprint = net::pending_certificate(host))
      return Error::from_component(UntrustedCertificate{host, *fingerprint});
  }
  return Error::format("cannot reach {}: {}", base_url_, failure.description);
}

asio::awaitable<Result<HttpResponse>> ApiClient::send(HttpRequest request) const {
  auto target = parse_target(request.url);
  if (!target) co_return fail(request_error(TransportFailure{target.error().short_text()}));
  // An account token is as good as the account's password: never in the clear beyond this
  // computer.
  if (carries_token(request) && !target->secure && !is_loopback(target->host))
    co_return fail(Error::format(
        "the account token is sent only over https, and {} is an http address; use https:// "
        "for the server",
        base_url_));
  auto strand = asio::make_strand(co_await asio::this_coro::executor);
  Outcome outcome = co_await net::await_on(
      strand, within_limit(std::move(request), std::move(*target), options_));
  if (auto* response = std::get_if<HttpResponse>(&outcome.value)) co_return std::move(*response);
  if (auto* failure = std::get_if<TransportFailure>(&outcome.value))
    co_return fail(request_error(*failure));
  co_return fail(std::move(std::get<Error>(outcome.value)));
}

asio::awaitable<Result<std::vector<std::uint8_t>>> ApiClient::call(
    std::string method, std::string path, std::optional<std::string> json_body) const {
  HttpRequest request = http_request(std::move(method), base_url_ + path);
  if (json_body) {
    request.body = std::move(*json_body);
    request.content_type = "application/json";
  }
  auto response = co_await send(std::move(request));
  if (!response) co_return fail(std::move(response.error()));
  if (response->status < 200 || response->status > 299) {
    std::string text =
        api_error_message(response->body)
            .value_or(fmt::format("{} {}", response->status, reason_phrase(response->status)));
    co_return fail(Error::from_component(ApiError{std::move(text)}));
  }
  co_return std::move(response->body);
}

}  // namespace zk::client
