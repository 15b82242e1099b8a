// A host name whose lookup hangs: a child controller runs with a getaddrinfo preloaded that
// takes 15 s, and neither the window's stop nor the direct connect limit waits for it.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "zk/testsupport/child_process.hpp"
#include "zk/testsupport/scoped_env.hpp"
#include "zk/testsupport/temp_dir.hpp"

namespace zk::client {
namespace {

using testsupport::ChildProcess;
using testsupport::ScopedEnv;

TEST(SlowLookup, TheStopAndTheLimitEndTheAttemptAtOnce) {
  struct Case {
    const char* mode;
    std::string reason;
  };
  const Case cases[] = {
      {"stop", "closed here"},
      {"limit", "could not resolve slow-lookup.zorvik.test in time"},
  };
  testsupport::TempDir dir;
  // The sanitizers' runtime cannot come first in a process whose first library is preloaded.
  const char* asan = std::getenv("ASAN_OPTIONS");
  const std::string asan_options =
      std::string(asan ? asan : "") + (asan && *asan ? ":" : "") + "verify_asan_link_order=0";
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    const std::string mark = (dir.path() / (std::string(c.mode) + ".mark")).string();
    ScopedEnv preload("LD_PRELOAD", ZK_SLOW_LOOKUP_SHIM);
    ScopedEnv mark_env("ZK_SLOW_LOOKUP_MARK", mark.c_str());
    ScopedEnv asan_env("ASAN_OPTIONS", asan_options.c_str());
    ChildProcess child({ZK_SLOW_LOOKUP_CHILD, c.mode});
    ASSERT_TRUE(child.started());
    const std::string line = child.line();
    const std::size_t space = line.find(' ');
    ASSERT_NE(space, std::string::npos) << line;
    const long ms = std::strtol(line.substr(0, space).c_str(), nullptr, 10);
    EXPECT_LT(ms, 1000) << "the session ended " << ms << " ms after";
    EXPECT_EQ(line.substr(space + 1), c.reason);
    EXPECT_EQ(child.wait(), 0);
  }
}

}  // namespace
}  // namespace zk::client
