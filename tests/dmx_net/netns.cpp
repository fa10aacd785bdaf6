/*
 * Moves the calling thread into a network namespace of its own, then adds cards and reads network
 * state there. enter_private_network_for_tests makes the move and records the outcome in g_ready,
 * which tests consult through private_network_ready. The move has to come before other threads
 * start, because threads and child processes inherit the namespace of whichever thread creates
 * them. That inheritance is also why the ip commands that add_card starts through run change the
 * private network.
 */
#include "dmx_net/netns.hpp"

#include <arpa/inet.h>
#include <fcntl.h>
#include <net/if.h>
#include <sched.h>
#include <spawn.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string_view>
#include <system_error>

#include "support/udp_counters.hpp"

extern char** environ;

namespace tarnis::dmx_net {

namespace {

bool g_ready = false;

// Reads errno, so call it before anything else that may change errno.
util::Error os_error(const char* what) {
  return util::Error(std::string(what) + ": " + std::system_category().message(errno));
}

bool write_file(const char* path, const std::string& text) {
  std::ofstream out(path);
  out << text;
  // The write may sit in the stream's buffer until here; flushing first lets the returned state
  // show a refusal by the kernel.
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace

util::Result<void> enter_private_network() {
  // Both ids are read before unshare, since in a new user namespace they read as the overflow id
  // until the maps are written.
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  if (uid == 0) {
    if (::unshare(CLONE_NEWNET) != 0) return os_error("unshare(CLONE_NEWNET)");
  } else {
    // Without privilege, gid_map can be written only after setgroups is denied, so the order below
    // matters. Each map covers one id: for uid 1000 the line is "0 1000 1".
    if (::unshare(CLONE_NEWUSER | CLONE_NEWNET) != 0) return os_error("unshare(CLONE_NEWUSER|CLONE_NEWNET)");
    // Become root of the new user namespace, as `unshare -r` does.
    if (!write_file("/proc/self/setgroups", "deny") ||
        !write_file("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
        !write_file("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
      return util::Error("cannot map the user into the new user namespace");
    }
  }
  const int s = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (s < 0) return os_error("socket");
  ifreq request{};
  std::strncpy(request.ifr_name, "lo", IFNAMSIZ - 1);
  // The current flags are fetched first so that setting IFF_UP keeps the others.
  bool up = ::ioctl(s, SIOCGIFFLAGS, &request) == 0;
  if (up) {
    request.ifr_flags = static_cast<short>(request.ifr_flags | IFF_UP);
    up = ::ioctl(s, SIOCSIFFLAGS, &request) == 0;
  }
  if (!up) {
    // The message is built before close, which could overwrite errno.
    util::Error error = os_error("bringing lo up");
    ::close(s);
    return error;
  }
  ::close(s);
  return {};
}

bool private_network_ready() { return g_ready; }

bool enter_private_network_for_tests(int argc, char** argv) {
  bool listing = false;
  for (int i = 1; i < argc; ++i) listing |= std::string_view(argv[i]).starts_with("--gtest_list_tests");
  if (listing) return true;
  const auto entered = enter_private_network();
  if (!entered) {
    const char* ci = std::getenv("CI");
    std::fprintf(stderr, "no private network namespace: %s\n", entered.error().text().c_str());
    // An empty CI counts as unset; then the program goes on with g_ready false.
    if (ci != nullptr && *ci != '\0') return false;
  }
  set_private_network_ready(entered.ok());
  return true;
}
void set_private_network_ready(bool ready) { g_ready = ready; }

bool run(const std::vector<std::string>& args, bool quiet) {
  std::vector<char*> argv;
  // The pointers borrow from args, which outlives the spawn.
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  if (quiet) {
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  }
  pid_t pid = 0;
  // posix_spawnp returns the error number instead of setting errno.
  const int spawned = ::posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) return false;
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  // A child ended by a signal counts as failure.
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

bool add_card(const std::string& name, const std::string& address_cidr) {
  // Quiet, because a failure here is expected on some kernels and leads to the veth attempt.
  if (!run({"ip", "link", "add", name, "type", "dummy"}, true)) {
    // Kernels built without dummy interfaces: a veth pair works as well.
    if (!run({"ip", "link", "add", name, "type", "veth", "peer", "name", name + "p"})) return false;
    if (!run({"ip", "link", "set", name + "p", "up"})) return false;
  }
  // Without IPv6 the card sends nothing by itself when it comes up (no
  // router or multicast listener reports), so tests can count our packets.
  std::ofstream(std::filesystem::path("/proc/sys/net/ipv6/conf") / name / "disable_ipv6") << "1\n";
  return run({"ip", "link", "set", name, "up"}) && run({"ip", "addr", "add", address_cidr, "dev", name});
}

std::map<std::string, std::set<std::uint32_t>> igmp_groups() {
  std::map<std::string, std::set<std::uint32_t>> out;
  std::ifstream in("/proc/net/igmp");
  std::string line;
  std::string device;
  std::getline(in, line);  // heading
  while (std::getline(in, line)) {
    if (line.empty()) continue;
    std::istringstream words(line);
    // An unindented line names a device; the tab-indented lines after it are that device's groups.
    if (line[0] != '\t') {
      std::string index;
      words >> index >> device;
      continue;
    }
    std::string group;
    words >> group;
    // The kernel prints the network-order value as a host integer.
    const auto raw = static_cast<std::uint32_t>(std::stoul(group, nullptr, 16));
    out[device].insert(ntohl(raw));
  }
  return out;
}

std::uint64_t udp_out_datagrams() { return test::udp_counter("OutDatagrams"); }

}  // namespace tarnis::dmx_net
