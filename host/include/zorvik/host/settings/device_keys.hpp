// This device's keys as the settings file keeps them. The network library's DeviceKeys carries
// no JSON name, so the settings give it its record form here.
#pragma once

#include "zk/base/json.hpp"
#include "zk/net/device_keys.hpp"

namespace zorvik::settings {

struct DeviceKeys : zk::net::DeviceKeys {
  // Secrets: identity_secret and noise_secret never reach a log line or a message.
  static DeviceKeys generate() { return DeviceKeys{zk::net::DeviceKeys::generate()}; }

  // The record "struct DeviceKeys" of three required texts.
  static bool read_json(zk::base::JsonReader& r, DeviceKeys& out);
  static void write_json(zk::base::JsonWriter& w, const DeviceKeys& value);

  bool operator==(const DeviceKeys&) const = default;
};

}  // namespace zorvik::settings
