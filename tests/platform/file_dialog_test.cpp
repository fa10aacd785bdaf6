#include "platform/file_dialog.hpp"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "support/temp_dir.hpp"

namespace tarnis::platform {
namespace {

namespace fs = std::filesystem;

// PATH points at a folder of our own holding stand-in dialog programs: shell
// scripts that record the arguments they were given (NUL-separated, so that
// any argument survives) and print a prepared answer.
class FileDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (const char* path = std::getenv("PATH")) saved_path_ = path;
    fs::create_directories(bin_);
    ::setenv("PATH", bin_.c_str(), 1);
  }
  void TearDown() override {
    if (saved_path_) ::setenv("PATH", saved_path_->c_str(), 1);
    else ::unsetenv("PATH");
  }

  // Calling it again replaces both the answer and the script, so a loop can reuse one name. The
  // answer travels through a file and cat, so its quotes and newlines need no shell escaping.
  void fake(const std::string& name, const std::string& answer, int exit_code, bool executable = true) {
    std::ofstream(dir_ / "answer", std::ios::binary) << answer;
    const fs::path script = bin_ / name;
    // The stream is a temporary and closes at the end of this statement; a script still open for
    // writing could fail to start. cat needs its full path because PATH holds just bin_.
    std::ofstream(script) << "#!/bin/sh\n"
                          << "printf '%s\\0' \"$@\" > '" << (dir_ / "args").string() << "'\n"
                          << "/bin/cat '" << (dir_ / "answer").string() << "'\n"
                          << "exit " << exit_code << "\n";
    ::chmod(script.c_str(), executable ? 0755 : 0644);
  }

  // Splits at the NUL that ends each argument, so "a\0\0" gives "a" and an empty string, and a
  // missing file gives an empty list.
  std::vector<std::string> recorded() const {
    std::ifstream in(dir_ / "args", std::ios::binary);
    const std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<std::string> args;
    std::string::size_type start = 0;
    for (auto end = all.find('\0'); end != std::string::npos; start = end + 1, end = all.find('\0', start))
      args.push_back(all.substr(start, end - start));
    return args;
  }

  test::TempDir dir_{"tarnis-dialog"};
  fs::path bin_ = dir_ / "bin";
  // Empty when PATH was unset, so that TearDown unsets it again instead of leaving an empty
  // string.
  std::optional<std::string> saved_path_;
};

// A title that a shell would mangle, a folder with blanks, two filters.
FileDialog awkward_dialog(const fs::path& folder) {
  FileDialog dialog;
  dialog.title = "-Mở \"model\" $(x) 'q'";
  dialog.filters = {{"SketchUp", {"skp"}}, {"Velmora Stage project", {"json", "tarnis"}}};
  dialog.folder = folder;
  dialog.file_name = "-show.tarnis.json";
  return dialog;
}

TEST_F(FileDialogTest, ZenityGetsEachPieceAsOneArgumentInEveryMode) {
  const fs::path folder = dir_ / "my shows";
  const std::string title = "--title=-Mở \"model\" $(x) 'q'";
  // Each letter is expected in both cases, so skp becomes *.[sS][kK][pP] and matches A.SKP too.
  const std::string filters[] = {"--file-filter=SketchUp | *.[sS][kK][pP]",
                                 "--file-filter=Velmora Stage project | *.[jJ][sS][oO][nN] *.[tT][aA][rR][nN][iI][sS]"};
  struct Case {
    DialogMode mode;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {DialogMode::PickFile, {"--file-selection", title, "--filename=" + folder.string() + "/", filters[0], filters[1]}},
      {DialogMode::PickFiles,
       {"--file-selection", "--multiple", "--separator=\n", title, "--filename=" + folder.string() + "/", filters[0],
        filters[1]}},
      {DialogMode::Save,
       {"--file-selection", "--save", "--confirm-overwrite", title,
        "--filename=" + (folder / "-show.tarnis.json").string(), filters[0], filters[1]}},
  };
  for (const Case& c : cases) {
    fake("zenity", "/x/a.skp\n", 0);
    const DialogAnswer answer = run_file_dialog(awkward_dialog(folder), c.mode);
    EXPECT_FALSE(answer.unavailable);
    // The args file is not cleared between rounds, but the three expected lists differ, so a
    // leftover from the round before cannot pass.
    EXPECT_EQ(recorded(), c.want) << static_cast<int>(c.mode);
  }
}

TEST_F(FileDialogTest, KdialogWhenZenityIsAbsentOrNotExecutable) {
  const fs::path folder = dir_ / "my shows";
  // Kdialog takes the filters as one argument, a line for each, with the patterns before the bar
  // where zenity has the name first.
  const std::string filters = "*.skp|SketchUp\n*.json *.tarnis|Velmora Stage project";
  struct Case {
    DialogMode mode;
    std::vector<std::string> want;
  };
  const Case cases[] = {
      {DialogMode::PickFile,
       {"--title=-Mở \"model\" $(x) 'q'", "--getopenfilename", folder.string() + "/", filters}},
      {DialogMode::PickFiles,
       {"--title=-Mở \"model\" $(x) 'q'", "--multiple", "--separate-output", "--getopenfilename",
        folder.string() + "/", filters}},
      {DialogMode::Save,
       {"--title=-Mở \"model\" $(x) 'q'", "--getsavefilename", (folder / "-show.tarnis.json").string(), filters}},
  };
  // This zenity stays on PATH for the whole loop, so the search has to pass over a file without
  // execute bits and go on to kdialog.
  fake("zenity", "", 0, /*executable=*/false);
  for (const Case& c : cases) {
    fake("kdialog", "/x/a.skp\n", 0);
    const DialogAnswer answer = run_file_dialog(awkward_dialog(folder), c.mode);
    EXPECT_FALSE(answer.unavailable);
    ASSERT_EQ(answer.paths.size(), 1u);
    EXPECT_EQ(answer.paths[0], fs::path("/x/a.skp"));
    EXPECT_EQ(recorded(), c.want) << static_cast<int>(c.mode);
  }
}

TEST_F(FileDialogTest, NoFolderAndNoFiltersLeaveThoseArgumentsOut) {
  fake("zenity", "", 1);
  FileDialog dialog;
  dialog.title = "Mở";
  run_file_dialog(dialog, DialogMode::PickFile);
  EXPECT_EQ(recorded(), (std::vector<std::string>{"--file-selection", "--title=Mở"}));
}

TEST_F(FileDialogTest, AnswersBecomePaths) {
  struct Case {
    DialogMode mode;
    std::string out;
    int exit_code;
    std::vector<fs::path> want;
  };
  // The newline that ends the output is not part of a path. PickFiles splits at the others, so
  // "/a/1.mp3\n/a/2 x.mp3\n" gives two paths.
  const Case cases[] = {
      {DialogMode::PickFile, "/shows/a b.skp\n", 0, {"/shows/a b.skp"}},
      {DialogMode::Save, "/shows/x.tarnis.json\n", 0, {"/shows/x.tarnis.json"}},
      // A single answer keeps a newline inside the name.
      {DialogMode::PickFile, "/shows/odd\nname.skp\n", 0, {"/shows/odd\nname.skp"}},
      {DialogMode::PickFiles, "/a/1.mp3\n/a/2 x.mp3\n", 0, {"/a/1.mp3", "/a/2 x.mp3"}},
      // Cancelled, or the program failed: nothing, and the dialog still exists.
      {DialogMode::PickFile, "/shows/a.skp\n", 1, {}},
      {DialogMode::Save, "", 1, {}},
      {DialogMode::PickFile, "/shows/a.skp\n", 5, {}},
      {DialogMode::PickFile, "", 0, {}},
  };
  for (const Case& c : cases) {
    fake("zenity", c.out, c.exit_code);
    const DialogAnswer answer = run_file_dialog(FileDialog{}, c.mode);
    EXPECT_FALSE(answer.unavailable);
    EXPECT_EQ(answer.paths, c.want) << c.out << " exit " << c.exit_code;
  }
}

TEST_F(FileDialogTest, UnavailableWithNeitherProgramOnPath) {
  const DialogAnswer answer = run_file_dialog(FileDialog{}, DialogMode::PickFile);
  EXPECT_TRUE(answer.unavailable);
  EXPECT_TRUE(answer.paths.empty());
}

TEST_F(FileDialogTest, AnEmptyPathEntryDoesNotMeanTheCurrentFolder) {
  // A zenity in the folder the program runs from is never started.
  const fs::path before = fs::current_path();
  fake("zenity", "/x\n", 0);
  // A shell reads an empty PATH entry as the current folder. The value set below has one on each
  // side of a folder that was not created, and the current folder holds a runnable zenity, so
  // following that rule would find it.
  fs::current_path(bin_);
  ::setenv("PATH", (":" + (dir_ / "empty").string() + ":").c_str(), 1);
  const DialogAnswer answer = run_file_dialog(FileDialog{}, DialogMode::PickFile);
  fs::current_path(before);
  EXPECT_TRUE(answer.unavailable);
}

// Whether process `pid` still runs: a zombie (ended, not yet reaped by
// whoever adopted it) does not.
bool runs(long pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string all;
  if (!std::getline(stat, all)) return false;
  // The line reads "pid (name) state ..." and the name may itself hold brackets, so the last ')'
  // ends it. The state stands two characters on: in "42 (sleep) Z 1" that is the Z.
  const std::size_t close = all.rfind(')');
  return close != std::string::npos && close + 2 < all.size() && all[close + 2] != 'Z';
}

TEST_F(FileDialogTest, StoppingADialogEndsItsProgramAndWhatItStarted) {
  // A dialog the user never answers, whose program started a helper of its
  // own: both must end with the stop, or the program's end waits on them
  // and they outlive it.
  const fs::path pids = dir_ / "pids";
  const fs::path script = bin_ / "zenity";
  // The pids go to a .part file that is then renamed, so the test finds pids either absent or
  // complete. wait keeps the shell alive as long as its helper, which sleeps for ten minutes.
  std::ofstream(script) << "#!/bin/sh\n"
                        << "/bin/sleep 600 &\n"
                        << "echo \"$$ $!\" > '" << pids.string() << ".part'\n"
                        << "/bin/mv '" << pids.string() << ".part' '" << pids.string() << "'\n"
                        << "wait\n";
  ::chmod(script.c_str(), 0755);
  {
    const DialogMode mode = DialogMode::PickFiles;
    std::atomic<bool> stop{false};
    std::optional<DialogAnswer> answer;
    std::thread dialog([&] { answer = run_file_dialog(FileDialog{}, mode, &stop); });
    long program = 0;
    long helper = 0;
    // Waits up to 3000 times 10 ms, about 30 s. After a timeout both numbers stay 0, and the
    // thread is still stopped and joined before the test fails.
    for (int i = 0; i < 3000 && !fs::exists(pids); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    std::ifstream(pids) >> program >> helper;
    stop = true;
    dialog.join();
    // The asserts come after the join because ASSERT returns at once, and destroying a thread that
    // is still joinable ends the whole program.
    ASSERT_TRUE(answer) << static_cast<int>(mode);
    EXPECT_TRUE(answer->paths.empty()) << static_cast<int>(mode);
    EXPECT_FALSE(answer->unavailable) << static_cast<int>(mode);
    ASSERT_GT(program, 0) << "the stand-in dialog never started";
    ASSERT_GT(helper, 0);
    // Checked without a retry: the program has to be gone by the time run_file_dialog returns.
    EXPECT_FALSE(runs(program)) << static_cast<int>(mode);
    // The helper is killed with the group; its adopter may take a moment to reap it.
    for (int i = 0; i < 200 && runs(helper); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_FALSE(runs(helper)) << static_cast<int>(mode);
  }
}

TEST_F(FileDialogTest, AStopRaisedBeforeTheStartOpensNothing) {
  fake("zenity", "/x/a.skp\n", 0);
  const std::atomic<bool> stop{true};
  const DialogAnswer answer = run_file_dialog(FileDialog{}, DialogMode::PickFile, &stop);
  EXPECT_TRUE(answer.paths.empty());
  // The script writes args before it prints anything, so a missing file shows that it was not
  // started, not just that its answer was dropped.
  EXPECT_FALSE(fs::exists(dir_ / "args"));
}

}  // namespace
}  // namespace tarnis::platform
