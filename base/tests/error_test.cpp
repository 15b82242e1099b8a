#include "zk/base/error.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <vector>

#include "zk/base/error_texts.hpp"

namespace zk {
namespace {

// A component error that reports causes of its own, like a library error wrapping an I/O error.
struct FakeComponent {
  std::string text;
  std::vector<std::string> own_causes;
  std::string message() const { return text; }
  std::vector<std::string> causes() const { return own_causes; }
};

struct FakeHandshakeError {
  int kind = 0;
  std::string message() const { return "wrong password"; }
};

Error build(const std::vector<std::string>& contexts, const FakeComponent& inner) {
  Error e = Error::from_component(inner);
  for (const auto& c : contexts)
    e = std::move(e).context(c);
  return e;
}

struct FormCase {
  const char* name;
  std::vector<std::string> contexts;  // innermost first
  FakeComponent component;
  std::string short_text;
  std::string chained;
  std::string report;
};

TEST(ErrorForms, ShortChainedAndReport) {
  const std::vector<FormCase> cases = {
      {"component alone", {}, {"disk full", {}}, "disk full", "disk full", "disk full"},
      {"one cause",
       {"read /tmp/config.json"},
       {"No such file or directory", {}},
       "read /tmp/config.json",
       "read /tmp/config.json: No such file or directory",
       "read /tmp/config.json\n\nCaused by:\n    No such file or directory"},
      {"two causes from a component that reports one",
       {"websocket connect to wss://relay.example/s"},
       {"TLS handshake failed", {"connection reset"}},
       "websocket connect to wss://relay.example/s",
       "websocket connect to wss://relay.example/s: TLS handshake failed: connection reset",
       "websocket connect to wss://relay.example/s\n\nCaused by:\n    0: TLS handshake failed\n"
       "    1: connection reset"},
      {"three causes",
       {"inner context", "outer context"},
       {"bad frame", {"short read"}},
       "outer context",
       "outer context: inner context: bad frame: short read",
       "outer context\n\nCaused by:\n    0: inner context\n    1: bad frame\n    2: short read"},
      {"multi-line cause, unnumbered",
       {"parse config.json"},
       {"line one\nline two", {}},
       "parse config.json",
       "parse config.json: line one\nline two",
       "parse config.json\n\nCaused by:\n    line one\n    line two"},
      {"multi-line cause, numbered",
       {"outer"},
       {"first\nsecond", {"third"}},
       "outer",
       "outer: first\nsecond: third",
       "outer\n\nCaused by:\n    0: first\n       second\n    1: third"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Error e = build(c.contexts, c.component);
    EXPECT_EQ(e.short_text(), c.short_text);
    EXPECT_EQ(e.chained_text(), c.chained);
    EXPECT_EQ(e.report_text(), c.report);
    EXPECT_EQ(fmt::format("{}", e), c.chained);
    EXPECT_EQ(fmt::format("{:#}", e), c.chained);
  }
}

TEST(ErrorForms, TextAloneIsTheSameInAllForms) {
  Error e = Error::from_text("the picture is empty");
  EXPECT_EQ(e.short_text(), "the picture is empty");
  EXPECT_EQ(e.chained_text(), "the picture is empty");
  EXPECT_EQ(e.report_text(), "the picture is empty");
  EXPECT_EQ(Error::format("no placeholders").short_text(), "no placeholders");
  EXPECT_EQ(Error::format("{} of {}", 3, "four").short_text(), "3 of four");
}

TEST(ErrorForms, RecordedStackIsAppendedToTheReportOnly) {
  Error::set_backtrace_recording(true);
  Error e = Error::from_text("boom");
  Error ctx = Error::from_text("inner");
  Error::set_backtrace_recording(false);
  ASSERT_FALSE(e.backtrace().empty());
  const std::string report = e.report_text();
  EXPECT_EQ(report.rfind("boom\n\nStack backtrace:\n", 0), 0u) << report;
  EXPECT_NE(report.back(), '\n');
  EXPECT_EQ(e.chained_text(), "boom");

  // A context over an existing error keeps the stack recorded where the chain began.
  const std::string stack = ctx.backtrace();
  Error wrapped = std::move(ctx).context("outer");
  EXPECT_EQ(wrapped.backtrace(), stack);
  EXPECT_EQ(wrapped.report_text().rfind("outer\n\nCaused by:\n    inner\n\nStack backtrace:\n", 0),
            0u);
  EXPECT_TRUE(Error::from_text("off again").backtrace().empty());
}

TEST(ErrorFind, SeesThroughContextLayersOnly) {
  Error e = Error::from_component(FakeHandshakeError{3});
  e = std::move(e).context("first").context("second");
  const FakeHandshakeError* found = e.find_component<FakeHandshakeError>();
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->kind, 3);
  EXPECT_EQ(e.find_component<FakeComponent>(), nullptr);

  // Written into a message layer, the handshake failure is text, not a component.
  Error formatted =
      Error::format("failed: {}", Error::from_component(FakeHandshakeError{}).short_text());
  EXPECT_EQ(formatted.find_component<FakeHandshakeError>(), nullptr);

  // A message layer under a context hides nothing: there is nothing to find.
  Error msg = Error::from_text("plain").context("ctx");
  EXPECT_EQ(msg.find_component<FakeHandshakeError>(), nullptr);
}

TEST(ErrorContext, OnFailureRunsItsRoutineOnlyForFailures) {
  int calls = 0;
  auto make = [&] {
    ++calls;
    return std::string("read /x");
  };
  Result<int> ok = 7;
  Result<int> ok_out = add_context_on_failure(std::move(ok), make);
  ASSERT_TRUE(ok_out.has_value());
  EXPECT_EQ(*ok_out, 7);
  EXPECT_EQ(calls, 0);

  std::expected<int, OsError> failed = std::unexpected(OsError{ENOENT});
  Result<int> out = add_context_on_failure(std::move(failed), make);
  EXPECT_EQ(calls, 1);
  ASSERT_FALSE(out.has_value());
  EXPECT_EQ(out.error().chained_text(), "read /x: No such file or directory");
  EXPECT_NE(out.error().find_component<OsError>(), nullptr);

  Status void_ok;
  EXPECT_TRUE(add_context(std::move(void_ok), "unused").has_value());
  Status void_failed = fail(os_error(EACCES));
  Status wrapped = add_context(std::move(void_failed), "connection closed");
  ASSERT_FALSE(wrapped.has_value());
  EXPECT_EQ(wrapped.error().chained_text(), "connection closed: Permission denied");
}

TEST(ErrorContext, ErrorIfAbsent) {
  Result<int> present = error_if_absent(std::optional<int>(4), "the picture is empty");
  ASSERT_TRUE(present.has_value());
  EXPECT_EQ(*present, 4);
  Result<int> absent = error_if_absent(std::optional<int>(), "the picture is empty");
  ASSERT_FALSE(absent.has_value());
  EXPECT_EQ(absent.error().report_text(), "the picture is empty");
}

TEST(ErrorTexts, NoAnswerNamesTheDialledPort) {
  struct Case {
    const char* address;
    const char* port;
  };
  const Case cases[] = {
      {"192.168.1.20:21420", "21420"},
      {"[fe80::1]:5000", "5000"},
      {"myhost", "21420"},
      {"myhost:7000", "7000"},
      {"fe80::1", "21420"},
      {"[::1]", "21420"},
      {"host:", "21420"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.address);
    EXPECT_EQ(errors::dialled_port(c.address), c.port);
    EXPECT_EQ(errors::no_answer(c.address).chained_text(),
              fmt::format("no answer from {}. A firewall on that computer is probably blocking "
                          "the port: allow incoming TCP on it there (Linux: `sudo ufw allow "
                          "{}/tcp`; Windows: allow Zorvik in Windows Firewall)",
                          c.address, c.port));
  }
}

TEST(ErrorTexts, FailureBranchAndContextTexts) {
  EXPECT_EQ(errors::enumerate_displays_failed("no monitors").report_text(),
            "enumerate displays: no monitors");
  EXPECT_EQ(errors::bad_settings("expected value at line 1 column 1").short_text(),
            "bad settings: expected value at line 1 column 1");
  EXPECT_EQ(errors::capture_failed("Get RGBA data failed").short_text(),
            "capture: Get RGBA data failed");
  EXPECT_EQ(errors::window_shell_failed("no display").report_text(), "no display");
  EXPECT_EQ(errors::empty_picture().short_text(), "an empty picture");

  Status failed_read = fail(os_error(ENOENT));
  Status read = add_context_on_failure(std::move(failed_read),
                                       [] { return errors::read_context("/home/u/config.json"); });
  EXPECT_EQ(read.error().chained_text(), "read /home/u/config.json: No such file or directory");

  const std::string name = "Built-in Audio Analog Stereo";
  EXPECT_EQ(errors::sound_device_context(&name), "sound device Built-in Audio Analog Stereo");
  EXPECT_EQ(errors::sound_device_context(nullptr), "sound device ?");
  EXPECT_EQ(DeadlineElapsed{}.message(), "deadline has elapsed");
}

}  // namespace
}  // namespace zk
