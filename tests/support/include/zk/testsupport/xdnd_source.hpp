// A drag source for tests: files dragged onto another program's window over XDND, as a file
// manager does, offered as a text/uri-list of file:// URIs.
#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "zk/base/error.hpp"

namespace zk::testsupport {

// The file:// URI of an absolute path, every byte but the unreserved ones and "/" as %XX.
std::string file_uri(const std::filesystem::path& path);

// What the target said of a drop.
struct XdndOutcome {
  // Its XdndStatus to the position: it would take the drop.
  bool accepted_position = false;
  // It asked for the data (a SelectionRequest for text/uri-list), and was given it.
  bool data_taken = false;
  // Its XdndFinished, saying it took the drop.
  bool finished = false;
};

class XdndSource {
 public:
  static Result<XdndSource> connect(const std::string& display);

  XdndSource(XdndSource&&) noexcept;
  XdndSource& operator=(XdndSource&&) noexcept;
  ~XdndSource();

  // Drags `uris` onto the top-level window `target` at root coordinates (x, y): XdndEnter,
  // XdndPosition, its status awaited, XdndDrop, then the data given for the target's request
  // until it sends XdndFinished or `timeout` has passed.
  Result<XdndOutcome> drop(std::uint32_t target, std::int16_t x, std::int16_t y,
                           const std::vector<std::string>& uris,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10));

 private:
  struct Impl;
  explicit XdndSource(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace zk::testsupport
