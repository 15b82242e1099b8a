#include "zk/client/files/file_names.hpp"

#include <gtest/gtest.h>

namespace zk::client::files {
namespace {

using proto::FileEntry;

TEST(FileNames, SizesAsText) {
  const std::pair<std::uint64_t, const char*> cases[] = {
      {0, "0 B"},
      {1023, "1023 B"},
      {1024, "1.0 KB"},
      {1536, "1.5 KB"},
      {1048575, "1024.0 KB"},
      {1048576, "1.0 MB"},
      {5ULL << 30, "5.0 GB"},
      {1ULL << 40, "1.0 TB"},
      {3ULL << 50, "3072.0 TB"},
      {~0ULL, "16777216.0 TB"},
  };
  for (const auto& [bytes, text] : cases)
    EXPECT_EQ(format_size(bytes), text) << bytes;
}

TEST(FileNames, RemotePathsInTheRemoteStyle) {
  const std::tuple<const char*, const char*, const char*> cases[] = {
      {"", "a", "a"},
      {"/", "C:\\", "C:\\"},
      {"/", "\\\\srv", "\\\\srv"},
      {"/", "C", "/C"},
      {"/", "etc", "/etc"},
      {"C:\\Users", "x", "C:\\Users\\x"},
      {"C:\\", "x", "C:\\x"},
      {"c:", "x", "c:\\x"},
      {"/home/u", "x", "/home/u/x"},
      {"/home/u/", "x", "/home/u/x"},
      {"\\\\srv\\share", "x", "\\\\srv\\share\\x"},
      {"relative", "x", "relative/x"},
      {"1:", "x", "1:/x"},
  };
  for (const auto& [folder, name, want] : cases)
    EXPECT_EQ(remote_child_path(folder, name), want) << folder << " + " << name;
}

TEST(FileNames, ListingOrderIsFoldersThenNamesInAnyCaseStably) {
  std::vector<FileEntry> entries = {
      {"b.txt", false, 1}, {"Zeta", true, 0},  {"a", false, 2},     {"ÄPFEL", false, 3},
      {"B.txt", false, 4}, {"alpha", true, 0}, {"äpfel", false, 5}, {"ab", false, 6},
  };
  sort_dir_entries(entries);
  std::vector<std::string> names;
  for (const auto& e : entries)
    names.push_back(e.name);
  // "ä" sorts after ASCII by its bytes; equal lower cases keep their order.
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Zeta", "a", "ab", "b.txt", "B.txt", "ÄPFEL",
                                             "äpfel"}));
  EXPECT_TRUE(cmp_dir_entries({"z", true, 0}, {"a", false, 0}));
  EXPECT_TRUE(cmp_dir_entries({"a", false, 0}, {"ab", false, 0}));
  EXPECT_FALSE(cmp_dir_entries({"A", false, 0}, {"a", false, 0}));
  EXPECT_FALSE(cmp_dir_entries({"a", false, 0}, {"A", false, 0}));
}

TEST(FileNames, OnlyPlainNamesBecomeLocalFiles) {
  const std::filesystem::path folder = "/home/u/Downloads/got";
  struct Case {
    std::string name;
    bool safe;
  };
  const Case cases[] = {
      {"report.pdf", true}, {"a b.txt", true},  {"Grüße ☃.txt", true},
      {"файл", true},       {"...", true},      {".hidden", true},
      {"", false},          {".", false},       {"..", false},
      {"../x", false},      {"/etc/x", false},  {"a/b", false},
      {"a\\b", false},      {"x\n", false},     {std::string("a\0b", 3), false},
      {"tab\there", false}, {"del\x7F", false}, {"c1\xC2\x85", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(is_safe_entry_name(c.name), c.safe);
    const auto child = safe_child(folder, c.name);
    EXPECT_EQ(child.has_value(), c.safe);
    if (child) {
      EXPECT_EQ(child->parent_path(), folder);
    }
  }
  EXPECT_EQ(safe_child("/home/u/", "x"), std::filesystem::path("/home/u/x"));
  EXPECT_EQ(safe_child("/", "x"), std::filesystem::path("/x"));
}

}  // namespace
}  // namespace zk::client::files
