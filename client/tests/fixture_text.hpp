// The text of a fixture file under client/tests/fixtures (written by make_fixtures.py).
#pragma once

#include <fstream>
#include <iterator>
#include <string>

namespace zk::client::testing {

inline std::string fixture_text(const std::string& name) {
  std::ifstream in(std::string(ZK_SOURCE_DIR) + "/client/tests/fixtures/" + name, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

}  // namespace zk::client::testing
