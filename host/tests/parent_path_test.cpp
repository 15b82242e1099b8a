#include "zorvik/host/util/parent_path.hpp"

#include <gtest/gtest.h>

namespace zorvik::util {
namespace {

TEST(ParentPath, BothPathForms) {
  struct Case {
    std::string_view path;
    std::string_view parent;
  };
  const Case cases[] = {
      {"C:\\Users\\ann\\", "C:\\Users"},
      {"C:\\Users", "C:\\"},
      {"C:\\", "/"},
      {"C:", "/"},
      {"c:\\data", "c:\\"},
      {"C:/Users/ann", "C:/Users"},
      {"C:\\Users/ann\\\\", "C:\\Users"},
      {"\\\\server\\share\\dir", "\\\\server\\share"},
      {"\\\\server\\share", "\\\\server"},
      {"\\\\server", "\\"},
      {"\\\\", "/"},
      {"/home/ann/", "/home"},
      {"/home/ann", "/home"},
      {"/home", "/"},
      {"/", "/"},
      {"//", "/"},
      {"notes.txt", "/"},
      {"docs/notes.txt", "docs"},
      {"", "/"},
      {"C", "/"},
      {"1:\\x", "/"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(parent_path(c.path), c.parent) << "parent of \"" << c.path << "\"";
  }
}

}  // namespace
}  // namespace zorvik::util
