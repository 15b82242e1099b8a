// This computer's machine id: a digest of the system's machine identifier, so the identifier
// itself never leaves the computer.
#pragma once

#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace zorvik::util {

// Hashed in front of the identifier; the server knows the same label.
inline constexpr std::string_view kMachineIdLabel = "zorvik-support-machine-1:";
static_assert(kMachineIdLabel.size() == 25);

inline constexpr std::string_view kMachineIdFiles[] = {"/etc/machine-id",
                                                       "/var/lib/dbus/machine-id"};

// The trimmed content of the first of `files` that gives a non-empty text.
std::optional<std::string> read_machine_identifier(
    std::span<const std::string_view> files = kMachineIdFiles);

// The first 16 bytes of SHA-256(label + identifier) in lower-case hexadecimal.
std::string machine_id_from_identifier(std::string_view identifier);

// Nothing when the system has no machine identifier.
std::optional<std::string> compute_machine_id();

// Computed once per process, also when there is none; every call returns a copy.
std::optional<std::string> cached_machine_id();

}  // namespace zorvik::util
