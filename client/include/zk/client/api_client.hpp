// The client of a server's web API: JSON over HTTPS to an account server or the public relay's
// server. Every request carries the program's user agent and, when there is one, the account's
// bearer token, and must be answered whole within 20 seconds. Failures come back as sentences a
// person can read, among them a self-hosted server whose certificate is not trusted yet.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <boost/asio/awaitable.hpp>

#include "zk/base/error.hpp"
#include "zk/base/json.hpp"
#include "zk/client/api_responses.hpp"
#include "zk/client/clock.hpp"

namespace zk::client {

inline constexpr std::string_view kUserAgent = "zorvik/0.43.0";
inline constexpr std::chrono::seconds kApiTimeLimit{20};
// Largest reply body read; the server's answers are small.
inline constexpr std::size_t kApiBodyLimit = 16u << 20;

// The server answered with a status outside 200 to 299.
struct ApiError {
  std::string text;
  std::string message() const { return text; }
};

// The server's certificate failed the system's check and is not among those trusted for it.
struct UntrustedCertificate {
  std::string host;
  // SHA-256, upper-case hexadecimal pairs joined by ':'.
  std::string fingerprint;
  std::string message() const;
};

// Why a request got no answer, as the transport saw it.
struct TransportFailure {
  std::string description;
  // This very request failed the certificate check.
  bool certificate_refused = false;
};

struct HttpRequest {
  std::string method;
  // Checked only when the request is sent.
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::optional<std::string> body;
  std::string content_type;
};

struct HttpResponse {
  unsigned status = 0;
  std::vector<std::uint8_t> body;
};

struct ApiOptions {
  std::shared_ptr<const Clock> clock = system_clock();
  Clock::duration time_limit = kApiTimeLimit;
  std::size_t body_limit = kApiBodyLimit;
};

// Trimmed of white space and of every trailing '/', "https://" in front unless it begins with
// "http://" or "https://" (lower case only).
std::string normalize_base_url(std::string_view url);

// The status code's standard reason phrase, or "<unknown status code>".
std::string_view reason_phrase(unsigned status);

class ApiClient {
 public:
  static Result<ApiClient> create(std::string_view url, std::optional<std::string> token,
                                  ApiOptions options = {});

  const std::string& base_url() const { return base_url_; }

  // A request to `url` with the bearer token when the client has one.
  HttpRequest http_request(std::string method, std::string url) const;
  HttpRequest http_get(std::string url) const { return http_request("GET", std::move(url)); }

  // Sends the request and reads the whole reply, whatever its status. A request that gets no
  // answer fails with request_error.
  boost::asio::awaitable<Result<HttpResponse>> send(HttpRequest request) const;

  // The reply body of `path` on this server when its status is 2xx, else an ApiError.
  boost::asio::awaitable<Result<std::vector<std::uint8_t>>> call(
      std::string method, std::string path, std::optional<std::string> json_body) const;

  // The reply decoded as `Reply`; after its value only white space may follow.
  template <class Reply>
  boost::asio::awaitable<Result<Reply>> call_json(std::string method, std::string path) const {
    return decode_reply<Reply>(call(std::move(method), std::move(path), std::nullopt));
  }
  template <class Reply, class Body>
  boost::asio::awaitable<Result<Reply>> call_json(std::string method, std::string path,
                                                  const Body& body) const {
    auto text = base::to_json(body);
    if (!text) return failed<Reply>(std::move(text.error()));
    return decode_reply<Reply>(call(std::move(method), std::move(path), std::move(*text)));
  }

  boost::asio::awaitable<Result<ServerInfo>> server_info() const {
    return call_json<ServerInfo>("GET", "/api/info");
  }

  // UntrustedCertificate when this request failed the certificate check and the server's host
  // has a fingerprint waiting to be trusted; otherwise "cannot reach {base}: {description}".
  Error request_error(const TransportFailure& failure) const;

 private:
  ApiClient(std::string base_url, std::optional<std::string> token, ApiOptions options)
      : base_url_(std::move(base_url)), token_(std::move(token)), options_(std::move(options)) {}

  template <class Reply>
  static boost::asio::awaitable<Result<Reply>> decode_reply(
      boost::asio::awaitable<Result<std::vector<std::uint8_t>>> reply) {
    auto body = co_await std::move(reply);
    if (!body) co_return fail(std::move(body.error()));
    co_return base::from_json<Reply>(std::span<const std::uint8_t>(*body));
  }
  template <class Reply>
  static boost::asio::awaitable<Result<Reply>> failed(Error error) {
    co_return fail(std::move(error));
  }

  std::string base_url_;
  std::optional<std::string> token_;
  ApiOptions options_;
};

}  // namespace zk::client
