// The JSON names of the host records, as the device agent sends them to its server: a device
// kind as its lower-case text ("desktop"). Include it wherever these records are read or written
// as JSON.
#pragma once

#include <string_view>

#include "zk/base/json.hpp"
#include "zk/proto/host_records.hpp"

template <>
struct zk::base::JsonEnum<zk::proto::DeviceKind> {
  static constexpr std::string_view kName = "DeviceKind";
  static constexpr JsonRename kRename = JsonRename::snake_case;
  static constexpr std::string_view kTag = "";
};
