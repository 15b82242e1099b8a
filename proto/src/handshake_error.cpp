#include "zk/proto/handshake_error.hpp"

#include <fmt/format.h>

namespace zk::proto {

namespace {

template <class... Fs>
struct Overloaded : Fs... {
  using Fs::operator()...;
};

}  // namespace

std::string HandshakeError::message() const {
  return std::visit(
      Overloaded{
          [](const WrongPassword&) { return std::string("wrong password"); },
          [](const Rejected& r) { return fmt::format("connection rejected: {}", r.reason); },
          [](const HostKeyMismatch&) {
            return std::string(
                "remote device key does not match the key registered with the server");
          },
          [](const Version& v) {
            return fmt::format("incompatible protocol version (local {}, remote {})", v.local,
                               v.remote);
          },
      },
      kind);
}

std::string HandshakeError::debug_text() const {
  return std::visit(Overloaded{
                        [](const WrongPassword&) { return std::string("WrongPassword"); },
                        [](const Rejected& r) { return fmt::format("Rejected({:?})", r.reason); },
                        [](const HostKeyMismatch&) { return std::string("HostKeyMismatch"); },
                        [](const Version& v) {
                          return fmt::format("Version {{ local: {}, remote: {} }}", v.local,
                                             v.remote);
                        },
                    },
                    kind);
}

Error to_error(HandshakeError error) {
  return Error::from_component(std::move(error));
}

const HandshakeError* find_handshake_error(const Error& error) {
  return error.find_component<HandshakeError>();
}

}  // namespace zk::proto
