#include "zk/base/debug_quoted.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace zk::base {
namespace {

TEST(DebugQuoted, EscapesWhatCouldBreakALine) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  const std::vector<Case> cases = {
      {"Winlogon", "\"Winlogon\""},
      {"", "\"\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"line\nnext\r\t", "\"line\\nnext\\r\\t\""},
      {std::string("nul\0end", 7), "\"nul\\0end\""},
      {"\x1b[31m\x7f", "\"\\u{1b}[31m\\u{7f}\""},
      {"Bildschirm \xc3\xa4", "\"Bildschirm \xc3\xa4\""},
      {"bad \xff byte", "\"bad \xef\xbf\xbd byte\""},
      {"it's", "\"it's\""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(debug_quoted(c.text), c.quoted) << c.quoted;
}

}  // namespace
}  // namespace zk::base
