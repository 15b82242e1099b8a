// This device's long-term keys, kept in the settings file as base64 texts: the Ed25519 identity
// seed it proves itself with, and the X25519 pair that is its Noise static key.
#pragma once

#include <string>

#include <boost/describe/class.hpp>

namespace zk::net {

struct DeviceKeys {
  std::string identity_secret;
  std::string noise_secret;
  std::string noise_public;

  // Fresh keys from the operating system's random source.
  static DeviceKeys generate();

  bool operator==(const DeviceKeys&) const = default;
};
BOOST_DESCRIBE_STRUCT(DeviceKeys, (), (identity_secret, noise_secret, noise_public))

}  // namespace zk::net
