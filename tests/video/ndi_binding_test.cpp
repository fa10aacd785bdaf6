// Loading the NDI runtime: where it is looked for, what a candidate that
// will not do leaves as the reason, and what a loaded runtime offers.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "i18n/i18n.hpp"
#include "ndi_standin/standin.hpp"
#include "platform/dynamic_library.hpp"
#include "video/ndi_lib.hpp"
#include "video/ndi_sender.hpp"

namespace tarnis::video::ndi {
namespace {

namespace fs = std::filesystem;
using test::NdiStandIn;

// The returned lookup owns the map, moved into its closure, so it may outlive the argument. A name
// that is absent gives nullopt while a name mapped to "" gives an empty string, which lets a case
// tell an unset variable from an empty one.
EnvLookup env_of(std::map<std::string, std::string> values) {
  return [values = std::move(values)](const char* name) -> std::optional<std::string> {
    auto it = values.find(name);
    if (it == values.end()) return std::nullopt;
    return it->second;
  };
}

// Paths are compared as strings because fs::path equality works element by element and would let
// "/v6//libndi.so" pass for "/v6/libndi.so".
std::vector<std::string> as_text(const std::vector<fs::path>& paths) {
  std::vector<std::string> out;
  for (const fs::path& p : paths) out.push_back(p.string());
  return out;
}

TEST(NdiCandidates, FoldersInOrderThenBesideTheProgramThenTheLoaderSearch) {
  struct Case {
    const char* what;
    std::map<std::string, std::string> env;
    std::optional<fs::path> exe_dir;
    std::vector<std::string> expected;
  };
  // Bare names carry no folder, so opening them leaves the search to the system's loader. They end
  // the list in each case below, which makes that search the last resort.
  const std::vector<std::string> bare{"libndi.so.6", "libndi.so.5", "libndi.so"};
  auto with_bare = [&](std::vector<std::string> head) {
    head.insert(head.end(), bare.begin(), bare.end());
    return head;
  };
  // The second case has five folders with three names each, then the three bare names: 18 paths.
  // The map sorts its keys with NDI_LIB_DIR first and V6 last, so the expected order, V6, V5, V4,
  // NDI_LIB_DIR, then the program's folder, can only come from library_candidates itself.
  const std::vector<Case> cases{
      {"nothing known", {}, std::nullopt, bare},
      {"every variable, in the runtime's order",
       {{"NDI_LIB_DIR", "/lib"}, {"NDI_RUNTIME_DIR_V4", "/v4"}, {"NDI_RUNTIME_DIR_V5", "/v5"},
        {"NDI_RUNTIME_DIR_V6", "/v6"}},
       fs::path("/opt/vs"),
       with_bare({"/v6/libndi.so.6", "/v6/libndi.so.5", "/v6/libndi.so", "/v5/libndi.so.6", "/v5/libndi.so.5",
                  "/v5/libndi.so", "/v4/libndi.so.6", "/v4/libndi.so.5", "/v4/libndi.so", "/lib/libndi.so.6",
                  "/lib/libndi.so.5", "/lib/libndi.so", "/opt/vs/libndi.so.6", "/opt/vs/libndi.so.5",
                  "/opt/vs/libndi.so"})},
      {"an ill-formed or empty value names no folder",
       {{"NDI_RUNTIME_DIR_V6", "/bad\xff"}, {"NDI_RUNTIME_DIR_V5", ""}, {"NDI_LIB_DIR", "/lib"}},
       std::nullopt,
       with_bare({"/lib/libndi.so.6", "/lib/libndi.so.5", "/lib/libndi.so"})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(as_text(library_candidates(env_of(c.env), c.exe_dir)), c.expected) << c.what;
  }
}

TEST(NdiCandidates, OpeningAFileThatIsNoLibraryCarriesTheLoadersText) {
  // The target is a text file in the source tree, so the loader has something to open and reject.
  // Its message is expected to name the file.
  const fs::path not_a_library = fs::path(TARNIS_SOURCE_DIR) / "CMakeLists.txt";
  auto lib = platform::DynamicLibrary::open(not_a_library);
  ASSERT_FALSE(lib.ok());
  EXPECT_NE(lib.error().text().find("CMakeLists.txt"), std::string::npos) << lib.error().text();
}

// Adds nothing to the base fixture, whose `standin` steers the fake runtime; it only gives these
// tests a suite name of their own.
class NdiLoad : public test::NdiStandInTest {};

TEST_F(NdiLoad, TheVariablesFolderComesBeforeTheCopyBesideTheProgram) {
  // The copy beside the program is the build without the sender. Path, version and can_send()
  // below therefore all tell which of the two was loaded.
  const auto candidates = library_candidates(env_of({{"NDI_LIB_DIR", test::ndi_standin_dir().string()}}),
                                             fs::path(TARNIS_NDI_STANDIN_NOSEND_DIR));
  standin.set_version("StandIn NDI 6.1.2");
  auto lib = NdiLib::load_from(candidates);
  ASSERT_TRUE(lib.ok()) << lib.error().text();
  EXPECT_EQ((*lib)->path(), test::ndi_standin_library().string());
  EXPECT_EQ((*lib)->version(), "StandIn NDI 6.1.2");
  EXPECT_TRUE((*lib)->can_send());
}

TEST_F(NdiLoad, VersionTextIsCleanedOrEmpty) {
  // A null version pointer must read as "". The byte C3 opens a two-byte UTF-8 sequence that never
  // gets its second byte, so it becomes U+FFFD, the bytes EF BF BD.
  const std::vector<std::pair<const char*, std::string>> cases{
      {nullptr, ""},
      {"6.0 \xc3", "6.0 \xef\xbf\xbd"},
  };
  for (const auto& [given, expected] : cases) {
    standin.set_version(given);
    auto lib = test::load_ndi_standin();
    ASSERT_TRUE(lib);
    EXPECT_EQ(lib->version(), expected);
  }
}

TEST_F(NdiLoad, EachRefusedCandidateLeavesItsReasonAndTheLastOneIsShown) {
  const fs::path full = test::ndi_standin_library();
  const fs::path no_destroy = test::ndi_standin_library(TARNIS_NDI_STANDIN_NORECVDESTROY_DIR);
  // Ends with a space because the reason is appended straight after it. The checks below rely on
  // that exact join.
  const std::string not_found = "Không tìm thấy thư viện NDI Runtime. Hãy cài 'NDI Tools' hoặc 'NDI Runtime' "
                                "(https://ndi.video/tools/). ";

  // A required entry point missing: "<path>: <name>: <loader's text>".
  {
    const std::vector<fs::path> candidates{no_destroy};
    auto lib = NdiLib::load_from(candidates);
    ASSERT_FALSE(lib.ok());
    // rfind with position 0 can match only at the start, so comparing it with 0 is a starts-with
    // test. The loader's own wording follows the prefix and is checked only for a fragment.
    const std::string prefix = not_found + no_destroy.string() + ": NDIlib_recv_destroy: ";
    EXPECT_EQ(lib.error().text().rfind(prefix, 0), 0u) << lib.error().text();
    EXPECT_NE(lib.error().text().find("undefined symbol"), std::string::npos) << lib.error().text();
  }
  // The runtime refuses this CPU.
  {
    standin.set("initialize_fails", 1);
    const std::vector<fs::path> candidates{full};
    auto lib = NdiLib::load_from(candidates);
    ASSERT_FALSE(lib.ok());
    EXPECT_EQ(lib.error().text(),
              not_found + full.string() + ": " +
                  std::string(i18n::tr("NDIlib_initialize() trả về false (CPU không hỗ trợ?)")));
    standin.set("initialize_fails", 0);
  }
  // Missing files are skipped without a word; the last reason is the
  // loader's for a bare name it could not find.
  {
    // The first candidate exists and fails on its missing entry point, yet that reason is gone at
    // the end: the bare name's reason directly follows the fixed text. A later reason replaces an
    // earlier one, they are not joined.
    const std::vector<fs::path> candidates{no_destroy, "/nowhere/libndi.so.6", "libndi-absent.so.6"};
    auto lib = NdiLib::load_from(candidates);
    ASSERT_FALSE(lib.ok());
    EXPECT_EQ(lib.error().text().rfind(not_found + "libndi-absent.so.6: ", 0), 0u) << lib.error().text();
    EXPECT_EQ(lib.error().text().find("/nowhere"), std::string::npos);
  }
  // Nothing tried at all: the message ends with an empty reason.
  {
    auto lib = NdiLib::load_from({});
    ASSERT_FALSE(lib.ok());
    EXPECT_EQ(lib.error().text(), not_found);
  }
}

TEST_F(NdiLoad, ARuntimeWithoutTheSenderLoadsButCannotSend) {
  auto lib = test::load_ndi_standin(TARNIS_NDI_STANDIN_NOSEND_DIR);
  ASSERT_TRUE(lib);
  EXPECT_FALSE(lib->can_send());
  // The receiving half is still bound, so a runtime that lacks the sender remains usable for
  // input. Only NdiSender::start turns it down, with an error and not a failed load.
  EXPECT_NE(lib->api().recv_capture_v2, nullptr);
  auto sender = ndi_out::NdiSender::start(lib, "Out", 30.0f);
  ASSERT_FALSE(sender.ok());
  EXPECT_EQ(sender.error().text(), "Thư viện NDI này không gửi được (bản quá cũ)");
}

}  // namespace
}  // namespace tarnis::video::ndi
