#include "zorvik/host/util/machine_id.hpp"

#include <fstream>
#include <iterator>
#include <mutex>

#include "zk/base/base64.hpp"
#include "zk/base/unicode_space.hpp"
#include "zk/net/digest.hpp"

namespace zorvik::util {

std::optional<std::string> read_machine_identifier(std::span<const std::string_view> files) {
  for (auto name : files) {
    std::ifstream in{std::filesystem::path(name), std::ios::binary};
    if (!in) continue;
    // A machine id is 33 bytes; anything much longer is not one.
    std::string text(256, '\0');
    in.read(text.data(), static_cast<std::streamsize>(text.size()));
    text.resize(static_cast<std::size_t>(in.gcount()));
    const std::string_view trimmed = zk::base::trim_unicode_space(text);
    if (!trimmed.empty()) return std::string(trimmed);
  }
  return std::nullopt;
}

std::string machine_id_from_identifier(std::string_view identifier) {
  const std::string text = std::string(kMachineIdLabel) + std::string(identifier);
  const auto digest =
      zk::net::sha256({reinterpret_cast<const std::uint8_t*>(text.data()), text.size()});
  return zk::base::hex_encode(std::span(digest).first(16));
}

std::optional<std::string> compute_machine_id() {
  auto identifier = read_machine_identifier();
  if (!identifier) return std::nullopt;
  return machine_id_from_identifier(*identifier);
}

std::optional<std::string> cached_machine_id() {
  static std::once_flag once;
  static std::optional<std::string>* value = nullptr;
  std::call_once(once, [] { value = new std::optional<std::string>(compute_machine_id()); });
  return *value;
}

}  // namespace zorvik::util
