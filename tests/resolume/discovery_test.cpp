/*
 * Checks the search for Resolume set-up files against folder trees built in a temporary home. The
 * fixture writes files with chosen ages and hands the search a SystemLookup whose variables come
 * from a map, so a test decides what HOME is. The tests then follow the search in steps: which
 * document folders are candidates, which files in them count and in what order, how a pointer
 * leads to its preset, how a file is recognised by its first bytes, and which folder is reported
 * as unreadable. The last test compares source names with output names and needs no files.
 */
#include "resolume/discovery.hpp"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>

#include "support/resolume_setup_writer.hpp"
#include "support/temp_dir.hpp"

namespace tarnis::resolume {
namespace {

namespace fs = std::filesystem;

// The smallest text these tests use as a genuine set-up: what counts is that `<ScreenSetup` stands
// near the start.
constexpr const char* kSetup = "<?xml version=\"1.0\"?>\n<XmlState><ScreenSetup name=\"x\"/></XmlState>\n";

class Discovery : public ::testing::Test {
 protected:
  // Lets other users pass through the home without listing it. The child in UnreadableRoot runs as
  // another user and could not reach the folders below otherwise.
  Discovery() { fs::permissions(home_.path(), fs::perms::owner_all | fs::perms::group_exec | fs::perms::others_exec); }

  void write(const fs::path& relative, const std::string& text, int age_minutes = 0) {
    const fs::path path = home_ / relative;
    fs::create_directories(path.parent_path());
    // The stream is a temporary, closed at the end of this statement. The time has to be set after
    // that, since a later flush would change it again. An existing file is overwritten, which
    // CandidateFolders uses to change its configuration.
    std::ofstream(path) << text;
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::minutes(age_minutes));
  }
  void mkdir(const fs::path& relative) { fs::create_directories(home_ / relative); }

  SystemLookup lookup(std::map<std::string, std::string> vars) const {
    // The lambda owns the map, so the lookup stays valid after this call. A variable set to an
    // empty string counts as unset, like one that is missing.
    platform::EnvLookup env = [vars = std::move(vars)](const char* name) -> std::optional<std::string> {
      const auto it = vars.find(name);
      if (it == vars.end() || it->second.empty()) return std::nullopt;
      return it->second;
    };
    // The second function captures its own copy of env, because the local one ends with this call.
    return {env, [env] { return platform::documents_dir(env); }};
  }
  SystemLookup home_lookup() const { return lookup({{"HOME", home_.path().string()}}); }

  // Cuts off the random temporary folder so that results can be compared with fixed strings. It
  // works on the text of the paths alone and does not follow links.
  std::vector<std::string> relative(const std::vector<fs::path>& paths) const {
    std::vector<std::string> out;
    for (const fs::path& p : paths) out.push_back(p.lexically_relative(home_.path()).string());
    return out;
  }

  test::TempDir home_{"tarnis-home"};
};

TEST_F(Discovery, CandidateFolders) {
  write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  mkdir("OneDrive/Documents");
  mkdir("OneDrive - Firm/Documents");
  mkdir("Onedrive/Documents");  // case matters
  mkdir("One");
  std::vector<std::string> roots = relative(candidate_roots(home_lookup()));
  // The configured folder, the default one and two OneDrive folders. Neither Docs nor Documents
  // has been created, so those two are listed without having to exist.
  ASSERT_EQ(roots.size(), 4U);
  EXPECT_EQ(roots[0], "Docs");
  EXPECT_EQ(roots[1], "Documents");
  // Listing order differs between file systems, so only this part is sorted. The folder with the
  // suffix comes first because a space sorts before a slash.
  std::sort(roots.begin() + 2, roots.end());  // OneDrive folders in listing order
  EXPECT_EQ(roots[2], "OneDrive - Firm/Documents");
  EXPECT_EQ(roots[3], "OneDrive/Documents");

  // A folder reached twice counts once; USERPROFILE stands in for HOME.
  write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Documents/\"\n");
  // The trailing slash must not make a second folder of it: the configured and the default one are
  // now the same, which leaves one plus the two OneDrive folders.
  EXPECT_EQ(relative(candidate_roots(home_lookup())).size(), 3U);
  const SystemLookup windows_like = lookup({{"USERPROFILE", home_.path().string()}});
  EXPECT_EQ(relative(candidate_roots(windows_like))[0], "Documents");
  // With no home variable at all the answer is an empty list, not an error.
  EXPECT_TRUE(candidate_roots(lookup({})).empty());
}

TEST_F(Discovery, SetUpFilesInOrder) {
  write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  write("Docs/Resolume Avenue 7/Preferences/AdvancedOutput.xml", kSetup);
  write("Docs/Resolume Arena/Preferences/AdvancedOutput.xml", kSetup);
  const std::string presets = "Docs/Resolume Arena/Presets/";
  // The ages decide the order of presets. The files to be turned away mostly get an age of 1
  // minute, so one let in by mistake would stand ahead of the good ones.
  write(presets + "Advanced Output/a.xml", kSetup, 30);
  write(presets + "Advanced Output/b.XML", kSetup, 20);
  write(presets + "Advanced Output/c.txt", kSetup, 1);
  // For std::filesystem this is a name without an extension.
  write(presets + "Advanced Output/.xml", kSetup, 1);
  write(presets + "Advanced Output/d.xml", "<XmlState/> no marker", 1);
  write(presets + "Advanced Output/e.xmlx", kSetup, 1);
  write(presets + "Advanced Output/late.xml", std::string(5000, ' ') + kSetup, 1);  // marker past 4096 bytes
  mkdir(presets + "Advanced Output/folder.xml");
  // Opening a pipe for reading blocks until a writer comes, so a search that looked inside before
  // checking the file type would hang here.
  ASSERT_EQ(::mkfifo((home_ / presets / "Advanced Output/pipe.xml").c_str(), 0600), 0);  // never opened
  write(presets + "screensetup/f.xml", kSetup, 10);
  write(presets + "Other/g.xml", kSetup, 1);
  write("Docs/Resolume/Preferences/AdvancedOutput.xml", kSetup);        // no edition
  write("Docs/resolume arena/Preferences/AdvancedOutput.xml", kSetup);  // case matters
  mkdir("Docs/Resolume Arena Link/Preferences");
  fs::create_symlink(home_ / "Docs/Resolume Arena/Preferences/AdvancedOutput.xml",
                     home_ / "Docs/Resolume Arena Link/Preferences/AdvancedOutput.xml");  // not a regular file
  write("OneDrive/Documents/Resolume Avenue/Preferences/AdvancedOutput.xml", kSetup);

  const std::vector<SetupFile> files = find_all_setup_files(home_lookup());
  std::vector<std::string> seen;
  for (const SetupFile& f : files) {
    seen.push_back(f.path.lexically_relative(home_.path()).string() + " | " + f.edition + (f.in_use ? " | in use" : ""));
    EXPECT_TRUE(f.modified.has_value());
  }
  // Roots keep their candidate order and product folders go by name. Within one, the file in use
  // comes first, then the presets of both folders together, newest first: f at 10 minutes, b at
  // 20, a at 30.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Docs/Resolume Arena/Preferences/AdvancedOutput.xml | Arena | in use",
                      "Docs/Resolume Arena/Presets/screensetup/f.xml | Arena",
                      "Docs/Resolume Arena/Presets/Advanced Output/b.XML | Arena",
                      "Docs/Resolume Arena/Presets/Advanced Output/a.xml | Arena",
                      "Docs/Resolume Avenue 7/Preferences/AdvancedOutput.xml | Avenue 7 | in use",
                      "OneDrive/Documents/Resolume Avenue/Preferences/AdvancedOutput.xml | Avenue | in use",
                  }));
  // Documents is a candidate here too but was never created: a missing folder is not an unreadable
  // one.
  EXPECT_TRUE(unreadable_root(home_lookup()) == std::nullopt);
}

TEST_F(Discovery, APointerListsItsPresetOnceAsTheSetUpInUse) {
  write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  const std::string arena = "Docs/Resolume Arena/";
  write(arena + "Preferences/AdvancedOutput.xml", test::preset_pointer_xml("211024-all"), 60);
  write(arena + "Presets/Advanced Output/211024-all.xml", kSetup, 5);
  write(arena + "Presets/Advanced Output/older.xml", kSetup, 30);
  // A pointer to a preset that is not there: the files as they are.
  const std::string avenue = "Docs/Resolume Avenue/";
  write(avenue + "Preferences/AdvancedOutput.xml", test::preset_pointer_xml("gone"), 60);
  write(avenue + "Presets/Advanced Output/kept.xml", kSetup, 5);

  const std::vector<SetupFile> files = find_all_setup_files(home_lookup());
  std::vector<std::string> seen;
  for (const SetupFile& f : files) {
    seen.push_back(f.path.lexically_relative(home_.path()).string() + (f.in_use ? " | in use" : "") +
                   (f.preset ? " -> " + f.preset->lexically_relative(home_.path()).string() : ""));
  }
  // Five files give four entries, because the preset pointed to is folded into the entry of its
  // pointer. The Avenue pointer finds no preset and is listed plainly, still as in use.
  EXPECT_EQ(seen, (std::vector<std::string>{
                      "Docs/Resolume Arena/Preferences/AdvancedOutput.xml | in use -> "
                      "Docs/Resolume Arena/Presets/Advanced Output/211024-all.xml",
                      "Docs/Resolume Arena/Presets/Advanced Output/older.xml",
                      "Docs/Resolume Avenue/Preferences/AdvancedOutput.xml | in use",
                      "Docs/Resolume Avenue/Presets/Advanced Output/kept.xml",
                  }));
  // The set-up in use changed when its preset was saved.
  ASSERT_EQ(files.size(), 4U);
  // The time is the preset's, 5 minutes ago, and not the pointer's, 60 minutes ago. The dangling
  // pointer below keeps its own.
  EXPECT_EQ(files[0].modified, fs::last_write_time(home_ / arena / "Presets/Advanced Output/211024-all.xml"));
  EXPECT_EQ(files[2].modified, fs::last_write_time(home_ / avenue / "Preferences/AdvancedOutput.xml"));
}

TEST_F(Discovery, ScreenSetupSniff) {
  write("a.xml", kSetup);
  write("b.xml", "<ScreenSetu");
  // The marker is 12 bytes long and the first 4096 bytes are searched. Here it ends exactly on the
  // last of them (4084 + 12); in d.xml it ends one byte later and is missed.
  write("c.xml", std::string(4096 - 12, ' ') + "<ScreenSetup");
  write("d.xml", std::string(4096 - 11, ' ') + "<ScreenSetup");
  // Bytes that are not valid UTF-8 around the marker do no harm, as the file need not parse as
  // XML.
  write("e.xml", "\xff\xfe<ScreenSetup\xff");
  EXPECT_TRUE(is_screen_setup(home_ / "a.xml"));
  EXPECT_FALSE(is_screen_setup(home_ / "b.xml"));
  EXPECT_TRUE(is_screen_setup(home_ / "c.xml"));
  EXPECT_FALSE(is_screen_setup(home_ / "d.xml"));
  EXPECT_TRUE(is_screen_setup(home_ / "e.xml"));
  EXPECT_FALSE(is_screen_setup(home_ / "missing.xml"));
  EXPECT_FALSE(is_screen_setup(home_.path()));
}

TEST_F(Discovery, UnreadableRoot) {
  write(".config/user-dirs.dirs", "XDG_DOCUMENTS_DIR=\"$HOME/Docs\"\n");
  // The child must be able to read the configuration, or it would not learn of Docs.
  fs::permissions(home_ / ".config", fs::perms::owner_all | fs::perms::others_read | fs::perms::others_exec);
  fs::permissions(home_ / ".config/user-dirs.dirs", fs::perms::owner_all | fs::perms::others_read);
  mkdir("Documents");
  fs::permissions(home_ / "Documents", fs::perms::owner_all);  // others may not list it
  const SystemLookup lookup = home_lookup();
  if (::getuid() != 0) {
    EXPECT_EQ(unreadable_root(lookup), std::nullopt) << "the owner can list it";
    return;
  }
  // Root lists everything: the look is made by a child dropped to nobody.
  int pipe_fds[2];
  ASSERT_EQ(::pipe(pipe_fds), 0);
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // The child leaves through _exit on each path, so it neither runs the remaining tests nor
  // destroys home_, which would delete the folders under the parent. Its answer goes through the
  // pipe, since a failed expectation in the child would not reach the parent's results.
  if (child == 0) {
    ::close(pipe_fds[0]);
    // The group goes first: after setuid the process no longer has the right to change it.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(2);
    const std::optional<fs::path> root = unreadable_root(lookup);
    const std::string text = root ? root->string() : "<none>";
    const bool written = ::write(pipe_fds[1], text.data(), text.size()) == static_cast<ssize_t>(text.size());
    ::_exit(written ? 0 : 3);
  }
  ::close(pipe_fds[1]);
  std::string text;
  char buffer[512];
  // Reading ends only when no write end is open, which is why the parent has closed its own copy
  // before this loop.
  for (ssize_t got; (got = ::read(pipe_fds[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(got));
  ::close(pipe_fds[0]);
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  // Docs does not exist; Documents exists and cannot be listed.
  EXPECT_EQ(text, (home_ / "Documents").string());
}

TEST(SourceMatchesOutput, Names) {
  // The name after the edition and the dash has to equal an output's whole name, apart from case
  // and outer spaces: `Comp` does not match `Composition`. An en dash serves as well as a hyphen,
  // and the closing bracket may be missing. A source without an edition is compared as it stands,
  // and a blank name matches nothing.
  const struct {
    const char* source;
    std::vector<std::string> outputs;
    bool matches;
  } cases[] = {
      {"STUDIO-PC (Arena - Composition)", {"Composition"}, true},
      {"STUDIO-PC (Arena - Composition)", {"Comp"}, false},
      {"STUDIO-PC (Avenue \u2013 Screen 1)", {"Screen 2", " screen 1 "}, true},
      {"STUDIO-PC (ARENA - SCREEN 1", {"Screen 1"}, true},
      {"Composition", {"Composition"}, true},
      {"Composition", {"Screen 1"}, false},
      {"  composition  ", {"COMPOSITION"}, true},
      {"STUDIO-PC (Server - Composition)", {"Composition"}, false},  // no edition in the name
      {"Arena - ", {"", "   "}, false},
      {"Arena", {}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(source_matches_output(c.source, c.outputs), c.matches) << c.source;
}

}  // namespace
}  // namespace tarnis::resolume
