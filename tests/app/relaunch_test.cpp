/*
 * Tests how the program starts itself again with another graphics backend after one fails. The
 * rule tests feed a backend list, the names already tried, an override and a failure text into
 * relaunch_rule and compare the backend it picks next. The process tests then hand such a pick to
 * run_relaunched with a small probe program, which writes what it received into a report file that
 * is read back here.
 */
#include "app/relaunch.hpp"

#include <gtest/gtest.h>

#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarnis::app {
namespace {

// An absent optional differs from an empty text: nullopt in `tried` or `override_value` means none
// was given, and nullopt in `expected` means no relaunch.
struct RuleCase {
  const char* label;
  std::optional<std::string_view> tried;
  std::optional<std::string_view> override_value;
  std::string_view failure;
  std::optional<Relaunch> expected;
};

void check_rule(const BackendList& list, const std::vector<RuleCase>& cases) {
  for (const RuleCase& c : cases) {
    const auto got = relaunch_rule(list, c.tried, c.override_value, c.failure);
    // Presence is compared first, and the fields only when both sides have a value, so a wrong
    // nullopt fails its own row without an empty optional being read.
    EXPECT_EQ(got.has_value(), c.expected.has_value()) << c.label;
    if (got && c.expected) {
      EXPECT_EQ(got->backend, c.expected->backend) << c.label;
      EXPECT_EQ(got->tried, c.expected->tried) << c.label;
    }
  }
}

TEST(RelaunchRule, WindowsWalksDx12VulkanGl) {
  // The backend that just failed is the override or, without one, the first in the list. It joins
  // the tried names unless already there, and the first list entry not among them is next. So
  // "dx12" tried with "vulkan" failing gives "dx12,vulkan" and picks gl.
  check_rule(windows_backends(),
             {
                 {"first failure", std::nullopt, std::nullopt, "no suitable adapter", Relaunch{"vulkan", "dx12"}},
                 {"second", "dx12", "vulkan", "Device lost", Relaunch{"gl", "dx12,vulkan"}},
                 {"third ends", "dx12,vulkan", "gl", "OpenGL: no context", std::nullopt},
                 {"override is lower-cased", std::nullopt, "GL", "device", Relaunch{"dx12", "gl"}},
                 {"tried names compare exactly", "DX12", std::nullopt, "adapter", Relaunch{"vulkan", "DX12,dx12"}},
                 {"empty names dropped", ",,dx12,,", std::nullopt, "ADAPTER", Relaunch{"vulkan", "dx12"}},
                 {"tried text that is not UTF-8", "dx12\xff", std::nullopt, "device", Relaunch{"vulkan", "dx12"}},
                 {"unrelated failure", std::nullopt, std::nullopt, "x11 not available", std::nullopt},
                 {"unknown override tried first", std::nullopt, "metal", "device", Relaunch{"dx12", "metal"}},
             });
}

TEST(RelaunchRule, LinuxWalksGlThenSoftware) {
  // The pick goes by list order, not by what follows the failed backend, so a forced software run
  // that fails goes back to gl. A missing display gives no relaunch.
  check_rule(linux_backends(),
             {
                 {"first failure", std::nullopt, std::nullopt, "OpenGL: GLXBadFBConfig", Relaunch{"software", "gl"}},
                 {"software fails too", "gl", "software", "OpenGL: 4.5 is needed", std::nullopt},
                 {"override is lower-cased", std::nullopt, "GL", "OpenGL: x", Relaunch{"software", "gl"}},
                 {"forced software falls back to gl", std::nullopt, "software", "OpenGL: x", Relaunch{"gl", "software"}},
                 {"renderer's device text", std::nullopt, std::nullopt, "Device creation failed", Relaunch{"software", "gl"}},
                 {"no display", std::nullopt, std::nullopt, "x11 not available", std::nullopt},
                 {"both tried", "gl,software", std::nullopt, "OpenGL: x", std::nullopt},
             });
}

// Fields end with a zero byte instead of being separated by one, so an empty argument comes back
// as an empty field. Text after the last zero byte is dropped.
std::vector<std::string> read_fields(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream all;
  all << in.rdbuf();
  std::vector<std::string> fields;
  std::string field;
  for (const char c : all.str()) {
    if (c == '\0') {
      fields.push_back(field);
      field.clear();
    } else {
      field.push_back(c);
    }
  }
  return fields;
}

// The child gets every argument verbatim (no shell) and the two variables;
// its exit code is ours.
TEST(Relaunch, PassesArgumentsVerbatimAndReturnsTheChildsCode) {
  test::TempDir dir("tarnis-relaunch");
  const std::string report = (dir / "report").string();
  // A shell would split, expand or unquote several of these, and the last one is empty and easily
  // lost. The first is the path the probe writes its report to.
  const std::vector<std::string> args = {report, "a file with blanks.skp", "say \"hi\" 'there'", "$(x)", "`id`",
                                         "-leading-dash", "--version=1", ""};
  auto code = run_relaunched(TARNIS_RELAUNCH_PROBE, args, linux_backends(), Relaunch{"software", "gl"});
  ASSERT_TRUE(code) << code.error().text();
  EXPECT_EQ(*code, 3);

  // The report lists the two variables first and then the arguments in their order, so one
  // comparison covers both.
  std::vector<std::string> expected = {"TN_GL_BACKEND=software", "TN_TRIED_BACKENDS=gl"};
  expected.insert(expected.end(), args.begin(), args.end());
  EXPECT_EQ(read_fields(report), expected);
}

TEST(Relaunch, ChildKilledBySignalGives128PlusTheSignal) {
  test::TempDir dir("tarnis-relaunch");
  auto code = run_relaunched(TARNIS_RELAUNCH_PROBE, std::vector<std::string>{(dir / "report").string(), "kill-me"},
                             linux_backends(), Relaunch{"software", "gl"});
  ASSERT_TRUE(code) << code.error().text();
  // Signal 9 is SIGKILL, so the result is 137, the value a shell would also report.
  EXPECT_EQ(*code, 128 + 9);
}

TEST(Relaunch, MissingProgramIsAnError) {
  test::TempDir dir("tarnis-relaunch");
  // A program that cannot be started gives an error and no exit code, so the caller can tell it
  // from a child that ran and failed.
  EXPECT_FALSE(run_relaunched(dir / "no-such-program", {}, linux_backends(), Relaunch{"software", "gl"}));
}

}  // namespace
}  // namespace tarnis::app
