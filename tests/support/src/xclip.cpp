#include "zk/testsupport/xclip.hpp"

#include <fstream>

namespace zk::testsupport {

Xclip::Xclip(std::string display, std::filesystem::path folder)
    : display_(std::move(display)), folder_(std::move(folder)) {}

bool Xclip::runs() {
  ChildProcess probe({"xclip", "-version"});
  return probe.started() && probe.wait() == 0;
}

std::vector<std::string> Xclip::command(std::vector<std::string> args) const {
  std::vector<std::string> all = {"env", "DISPLAY=" + display_, "xclip", "-selection", "clipboard"};
  all.insert(all.end(), args.begin(), args.end());
  return all;
}

std::optional<std::string> Xclip::read(const std::string& target) const {
  ChildProcess child(command({"-o", "-t", target}));
  if (!child.started()) return std::nullopt;
  std::string out = child.read_all();
  if (child.wait() != 0) return std::nullopt;
  return out;
}

bool Xclip::take(const std::string& target, std::span<const std::uint8_t> bytes) {
  const auto file = folder_ / ("xclip-in-" + std::to_string(holders_.size()));
  std::ofstream(file, std::ios::binary)
      .write(reinterpret_cast<const char*>(bytes.data()),
             static_cast<std::streamsize>(bytes.size()));
  holders_.push_back(
      std::make_unique<ChildProcess>(command({"-i", "-quiet", "-t", target, file.string()})));
  return holders_.back()->started();
}

}  // namespace zk::testsupport
