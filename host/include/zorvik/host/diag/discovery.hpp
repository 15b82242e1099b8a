// Announces this computer on the local network through the Avahi daemon, so that people on the
// same network find it by name. The service stays announced while the responder is kept.
#pragma once

#include <cstdint>
#include <memory>
#include <string_view>

#include "zk/base/error.hpp"
#include "zorvik/host/diag/lan_service.hpp"

namespace zorvik::diag {

class LanResponder {
 public:
  LanResponder(LanResponder&&) noexcept;
  LanResponder& operator=(LanResponder&&) noexcept;
  LanResponder(const LanResponder&) = delete;
  LanResponder& operator=(const LanResponder&) = delete;
  // Withdraws the announcement.
  ~LanResponder();

  const LanService& service() const;

 private:
  struct Impl;
  explicit LanResponder(std::unique_ptr<Impl> impl);
  friend zk::Result<LanResponder> advertise_on_lan(std::string_view, std::uint16_t,
                                                   std::string_view);
  std::unique_ptr<Impl> impl_;
};

// Registers "{name} {4 random characters}" of type "_zorvik._tcp.local." on `port`, with TXT
// name, os and v. Fails when the daemon cannot be reached or refuses the record; the caller
// reports it and goes on without the announcement. Blocks for the daemon's answers.
zk::Result<LanResponder> advertise_on_lan(std::string_view name, std::uint16_t port,
                                          std::string_view os_text);

}  // namespace zorvik::diag
