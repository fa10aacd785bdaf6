/*
 * Starts child programs for the tests in two ways. The plain path gives an argument list to
 * posix_spawnp, lets the child inherit the caller's streams and folds the outcome into one
 * integer. The capturing path resolves the name against PATH itself, spawns the program with both
 * outputs piped, drains them in turns until both end or a deadline passes, and only then collects
 * the exit status.
 */
#include "support/ffmpeg_runner.hpp"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <tuple>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/process.hpp"

extern char** environ;

namespace tarnis::test {

int run_program(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  // Room for the program name, the arguments and the closing null pointer.
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);

  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return 127;
  int status = 0;
  // A signal handled by this process can interrupt the wait; the child is still unreaped then, so
  // EINTR means waiting again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return 127;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  // A child ended by SIGKILL, signal 9, gives 137.
  if (WIFSIGNALED(status)) return 128 + WTERMSIG(status);
  return 127;
}

int run_ffmpeg(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"-nostdin", "-hide_banner", "-loglevel", "error", "-y"};
  all.insert(all.end(), args.begin(), args.end());
  return run_program("ffmpeg", all);
}

namespace {

// The first executable file called `program` in a folder of PATH.
std::optional<std::filesystem::path> on_path(const std::string& program) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view dir = rest.substr(0, colon);
    const std::filesystem::path candidate = std::filesystem::path(dir.empty() ? "." : std::string(dir)) / program;
    // Directories usually carry the execute bit too, so access alone would accept a folder of that
    // name.
    if (::access(candidate.c_str(), X_OK) == 0 && !std::filesystem::is_directory(candidate)) return candidate;
    if (colon == std::string_view::npos) break;
    rest.remove_prefix(colon + 1);
  }
  return std::nullopt;
}

}  // namespace

bool program_available(const std::string& program) { return on_path(program).has_value(); }

PeerRun run_peer(const std::string& program, const std::vector<std::string>& args) {
  PeerRun result;
  const std::optional<std::filesystem::path> exe = on_path(program);
  if (!exe) {
    ADD_FAILURE() << program << " is not on PATH (scripts/setup installs it)";
    return result;
  }
  std::vector<std::string> argv = {exe->string()};
  argv.insert(argv.end(), args.begin(), args.end());
  platform::SpawnOptions options;
  options.out = platform::Stream::Pipe;
  options.err = platform::Stream::Pipe;
  auto child = platform::spawn(argv, options);
  if (!child) {
    ADD_FAILURE() << program << ": " << child.error().text();
    return result;
  }
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  bool out_open = true;
  bool err_open = true;
  std::uint8_t chunk[65536];
  // Both pipes are drained together, because a child blocked on one full pipe would never close
  // the other.
  while ((out_open || err_open) && std::chrono::steady_clock::now() < deadline) {
    for (auto [end, open, into] : {std::tuple{platform::PipeEnd::Out, &out_open, &result.out},
                                   std::tuple{platform::PipeEnd::Err, &err_open, &result.err}}) {
      if (!*open) continue;
      // The short wait keeps a silent stream from holding up the busy one.
      auto ready = child->wait_readable(end, std::chrono::milliseconds(5));
      if (!ready || !*ready) continue;
      auto got = child->read(end, chunk);
      if (!got || *got == 0) {
        *open = false;
        continue;
      }
      into->append(reinterpret_cast<const char*>(chunk), *got);
    }
  }
  // The kill has to come before the wait below, which could otherwise outlast the deadline.
  if (out_open || err_open) {
    child->kill();
    ADD_FAILURE() << program << " did not end within a minute";
  }
  auto status = child->wait();
  if (status && status->kind == platform::ExitStatus::Kind::Exited) result.code = status->value;
  return result;
}

bool in_ci() {
  const char* ci = std::getenv("CI");
  return ci != nullptr && *ci != '\0';
}

}  // namespace tarnis::test
