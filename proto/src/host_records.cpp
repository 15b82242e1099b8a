#include "zk/proto/host_records.hpp"

namespace zk::proto {

std::string_view access_level_text(AccessLevel level) {
  switch (level) {
    case AccessLevel::View:
      return "view";
    case AccessLevel::Control:
      return "control";
    case AccessLevel::Manage:
      return "manage";
  }
  return "view";
}

std::string_view device_kind_text(DeviceKind kind) {
  switch (kind) {
    case DeviceKind::Desktop:
      return "desktop";
    case DeviceKind::Terminal:
      return "terminal";
    case DeviceKind::Console:
      return "console";
    case DeviceKind::Power:
      return "power";
    case DeviceKind::Unknown:
      return "unknown";
  }
  return "unknown";
}

}  // namespace zk::proto
