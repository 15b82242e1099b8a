#include "zorvik/host/util/machine_id.hpp"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "platform_test_files.hpp"

namespace zorvik::util {
namespace {

using platform_test::TempDir;

TEST(MachineId, IdentifierComesFromTheFirstFileWithText) {
  TempDir dir;
  const auto empty = dir.write("empty", " \n");
  const auto systemd = dir.write("machine-id", "3d1219c7c4c5404aaa1f6d2a48adfda4\n");
  const auto dbus = dir.write("dbus-id", "ffffffffffffffffffffffffffffffff\n");
  const std::string missing = (dir.path() / "missing").string();

  struct Case {
    std::vector<std::string> files;
    std::optional<std::string> identifier;
  };
  const Case cases[] = {
      {{systemd.string(), dbus.string()}, "3d1219c7c4c5404aaa1f6d2a48adfda4"},
      {{missing, dbus.string()}, "ffffffffffffffffffffffffffffffff"},
      {{empty.string(), dbus.string()}, "ffffffffffffffffffffffffffffffff"},
      {{missing, empty.string()}, std::nullopt},
  };
  for (const auto& c : cases) {
    std::vector<std::string_view> files(c.files.begin(), c.files.end());
    EXPECT_EQ(read_machine_identifier(files), c.identifier) << c.files.front();
  }
}

TEST(MachineId, DigestOfLabelAndIdentifier) {
  // SHA-256("zorvik-support-machine-1:" "3d1219c7c4c5404aaa1f6d2a48adfda4"), first 16 bytes.
  const std::string id = machine_id_from_identifier("3d1219c7c4c5404aaa1f6d2a48adfda4");
  EXPECT_EQ(id.size(), 32u);
  EXPECT_EQ(id, "d73df7779cbecbc66ef71ae2cc909e7c");
  EXPECT_NE(id, machine_id_from_identifier("3d1219c7c4c5404aaa1f6d2a48adfda5"));
}

TEST(MachineId, ComputedOnceAndCopied) {
  std::vector<std::optional<std::string>> seen(8);
  std::vector<std::thread> threads;
  for (auto& slot : seen)
    threads.emplace_back([&slot] { slot = cached_machine_id(); });
  for (auto& t : threads)
    t.join();
  for (const auto& value : seen)
    EXPECT_EQ(value, seen.front());
  EXPECT_EQ(cached_machine_id(), compute_machine_id());
}

}  // namespace
}  // namespace zorvik::util
