/*
 * Checks how the documents folder is found from the text of user-dirs.dirs. The parser is tried
 * alone, on a table of lines and on random text, with the home folder as an argument. The lookup
 * around it then runs over a temporary home, taking its variables from a function, so a case can
 * set them without changing the process's environment.
 */
#include "platform/documents.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <random>
#include <string>

#include "support/temp_dir.hpp"

namespace tarnis::platform {
namespace {

namespace fs = std::filesystem;

TEST(XdgDocumentsDir, Lines) {
  const fs::path home = "/home/anna";
  // The last usable line wins: "a" then "b" gives "b", but "a" then the unquoted oops stays "a". A
  // backslash lets a quote be part of the name.
  const struct {
    const char* text;
    std::optional<fs::path> expected;
  } cases[] = {
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents\"\n", "/home/anna/Documents"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Tài liệu/\"", "/home/anna/Tài liệu"},
      {"  XDG_DOCUMENTS_DIR \t= \"/srv/docs\"\r\n", "/srv/docs"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/My \\\"Docs\\\"\"", "/home/anna/My \"Docs\""},
      {"# XDG_DOCUMENTS_DIR=\"$HOME/x\"\nXDG_DESKTOP_DIR=\"$HOME/Desktop\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=\"$HOME/b\"", "/home/anna/b"},
      {"XDG_DOCUMENTS_DIR=\"$HOME/a\"\nXDG_DOCUMENTS_DIR=oops", "/home/anna/a"},
      // The home folder itself means "not set".
      {"XDG_DOCUMENTS_DIR=\"$HOME\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"/home/anna/\"", std::nullopt},
      // Neither "$HOME/..." nor absolute.
      {"XDG_DOCUMENTS_DIR=\"Documents\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOMEWORK\"", std::nullopt},
      {"XDG_DOCUMENTS_DIR=$HOME/Documents", std::nullopt},
      {"XDG_DOCUMENTS_DIR=\"$HOME/Documents", std::nullopt},
      {"XDG_DOCUMENTS_DIRX=\"/x\"", std::nullopt},
      {"", std::nullopt},
  };
  // Paths compare element by element and a trailing slash adds an empty one, so the case ending in
  // "/" proves that the slash is dropped.
  for (const auto& c : cases) EXPECT_EQ(xdg_documents_dir(c.text, home), c.expected) << c.text;
  // Without a home folder a "$HOME" value means nothing.
  EXPECT_EQ(xdg_documents_dir("XDG_DOCUMENTS_DIR=\"$HOME/Documents\"", ""), std::nullopt);
}

TEST(XdgDocumentsDir, TextOfAnyShape) {
  // A fixed seed and plain remainders give the same texts on every run, so a failure can be
  // repeated.
  std::mt19937 random(7);
  // Pieces of the real syntax get further into the parser than random bytes would; "\xff" is never
  // valid UTF-8.
  const std::string pieces[] = {"XDG_DOCUMENTS_DIR", "=", "\"", "$HOME", "/", "\\", "\n", " ", "\t", "\r", "\xff", "a"};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int count = static_cast<int>(random() % 24);
    for (int i = 0; i < count; ++i) text += pieces[random() % std::size(pieces)];
    const auto found = xdg_documents_dir(text, "/home/anna");
    if (found) {
      EXPECT_TRUE(found->is_absolute()) << text;
    }
  }
}

class DocumentsDir : public ::testing::Test {
 protected:
  EnvLookup env(std::map<std::string, std::string> vars) {
    // The closure owns its map, so it outlives this call. An empty value is reported as unset.
    return [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      if (it == vars.end() || it->second.empty()) return std::nullopt;
      return it->second;
    };
  }
  void write(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    // The temporary stream closes at the end of the statement, so the text is in the file before a
    // lookup reads it.
    std::ofstream(path) << text;
  }
  test::TempDir home_{"tarnis-home"};
};

TEST_F(DocumentsDir, ReadsUserDirsOfTheGivenHome) {
  const std::string home = home_.path().string();
  EXPECT_EQ(documents_dir(env({{"HOME", home}})), std::nullopt);  // no file
  write(home_ / ".config" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  // The same call gave nothing a moment ago, so an earlier answer must not be remembered.
  EXPECT_EQ(documents_dir(env({{"HOME", home}})), home_ / "Docs");
  // XDG_CONFIG_HOME, when absolute, holds the file instead.
  write(home_ / "cfg" / "user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"/srv/shared\"\n");
  EXPECT_EQ(documents_dir(env({{"HOME", home}, {"XDG_CONFIG_HOME", (home_ / "cfg").string()}})), "/srv/shared");
  // A relative XDG_CONFIG_HOME is passed over and the file under .config is used.
  EXPECT_EQ(documents_dir(env({{"HOME", home}, {"XDG_CONFIG_HOME", "cfg"}})), home_ / "Docs");
  EXPECT_EQ(documents_dir(env({})), std::nullopt);
}

TEST_F(DocumentsDir, FifoInPlaceOfTheFileDoesNotBlock) {
  fs::create_directories(home_ / ".config");
  // Opening a FIFO to read normally waits for a writer, and none comes here. The assertion matters
  // because without the FIFO the lookup would also find nothing, and the test would pass without
  // proving anything.
  ASSERT_EQ(::mkfifo((home_ / ".config" / "user-dirs.dirs").c_str(), 0600), 0);
  EXPECT_EQ(documents_dir(env({{"HOME", home_.path().string()}})), std::nullopt);
}

}  // namespace
}  // namespace tarnis::platform
