// The text of a fixture file under client/tests/fixtures (written by make_fixtures.py).
#pragma once

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

namespace zk::client::testing {

inline std::string fixture_text(const std::string& name) {
  const std::string path = std::string(ZK_SOURCE_DIR) + "/client/tests/fixtures/" + name;
  std::ifstream in(path, std::ios::binary);
  if (!in) ADD_FAILURE() << "The fixture " << path << " cannot be read: the file is missing.";
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zk::client::testing
