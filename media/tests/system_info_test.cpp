#include <gtest/gtest.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "zk/media/foreground.hpp"
#include "zk/media/system_info.hpp"
#include "zk/testsupport/child_process.hpp"

namespace zk::media {
namespace {

using testsupport::ChildProcess;

TEST(ProcStat, TwoReadingsGiveTheClampedBusyShare) {
  const auto before = parse_proc_stat(
      "cpu  100 0 50 800 50 0 0 0 0 0\ncpu0 100 0 50 800 50 0 0 0 0 0\nintr 1 2 3\n");
  const auto after = parse_proc_stat("cpu  160 10 80 900 70 5 5 0 30 0\n");
  ASSERT_TRUE(before && after);
  // Busy leaves out idle and iowait; the guest columns are counted in user already.
  EXPECT_EQ(*before, (CpuTimes{150, 1000}));
  EXPECT_EQ(*after, (CpuTimes{260, 1230}));
  EXPECT_FLOAT_EQ(cpu_busy_percent(*before, *after), 110.0f / 230.0f * 100.0f);

  struct Case {
    CpuTimes before, after;
    float percent;
  };
  const std::vector<Case> cases = {
      {{100, 1000}, {100, 1000}, 0.0f},    // no time passed
      {{100, 1000}, {300, 1100}, 100.0f},  // more busy than time: clamped
      {{500, 1000}, {400, 1100}, 0.0f},    // busy went back: clamped
      {{500, 1000}, {600, 900}, 0.0f},     // counters went back
      {{0, 0}, {25, 100}, 25.0f},
  };
  for (const auto& c : cases)
    EXPECT_FLOAT_EQ(cpu_busy_percent(c.before, c.after), c.percent);

  EXPECT_EQ(parse_proc_stat("cpu  1 2 3 4\n"), (CpuTimes{6, 10}));  // an old kernel's four
  EXPECT_FALSE(parse_proc_stat("cpu  1 2 3\n"));
  EXPECT_FALSE(parse_proc_stat("cpu0 1 2 3 4 5\n"));
  EXPECT_FALSE(parse_proc_stat(""));

  // This machine's own file.
  std::string stat;
  if (std::FILE* f = std::fopen("/proc/stat", "r")) {
    char buf[4096];
    stat.assign(buf, std::fread(buf, 1, sizeof buf, f));
    std::fclose(f);
  }
  const auto here = parse_proc_stat(stat);
  ASSERT_TRUE(here);
  EXPECT_GT(here->total, 0u);
  EXPECT_LE(here->busy, here->total);
}

TEST(ProcFiles, MemoryUptimeProcessors) {
  const std::string meminfo =
      "MemTotal:        8388608 kB\nMemFree:          524288 kB\nMemAvailable:    3145728 kB\n"
      "Buffers:          100 kB\n";
  const auto memory = parse_meminfo(meminfo);
  ASSERT_TRUE(memory);
  EXPECT_EQ(memory->total >> 20, 8192u);
  EXPECT_EQ((memory->total - memory->available) >> 20, 5120u);
  // Without MemAvailable the free memory counts.
  EXPECT_EQ(parse_meminfo("MemTotal: 2048 kB\nMemFree: 1024 kB\n")->available, 1024u * 1024);
  EXPECT_FALSE(parse_meminfo("MemFree: 1024 kB\n"));

  EXPECT_EQ(parse_uptime_secs("2947.39 5984.24\n"), 2947u);
  EXPECT_FALSE(parse_uptime_secs("x"));

  const CpuInfo cpu = parse_cpuinfo(
      "processor\t: 0\nvendor_id\t: AuthenticAMD\nmodel name\t:   AMD EPYC 7B13  \n\n"
      "processor\t: 1\nmodel name\t: Other\n\nprocessor\t: 2\n");
  EXPECT_EQ(cpu.brand, "AMD EPYC 7B13");
  EXPECT_EQ(cpu.processors, 3u);
  EXPECT_EQ(parse_cpuinfo("").processors, 0u);
}

TEST(OsRelease, PrettyNameElseNameAndVersion) {
  struct Case {
    std::string file, version;
  };
  const std::vector<Case> cases = {
      {"PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian "
       "GNU/Linux\"\nVERSION_ID=\"12\"\n",
       "Debian GNU/Linux 12 (bookworm)"},
      {"NAME=Fedora\nVERSION_ID=40\n", "Fedora 40"},
      {"NAME='Arch Linux'\n", "Arch Linux"},
      {"# a comment\nPRETTY_NAME=\"say \\\"hi\\\"\"\n", "say \"hi\""},
      {"PRETTY_NAME=\"\"\nNAME=Alpine\nVERSION_ID=3.20\n", "Alpine 3.20"},
      {"", ""},
  };
  for (const auto& c : cases)
    EXPECT_EQ(os_version_from_os_release(c.file), c.version) << c.file;
}

TEST(SystemSummary, FromItsFacts) {
  SystemFacts facts;
  facts.hostname = "desk";
  facts.os_release = "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\n";
  facts.kernel = "6.1.0-18-amd64";
  facts.arch = "x86_64";
  facts.cpuinfo = "processor : 0\nmodel name : Intel(R) Core(TM) i5\nprocessor : 1\n";
  facts.meminfo = "MemTotal: 8388608 kB\nMemAvailable: 3145728 kB\n";
  facts.uptime = "3600.5 100.0\n";
  facts.online_processors = 8;
  facts.username_variable = std::nullopt;
  facts.user_variable = "ann";
  EXPECT_EQ(
      summarize(facts),
      (proto::SystemSummary{"desk", "Linux", "Debian GNU/Linux 12 (bookworm)", "6.1.0-18-amd64",
                            "x86_64", "Intel(R) Core(TM) i5", 2, 8192, 5120, 3600, "ann"}));

  // USERNAME wins, even empty; without either the user is empty and the host "unknown".
  facts.username_variable = "";
  EXPECT_EQ(summarize(facts).username, "");
  const proto::SystemSummary bare = summarize(SystemFacts{});
  EXPECT_EQ(bare.hostname, "unknown");
  EXPECT_EQ(bare.username, "");
  EXPECT_EQ(bare.os_name, "Linux");
  EXPECT_EQ(bare.cpu_cores, 0u);
  facts.cpuinfo.clear();
  EXPECT_EQ(summarize(facts).cpu_cores, 8u);  // no processor list: the online count
}

std::string output_of(std::vector<std::string> command) {
  ChildProcess child(std::move(command));
  if (!child.started()) return "(did not start)";
  std::string line = child.line();
  child.wait();
  return line;
}

TEST(SystemSummary, OfThisMachine) {
  const proto::SystemSummary s = system_summary();
  EXPECT_EQ(s.kernel, output_of({"uname", "-r"}));
  EXPECT_EQ(s.arch, output_of({"uname", "-m"}));
  EXPECT_EQ(std::to_string(s.cpu_cores), output_of({"nproc"}));
  char host[HOST_NAME_MAX + 1] = {};
  ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
  EXPECT_EQ(s.hostname, host);
  EXPECT_EQ(s.os_name, "Linux");
  EXPECT_GT(s.memory_total_mb, 0u);
  EXPECT_LE(s.memory_used_mb, s.memory_total_mb);
  EXPECT_GT(s.uptime_secs, 0u);
  EXPECT_TRUE(os_description().starts_with("Linux")) << os_description();
  EXPECT_EQ(os_description(), s.os_version.empty() ? "Linux" : "Linux " + s.os_version);
}

TEST(Foreground, NothingStandsInTheWayOfInputOnX11) {
  EXPECT_EQ(elevated_foreground_program(), std::nullopt);
  EXPECT_FALSE(powertoys_installed());
}

}  // namespace
}  // namespace zk::media
