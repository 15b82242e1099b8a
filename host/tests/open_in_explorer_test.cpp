#include "zorvik/host/util/open_in_explorer.hpp"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "log_capture.hpp"
#include "zorvik/host/platform/recording_command_runner.hpp"

namespace zorvik::util {
namespace {

using platform_test::LogCapture;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::IsEmpty;

TEST(OpenInExplorer, StartsXdgOpenWithThePathAsOneArgument) {
  LogCapture log;
  platform::RecordingCommandRunner runner;
  open_in_explorer("/home/ann/Downloads/Zorvik/a b; $(c).txt", runner);
  ASSERT_EQ(runner.starts.size(), 1u);
  EXPECT_THAT(runner.starts[0].argv,
              ElementsAre("xdg-open", "/home/ann/Downloads/Zorvik/a b; $(c).txt"));
  EXPECT_FALSE(runner.starts[0].credentials);
  EXPECT_THAT(runner.runs, IsEmpty()) << "nobody waits for it";
  EXPECT_THAT(log.lines(), IsEmpty());
}

TEST(OpenInExplorer, AFailedStartIsLogged) {
  LogCapture log;
  platform::RecordingCommandRunner runner;
  runner.start_failure = "cannot start xdg-open: it is not installed";
  open_in_explorer("/tmp/x", runner);
  EXPECT_THAT(log.lines(),
              ElementsAre(HasSubstr(" WARN zorvik::util: cannot open /tmp/x: cannot start "
                                    "xdg-open: it is not installed\n")));
}

}  // namespace
}  // namespace zorvik::util
