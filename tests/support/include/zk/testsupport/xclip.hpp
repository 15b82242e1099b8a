// Another program on a test's X display: xclip, reading the clipboard or taking it and holding
// it. Every xclip this starts is stopped by its pid when this goes.
#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "zk/testsupport/child_process.hpp"

namespace zk::testsupport {

class Xclip {
 public:
  // Files handed to xclip go into `folder`.
  Xclip(std::string display, std::filesystem::path folder);

  // Whether xclip can start on this machine.
  static bool runs();

  // What xclip reads from the clipboard as `target`; none when it fails.
  std::optional<std::string> read(const std::string& target) const;
  // xclip takes the clipboard with `bytes` as `target` and holds it until this goes or another
  // program takes it; false when it cannot start.
  bool take(const std::string& target, std::span<const std::uint8_t> bytes);
  // Stops every xclip holding the clipboard, which empties it.
  void let_go() { holders_.clear(); }
  // The whole command line of xclip on the display's clipboard with `args`.
  std::vector<std::string> command(std::vector<std::string> args) const;

 private:
  std::string display_;
  std::filesystem::path folder_;
  std::vector<std::unique_ptr<ChildProcess>> holders_;
};

}  // namespace zk::testsupport
