// The GPU yield on a session with a real renderer: the render setting's
// modes, the media server on this machine, local comp sources, and host
// texts against the interfaces of a network namespace the test makes.

#include <gtest/gtest.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "render/gpu.hpp"
#include "render/renderer.hpp"
#include "platform/net_interfaces.hpp"
#include "session/net_address.hpp"
#include "session/session.hpp"
#include "support/shared_session.hpp"
#ifdef TARNIS_NDI_STANDIN_DIR
#include "ndi_standin/standin.hpp"
#endif

// POSIX leaves this declaration to the program; run() passes it on so that the child gets this
// process's environment.
extern char** environ;

namespace tarnis::session {
namespace {

using TimePoint = std::chrono::steady_clock::time_point;

class GpuYieldTest : public test::SharedSessionTest {
 protected:
  // The session's clock is now_, which moves only when a test or SetUp assigns it, so cached
  // answers do not age while a test runs.
  GpuYieldTest() : SharedSessionTest([] { return now_; }) {}

  void SetUp() override {
    test::SharedSessionTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    // The time is advanced and never rewound, so it keeps growing from one test to the next.
    now_ += std::chrono::seconds(5);  // every test reads the interfaces afresh
    s().project = project::Project{};
    // Takes away the probe an earlier test installed; ModesMediaServerAndLocalSources leaves one
    // behind.
    s().set_media_server_probe({});
    // A new table has read nothing yet, which lets the namespace test fill it from the interfaces
    // it has just made.
    s().local_addresses = LocalAddressCache();
  }

  static inline TimePoint now_ = TimePoint{} + std::chrono::hours(1);
};

TEST_F(GpuYieldTest, ModesMediaServerAndLocalSources) {
  using project::GpuMode;
  struct Case {
    std::string what;
    GpuMode mode;
    bool resolume;
    project::CompSource main;
    std::vector<project::CompSource> extras;
    bool yields;
  };
  const project::CompSource syphon = project::SyphonStream{"Arena"};
  // An NDI name does not tell by itself which machine sends it, so it counts as local only once a
  // listing gives its address.
  const project::CompSource unlisted = project::NdiStream{"NOBODY (Arena)"};
  // Always yields with nothing to yield for, and Off refuses with both reasons present. In Auto
  // one reason is enough; the extra comp row puts Syphon second, so the search has to go past the
  // first extra.
  const Case cases[] = {
      {"Always with no source", GpuMode::Always, false, project::NoSignal{}, {}, true},
      {"Off with the server here", GpuMode::Off, true, syphon, {syphon}, false},
      {"Auto, nothing local", GpuMode::Auto, false, project::TestPattern{}, {project::NoSignal{}}, false},
      {"Auto, the server here", GpuMode::Auto, true, project::NoSignal{}, {}, true},
      {"Auto, Syphon main comp", GpuMode::Auto, false, syphon, {}, true},
      {"Auto, Syphon extra comp", GpuMode::Auto, false, project::NoSignal{}, {project::NoSignal{}, syphon}, true},
      {"Auto, NDI not listed yet", GpuMode::Auto, false, unlisted, {unlisted}, false},
  };
  for (const Case& c : cases) {
    s().project.render.gpu_mode = c.mode;
    s().project.source = c.main;
    s().project.extra_sources = c.extras;
    // The flag is copied into the probe, because the session keeps the probe after this loop's
    // case is gone.
    s().set_media_server_probe([running = c.resolume] { return running; });
    EXPECT_EQ(s().gpu_yield_wanted(), c.yields) << c.what;
  }
  EXPECT_TRUE(s().source_is_local(syphon));
  EXPECT_FALSE(s().source_is_local(unlisted));
  EXPECT_FALSE(s().source_is_local(project::TestPattern{}));
}

#ifdef TARNIS_NDI_STANDIN_DIR
// Built when the group is given the stand-in runtime's folders.
TEST_F(GpuYieldTest, AutoYieldsForAnNdiMainSourceOnceItIsListedHere) {
  test::NdiStandIn standin;
  auto lib = test::load_ndi_standin();
  ASSERT_TRUE(lib);
  const std::string name = "MEDIA (Arena)";
  // The session now shares the runtime with this test, which is why the end of the test counts the
  // owners of lib.
  s().ndi = lib;
  s().project.render.gpu_mode = project::GpuMode::Auto;
  s().project.source = project::NdiStream{name};
  s().restart_ndi_finder();
  ASSERT_TRUE(s().ndi_finder);
  EXPECT_FALSE(s().gpu_yield_wanted()) << "the finder has not listed it";

  // The loopback address is what makes the listed source one of this machine.
  standin.add_source(name.c_str(), "127.0.0.1:5961");
  // Real time is used for the deadline: the finder works on its own thread, and now_ would stand
  // still during the wait.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (!s().ndi_source_url(name) && std::chrono::steady_clock::now() < deadline) std::this_thread::yield();
  ASSERT_TRUE(s().ndi_source_url(name)) << "the finder never listed the source";
  EXPECT_TRUE(s().gpu_yield_wanted());
  // The source is still listed, so this shows the mode overruling a local source.
  s().project.render.gpu_mode = project::GpuMode::Off;
  EXPECT_FALSE(s().gpu_yield_wanted());

  // Finder and session both give up their hold on the runtime, leaving the finder's thread as the
  // last other owner to wait for.
  s().ndi_finder.reset();
  s().ndi.reset();
  // The finder's thread holds a share of the runtime until it ends; it must
  // not run on into the process's exit.
  const auto ended = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (lib.use_count() > 1 && std::chrono::steady_clock::now() < ended) std::this_thread::yield();
  // The one share left is this test's own lib.
  EXPECT_EQ(lib.use_count(), 1);
}
#endif

// Runs a command found through PATH and waits for it. A command that cannot be started, is killed
// by a signal or exits with another code than 0 gives false. args must hold at least the command's
// name.
bool run(const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // The spawn call wants char* but does not write to the strings; the pointers stay good because
  // args outlives the call.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return false;
  int status = 0;
  // A signal can interrupt the wait before the child has ended, so EINTR means waiting again.
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// A network namespace of this process with loopback up and one card
// holding 192.168.1.20/24 and fd00::20/64: the machine's own interfaces
// stay untouched. A dummy card where the kernel has them, else a veth end.
std::string enter_namespace_with_card() {
  // Needs privileges that ordinary users often lack. The calling thread moves to the new namespace
  // and the ip commands it spawns inherit it; nothing here moves the thread back. The returned
  // text is the reason for a failure, empty on success.
  if (unshare(CLONE_NEWNET) != 0) return std::string("unshare: ") + std::strerror(errno);
  // A new network namespace starts with its loopback interface down.
  if (!run({"ip", "link", "set", "lo", "up"})) return "ip link set lo up failed";
  if (!run({"ip", "link", "add", "yield0", "type", "dummy"})) {
    // A veth comes as a pair and has a carrier only when both ends are up, so the peer is raised
    // as well.
    if (!run({"ip", "link", "add", "yield0", "type", "veth", "peer", "name", "yield0p"}) ||
        !run({"ip", "link", "set", "yield0p", "up"}))
      return "no dummy or veth interface";
  }
  // nodad skips duplicate address detection, so the IPv6 address is usable at once and not
  // tentative for a while.
  if (!run({"ip", "link", "set", "yield0", "up"}) || !run({"ip", "addr", "add", "192.168.1.20/24", "dev", "yield0"}) ||
      !run({"ip", "-6", "addr", "add", "fd00::20/64", "dev", "yield0", "nodad"}))
    return "ip addr add failed";
  return {};
}

TEST_F(GpuYieldTest, HostTextsAgainstTheInterfacesOfANamespace) {
  if (const std::string why = enter_namespace_with_card(); !why.empty()) {
    const char* ci = std::getenv("CI");
    // On CI a missing namespace is a failure, so the test cannot drop out unnoticed; elsewhere it
    // is skipped. An empty CI variable counts as unset.
    if (ci != nullptr && *ci != '\0') FAIL() << why;
    GTEST_SKIP() << why;
  }
  auto v6 = platform::ipv6_addresses();
  ASSERT_TRUE(v6) << v6.error().text();
  // The address fd00::20 written out as its 16 bytes, highest first.
  const std::array<std::uint8_t, 16> fd00_20{0xFD, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x20};
  EXPECT_NE(std::find(v6->begin(), v6->end(), fd00_20), v6->end()) << "ipv6_addresses lists the card's address";

  struct Case {
    const char* host;
    bool local;
  };
  // The .21 and ::21 rows lie in the card's own subnets and are still not local: the whole address
  // has to match, not the prefix. A bare ::1 without brackets and port is refused, and so is a
  // host name.
  const Case cases[] = {{"192.168.1.20:80", true}, {"127.0.0.1:80", true}, {"[::1]:80", true},
                        {"[fd00::20]:5961", true}, {"::1", false},         {"host:80", false},
                        {"192.168.1.21:80", false}, {"[fd00::21]:5961", false}};
  for (const Case& c : cases) {
    EXPECT_EQ(is_local_address(c.host), c.local) << c.host;
    // The same texts go through the cached table, which must agree with the direct look at the
    // interfaces.
    EXPECT_EQ(s().local_addresses.is_local(c.host, s().now()), c.local) << c.host << " through the session's table";
  }
}

}  // namespace
}  // namespace tarnis::session
