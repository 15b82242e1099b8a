// Captures the process logger's lines for one test and silences it again afterwards.
#pragma once

#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "zk/base/log.hpp"

namespace zk::testsupport {

class LogCapture {
 public:
  explicit LogCapture(zk::log::Filter filter = zk::log::Filter(zk::log::Level::Trace))
      : lines_(std::make_shared<Lines>()) {
    zk::log::replace_for_tests(std::make_unique<Sink>(lines_), std::move(filter));
  }
  ~LogCapture() {
    zk::log::replace_for_tests(zk::log::stderr_sink(), zk::log::Filter(zk::log::Level::Off));
  }
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  std::vector<std::string> lines() const {
    std::lock_guard lock(lines_->mutex);
    return lines_->text;
  }
  // The lines holding `part`.
  std::vector<std::string> matching(std::string_view part) const {
    std::vector<std::string> out;
    for (auto& line : lines()) {
      if (line.find(part) != std::string::npos) out.push_back(line);
    }
    return out;
  }
  void clear() {
    std::lock_guard lock(lines_->mutex);
    lines_->text.clear();
  }

 private:
  struct Lines {
    std::mutex mutex;
    std::vector<std::string> text;
  };
  class Sink final : public zk::log::Sink {
   public:
    explicit Sink(std::shared_ptr<Lines> lines) : lines_(std::move(lines)) {}
    void write_line(std::string_view line) override {
      std::lock_guard lock(lines_->mutex);
      lines_->text.emplace_back(line);
    }

   private:
    std::shared_ptr<Lines> lines_;
  };
  std::shared_ptr<Lines> lines_;
};

}  // namespace zk::testsupport
