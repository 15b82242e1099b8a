// A loopback HTTP(S) server for tests of the web API's clients: 127.0.0.1 only, over TLS with
// a certificate the test makes or in plain HTTP, answering each request with what the test's
// handler says. Its JSON goes through nlohmann-json, independently of the program's own.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace zk::testsupport {

class ApiTestServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    // Field names in lower case.
    std::map<std::string, std::string> headers;
    std::string body;
    nlohmann::json json() const { return nlohmann::json::parse(body); }
  };

  struct Response {
    unsigned status = 200;
    std::string body;
    std::string content_type = "application/json";
    // Reads the request and then never answers.
    bool silent = false;

    static Response json(const nlohmann::json& value, unsigned status = 200) {
      return {status, value.dump(), "application/json", false};
    }
  };

  using Handler = std::function<Response(const Request&)>;

  struct Options {
    // PEM files of the server certificate and its key; empty for plain HTTP.
    std::string certificate_file;
    std::string key_file;
  };

  ApiTestServer(Options options, Handler handler);
  ApiTestServer(const ApiTestServer&) = delete;
  ApiTestServer& operator=(const ApiTestServer&) = delete;
  ~ApiTestServer();

  std::uint16_t port() const;
  // "https://127.0.0.1:PORT" (or "http://").
  std::string url() const;
  // Every request received so far, in order.
  std::vector<Request> requests() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace zk::testsupport
