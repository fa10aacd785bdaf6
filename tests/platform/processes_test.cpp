/*
 * Checks how process names are read from /proc: process_name_from() picks a name out of the
 * cmdline and comm contents, and process_names_in() lists the names for the numbered folders of a
 * given tree. A made-up tree gives exact results, and process_names() is then run on the real
 * machine.
 */
#include "platform/processes.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>

#include "support/temp_dir.hpp"

namespace tarnis::platform {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;

TEST(ProcessNameFrom, Argv0ElseComm) {
  // The name is what follows the last slash or backslash of argv[0]; if that is empty, comm
  // without its newline is used. In "sleep\0001000" the escape ends after three octal digits, so
  // the argument is 1000.
  const struct {
    std::string cmdline, comm, expected;
  } cases[] = {
      {"/usr/bin/Resolume Avenue Helper\0--flag\0"s, "Resolume Avenue\n", "Resolume Avenue Helper"},
      {"C:\\Program Files\\Resolume Arena\\Arena.exe\0"s, "", "Arena.exe"},
      {"sleep\0001000\0"s, "sleep\n", "sleep"},
      {"", "kworker/0:1\n", "kworker/0:1"},
      {"/usr/bin/\0"s, "fallback\n", "fallback"},
      {"\0x\0"s, "comm\n", "comm"},
      {"", "", ""},
      {"/opt/\xff\xfe\0"s, "", "\xef\xbf\xbd\xef\xbf\xbd"},
  };
  for (const auto& c : cases) EXPECT_EQ(process_name_from(c.cmdline, c.comm), c.expected) << c.expected;
}

TEST(ProcessNames, FromAProcFolder) {
  test::TempDir proc("tarnis-proc");
  // nullopt leaves the file out, while an empty string creates an empty one, as a kernel thread
  // has for cmdline.
  auto add = [&](const std::string& pid, const std::optional<std::string>& cmdline,
                 const std::optional<std::string>& comm) {
    fs::create_directories(proc / pid);
    if (cmdline) std::ofstream(proc / pid / "cmdline", std::ios::binary) << *cmdline;
    if (comm) std::ofstream(proc / pid / "comm", std::ios::binary) << *comm;
  };
  add("1", "/sbin/init\0splash\0"s, "systemd\n");
  add("20", ""s, "kthreadd\n");
  add("300", std::nullopt, std::nullopt);  // ended while the list was taken
  add("self", "/bin/self\0"s, "self\n");   // not a process number
  add("4000", "Arena.exe\0"s, "Arena.exe\n");
  auto names = process_names_in(proc.path());
  ASSERT_TRUE(names.ok()) << names.error().text();
  // Folders are listed in no fixed order, so the names are sorted before the comparison.
  std::sort(names->begin(), names->end());
  EXPECT_EQ(*names, (std::vector<std::string>{"Arena.exe", "init", "kthreadd"}));

  EXPECT_FALSE(process_names_in(proc / "missing").ok());
}

TEST(ProcessNames, ThisMachineListsUs) {
  const auto names = process_names();
  ASSERT_TRUE(names.ok()) << names.error().text();
  EXPECT_NE(std::find(names->begin(), names->end(), "test_util"), names->end());
}

}  // namespace
}  // namespace tarnis::platform
