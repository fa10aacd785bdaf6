// The NDI network settings: the runtime's configuration file byte for
// byte, the reading of the user's settings file, and the start-up rule that
// points the runtime at them.

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "support/ffmpeg_runner.hpp"
#include "support/temp_dir.hpp"
#include "video/ndi_net.hpp"

namespace tarnis::video::ndi {
namespace {

using project::NdiTransport;

// Binary mode keeps the bytes as given, which the golden and size checks need. The stream closes
// on return, so the file is complete before the code under test reads it.
void write(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
}

// A file that cannot be opened reads as an empty string, not as an error.
std::string read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

TEST(NdiConfigFile, GoldenBytesThatTheRuntimeCanParse) {
  struct Case {
    std::optional<std::string> adapter;
    NdiTransport transport;
    std::string expected;
  };
  // Blanks around the adapter are trimmed. A blank adapter drops the "adapters" entry but keeps
  // its line, so four spaces remain in the expected bytes. In a"b\c the quote is removed and the
  // backslash doubled, giving ab\\c in the file. Multicast keeps rudp on beside it, while Tcp
  // switches the other two off.
  const std::vector<Case> cases{
      {" 10.0.0.5 ", NdiTransport::Multicast,
       "{\n"
       "  \"ndi\": {\n"
       "    \"adapters\": { \"allowed\": [\"10.0.0.5\"] },\n"
       "    \"rudp\": { \"send\": { \"enable\": true }, \"recv\": { \"enable\": true } },\n"
       "    \"tcp\": { \"send\": { \"enable\": false }, \"recv\": { \"enable\": false } },\n"
       "    \"multicast\": { \"send\": { \"enable\": true }, \"recv\": { \"enable\": true } }\n"
       "  }\n"
       "}\n"},
      {"   ", NdiTransport::Auto,
       "{\n"
       "  \"ndi\": {\n"
       "    \n"
       "    \"rudp\": { \"send\": { \"enable\": true }, \"recv\": { \"enable\": true } },\n"
       "    \"tcp\": { \"send\": { \"enable\": false }, \"recv\": { \"enable\": false } },\n"
       "    \"multicast\": { \"send\": { \"enable\": false }, \"recv\": { \"enable\": false } }\n"
       "  }\n"
       "}\n"},
      {"a\"b\\c", NdiTransport::Tcp,
       "{\n"
       "  \"ndi\": {\n"
       "    \"adapters\": { \"allowed\": [\"ab\\\\c\"] },\n"
       "    \"rudp\": { \"send\": { \"enable\": false }, \"recv\": { \"enable\": false } },\n"
       "    \"tcp\": { \"send\": { \"enable\": true }, \"recv\": { \"enable\": true } },\n"
       "    \"multicast\": { \"send\": { \"enable\": false }, \"recv\": { \"enable\": false } }\n"
       "  }\n"
       "}\n"},
  };
  // A missing interpreter skips the test on a developer's machine but fails it in CI, where a skip
  // could go unnoticed. FAIL() returns from the test, so the skip is not reached there.
  if (!test::program_available("python3")) {
    if (test::in_ci()) FAIL() << "python3 is missing";
    GTEST_SKIP() << "python3 is missing";
  }
  test::TempDir dir;
  // With -c, sys.argv[0] is "-c" itself, so the files start at index 1. A file that does not parse
  // raises an exception, which ends Python with a non-zero status.
  std::vector<std::string> parse{"-c", "import json, sys\nfor f in sys.argv[1:]: json.load(open(f))"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const auto folder = dir / std::to_string(i) / "ndi";  // parents are created
    ASSERT_TRUE(write_ndi_config(folder, c.adapter, c.transport).ok());
    const auto file = folder / "ndi-config.v1.json";
    EXPECT_EQ(read(file), c.expected) << *c.adapter;
    parse.push_back(file.string());
  }
  // One run of Python's own JSON reader over the three files.
  EXPECT_EQ(test::run_program("python3", parse), 0);
}

TEST(NdiConfigFile, NoAdapterAndAFolderThatCannotBeMade) {
  // No adapter and a blank one must produce the same text, so callers need not trim or test for
  // blanks first.
  EXPECT_EQ(ndi_config_text(std::nullopt, NdiTransport::Auto), ndi_config_text(std::string(" "), NdiTransport::Auto));
  test::TempDir dir;
  // A regular file stands where a parent folder is needed, so creating "file/ndi" fails and the
  // error has to come back through the result.
  write(dir / "file", "x");
  EXPECT_FALSE(write_ndi_config(dir / "file" / "ndi", std::nullopt, NdiTransport::Auto).ok());
}

TEST(NdiSettingsFile, OnlyATwoElementArrayReads) {
  struct Case {
    std::string text;
    std::optional<NdiNetSettings> expected;
  };
  // The refused texts each break one rule: an object in place of the array, three elements, one
  // element, text after the array, a transport in the wrong case, a number as adapter, and an
  // empty file. Blanks and line breaks around the tokens are accepted, and so is an empty adapter.
  const std::vector<Case> cases{
      {"[\"10.0.0.5\",\"Multicast\"]", NdiNetSettings{"10.0.0.5", NdiTransport::Multicast}},
      {" \n[ \"\" , \"Tcp\" ]\n ", NdiNetSettings{"", NdiTransport::Tcp}},
      {"{\"adapter\":\"10.0.0.5\",\"transport\":\"Auto\"}", std::nullopt},
      {"[\"10.0.0.5\",\"Auto\",\"x\"]", std::nullopt},
      {"[\"10.0.0.5\"]", std::nullopt},
      {"[\"10.0.0.5\",\"Auto\"] x", std::nullopt},
      {"[\"10.0.0.5\",\"auto\"]", std::nullopt},
      {"[1,\"Auto\"]", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_net_settings(c.text), c.expected) << c.text;
  }
}

TEST(NdiSettingsFile, MissingOrOversizedFilesGiveNone) {
  test::TempDir dir;
  EXPECT_EQ(read_net_settings(dir / "velmorastage.json"), std::nullopt);
  // Blanks are allowed around the array, but not beyond 64 KiB of file.
  const std::string array = "[\"\",\"Tcp\"]";
  // The array is 10 bytes, so 65526 blanks bring the file to exactly 65536 bytes, the largest size
  // still read. The next file has one blank more and the same valid JSON, so only its size can be
  // the reason for refusal.
  write(dir / "near.json", array + std::string(64 * 1024 - array.size(), ' '));
  EXPECT_EQ(read_net_settings(dir / "near.json"), (NdiNetSettings{"", NdiTransport::Tcp}));
  write(dir / "over.json", array + std::string(64 * 1024 - array.size() + 1, ' '));
  EXPECT_EQ(read_net_settings(dir / "over.json"), std::nullopt);
}

// init_config_env changes the process environment, so each case runs in a
// child process of its own.
TEST(NdiStartUp, PointsTheRuntimeAtTheProgramsFolderOnlyWhenItShould) {
  // In this style the child runs the test program again from the start of this test instead of
  // continuing from a fork. `data` and `ndi_dir` are worked out anew there, and the loop prepares
  // the files again before it reaches its own case.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  test::TempDir dir;
  const std::string data = dir.path().string();
  const std::string ndi_dir = (dir / "ndi").string();
  struct Case {
    const char* what;
    const char* preset;         // NDI_CONFIG_DIR before start-up, or none
    const char* settings_file;  // velmorastage.json, or none
    // The value NDI_CONFIG_DIR must have afterwards; none means it must not be set at all, which
    // differs from an empty string.
    std::optional<std::string> expected;
  };
  const std::vector<Case> cases{
      {"the user's variable is kept", "/users/own", "[\"\",\"Tcp\"]", std::string("/users/own")},
      {"an empty variable is still the user's", "", "[\"\",\"Tcp\"]", std::string()},
      {"saved settings point the runtime here", nullptr, "[\"10.0.0.5\",\"Multicast\"]", ndi_dir},
      {"unreadable settings leave it unset", nullptr, "{\"x\":1}", std::nullopt},
      {"no settings leave it unset", nullptr, nullptr, std::nullopt},
  };
  for (const Case& c : cases) {
    // The folder comes first because write() does not create parents. The removal clears the file
    // of the case before, without which "no settings" would find the unreadable one; removing a
    // missing file is no error.
    std::filesystem::create_directories(dir / "ndi");
    std::filesystem::remove(dir / "ndi" / "velmorastage.json");
    if (c.settings_file != nullptr) write(dir / "ndi" / "velmorastage.json", c.settings_file);
    // The child reports by exit status: 0 when the variable matches, 1 when not. std::_Exit leaves
    // at once, without running destructors or exit handlers.
    EXPECT_EXIT(
        {
          setenv("TN_CONFIG_DIR", data.c_str(), 1);
          if (c.preset != nullptr) {
            setenv("NDI_CONFIG_DIR", c.preset, 1);
          } else {
            // Clears a value inherited from the shell that runs the tests, which would otherwise
            // count as the user's own.
            unsetenv("NDI_CONFIG_DIR");
          }
          init_config_env();
          const char* now = std::getenv("NDI_CONFIG_DIR");
          const bool as_expected = c.expected ? now != nullptr && *c.expected == now : now == nullptr;
          std::_Exit(as_expected ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "")
        << c.what;
  }
}

}  // namespace
}  // namespace tarnis::video::ndi
