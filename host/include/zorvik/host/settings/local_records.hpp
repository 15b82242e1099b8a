// Small records the settings file keeps in its lists and map: trusted server certificates, the
// monitor last shown per remote computer, and the user's macros.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <boost/describe/class.hpp>

namespace zorvik::settings {

// A server certificate the user trusted although the system refused it.
struct TrustedCert {
  static constexpr std::string_view kName = "TrustedCert";

  // ASCII lower case.
  std::string host;
  // The fingerprint text as the trust request gave it.
  std::string sha256;

  friend bool operator==(const TrustedCert&, const TrustedCert&) = default;
};
BOOST_DESCRIBE_STRUCT(TrustedCert, (), (host, sha256))

// Removes every entry whose host is byte for byte `host`, keeping the order of the others.
void remove_trusted_certs_of_host(std::vector<TrustedCert>& certs, std::string_view host);

struct RememberedDisplay {
  static constexpr std::string_view kName = "RememberedDisplay";

  // Position in that computer's monitor list, from 0.
  std::uint32_t index = 0;
  // When the list arrives again, the monitor of this name is shown.
  std::string name;

  friend bool operator==(const RememberedDisplay&, const RememberedDisplay&) = default;
};
BOOST_DESCRIBE_STRUCT(RememberedDisplay, (), (index, name))

struct MacroDef {
  static constexpr std::string_view kName = "MacroDef";

  // Creation time in milliseconds since 1970 (UTC), as decimal text.
  std::string id;
  std::string name;
  // Plain text and commands between "|||".
  std::string message;

  friend bool operator==(const MacroDef&, const MacroDef&) = default;
};
BOOST_DESCRIBE_STRUCT(MacroDef, (), (id, name, message))

}  // namespace zorvik::settings
