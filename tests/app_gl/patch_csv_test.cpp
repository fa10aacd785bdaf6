// The patch sheet's round trip through the Lights tab on the sample stage:
// the sheet written through the save dialog, edited by Python's csv module
// as a spreadsheet would, and read back; and files that are no sheet at
// all (a FIFO, an oversized file) refused without holding up the frame.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app_gl/support/app_harness.hpp"
#include "app_gl/support/quick_render.hpp"
#include "i18n/i18n.hpp"
#include "support/ffmpeg_runner.hpp"
#include "support/gl/gl_test.hpp"
#include "support/log_capture.hpp"
#include "support/temp_dir.hpp"
#include "platform/file.hpp"
#include "util/read_error.hpp"

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis::app {
namespace {

using test::AppHarness;

// Every row of the type named in the first column moves to universe 9.
constexpr const char* kToUniverse9 = R"(
import csv, sys
src, dst, name = sys.argv[1:4]
with open(src, newline='', encoding='utf-8') as f:
    rows = list(csv.reader(f))
with open(dst, 'w', newline='', encoding='utf-8') as f:
    w = csv.writer(f)
    w.writerow(rows[0])
    for r in rows[1:]:
        if r[0] == name:
            r[2] = '9'
        w.writerow(r)
)";

constexpr const char* kType = "Spot 350W";

class PatchCsvTest : public test::GlTest {
 protected:
  std::unique_ptr<AppHarness> lights_tab() {
    auto h = test::load_sample_stage({.width = 1280.0f, .height = 1000.0f});
    if (!h) return nullptr;
    h->app().show_tab(LeftTab::Lights);
    h->frame();
    return h;
  }

  static std::string toast(AppHarness& h) { return h.app().notifier().toast() ? h.app().notifier().toast()->shown() : std::string(); }

  // The header of the sample stage's group `name`, as the last frame drew it.
  static std::string header_of(AppHarness& h, const std::string& name) {
    const auto& groups = h.app().session().engine->groups;
    const auto it = std::find_if(groups.begin(), groups.end(), [&](const auto& g) { return g.name == name; });
    if (it == groups.end()) return {};
    const ui::RecordedItem* item = h.recorder().find_id("ltype" + std::to_string(it - groups.begin()));
    return item ? item->shown : std::string();
  }

  // Chooses `path` in the dialog of `button` and runs frames until the
  // dialog's answer was applied.
  static void choose(AppHarness& h, const char* button, const std::filesystem::path& path) {
    h.dialog().answer({path});
    const std::size_t calls = h.dialog().calls().size();
    ASSERT_TRUE(h.click(i18n::tr(button))) << button;
    ASSERT_TRUE(h.run_until([&] { return h.dialog().calls().size() > calls && !h.app().documents().work().dialog_open; }, 600));
    h.frame();
  }
};

TEST_F(PatchCsvTest, ExportEditByPythonCsvAndImportMovesTheType) {
  if (!test::program_available("python3")) {
    if (test::in_ci()) FAIL() << "python3 is missing";
    GTEST_SKIP() << "python3 is missing";
  }
  auto h = lights_tab();
  ASSERT_TRUE(h);
  ASSERT_TRUE(h->app().session().engine);
  const test::TempDir dir;
  const auto sheet = dir / "patch_den.csv";
  const auto edited = dir / "edited.csv";

  choose(*h, "Xuất CSV…", sheet);
  ASSERT_EQ(h->dialog().calls().back().mode, platform::DialogMode::Save);
  EXPECT_EQ(toast(*h), "Đã lưu " + util::display_path(sheet));
  const auto written = platform::read_file_text(sheet);
  ASSERT_TRUE(written.ok());
  EXPECT_TRUE(written->starts_with("Loai,STT,Universe,Dia chi,So kenh,Kenh,X (m),Y (m),Z (m),Ma loai\n"));
  EXPECT_EQ(std::count(written->begin(), written->end(), '\n'), 1 + 50) << "one line per fixture";
  EXPECT_EQ(header_of(*h, kType).find("U9."), std::string::npos);

  ASSERT_EQ(test::run_program("python3", {"-c", kToUniverse9, sheet.string(), edited.string(), kType}), 0);

  choose(*h, "Nhập CSV…", edited);
  EXPECT_EQ(toast(*h), "Đã nhập địa chỉ cho 50 đèn");
  const std::string header = header_of(*h, kType);
  EXPECT_NE(header.find(" · U9."), std::string::npos) << header;
}

#if !defined(_WIN32)

TEST_F(PatchCsvTest, ImportRefusesAFifoAndAnOversizedFileAndSaysWhy) {
  auto h = lights_tab();
  ASSERT_TRUE(h);
  const test::TempDir dir;
  const auto fifo = dir / "pipe.csv";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  const auto big = dir / "big.csv";
  {
    // A valid sheet line padded past 16 MiB: only its size is wrong.
    std::ofstream out(big, std::ios::binary);
    out << "Loai,STT,Universe,Dia chi\n" << kType << ",1,9,1\n";
    out << std::string(std::size_t{17} << 20, '\n');
  }
  const project::LightsConfig lights_before = h->app().session().project.lights;

  for (const auto& path : {fifo, big}) {
    SCOPED_TRACE(path.filename().string());
    h->app().notifier().clear();
    test::LogCapture log("tarnis::app");
    // A read that waits on the FIFO is released after 10 s, so the fault
    // fails the test instead of hanging it.
    std::atomic<bool> done{false};
    std::thread watchdog([&] {
      for (int i = 0; i < 1000 && !done; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      if (done) return;
      ADD_FAILURE() << "the import waited on the file";
      const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
      if (fd >= 0) ::close(fd);
    });
    choose(*h, "Nhập CSV…", path);
    done = true;
    watchdog.join();

    // The user is told, not only the log.
    EXPECT_TRUE(toast(*h).starts_with("Lỗi đọc " + util::display_path(path))) << toast(*h);
    const auto messages = log.messages();
    EXPECT_TRUE(std::any_of(messages.begin(), messages.end(), [&](const std::string& m) {
      return m.find(util::display_path(path)) != std::string::npos;
    })) << "no warning naming the file";
    EXPECT_TRUE(h->app().session().project.lights == lights_before) << "something was applied";
  }
}

#endif

}  // namespace
}  // namespace tarnis::app
