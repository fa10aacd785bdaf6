/*
 * Builds a list of process names in one of two ways, chosen at compile time. Off Windows, each
 * all-digit folder under /proc gives its cmdline and comm contents to process_name_from, which
 * picks the name. On Windows, the output of a tasklist child is read to its end, the child is
 * reaped, and only then is the text cut into lines and first columns. Names are not deduplicated,
 * so two processes of one program give two entries.
 */
#include "platform/processes.hpp"

#include <algorithm>
#include <cstdint>
#include <system_error>

#include "util/text.hpp"

#if defined(_WIN32)
#include <span>

#include "platform/folders.hpp"
#include "platform/process.hpp"
#else
#include <cerrno>

#include <fcntl.h>
#include <unistd.h>
#endif

namespace tarnis::platform {

namespace fs = std::filesystem;

std::string process_name_from(std::string_view cmdline, std::string_view comm) {
  // With no NUL, find returns npos and the whole text counts as argv[0]. For "/opt/a/tool", NUL,
  // "-x", this leaves "/opt/a/tool" and the cut below leaves "tool". An argv[0] that ends in a
  // slash becomes empty and falls through to comm.
  std::string_view argv0 = cmdline.substr(0, cmdline.find('\0'));
  if (const std::size_t cut = argv0.find_last_of("/\\"); cut != std::string_view::npos) {
    argv0.remove_prefix(cut + 1);
  }
  if (!argv0.empty()) return util::to_valid_utf8(argv0);
  if (!comm.empty() && comm.back() == '\n') comm.remove_suffix(1);
  return util::to_valid_utf8(comm);
}

#if !defined(_WIN32)

namespace {

// argv[0] is at most a path (4096 bytes on Linux); the rest of a command
// line is never needed.
constexpr std::size_t kMaxCmdline = 8192;
constexpr std::size_t kMaxComm = 256;

// Up to `limit` bytes of a /proc file; nothing when it cannot be opened or
// read (the process ended).
std::optional<std::string> read_proc_file(const fs::path& path, std::size_t limit) {
  // O_NONBLOCK keeps the open from waiting for a writer should the path be a FIFO.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes(limit, '\0');
  std::size_t have = 0;
  bool failed = false;
  // A read may return less than was asked for, so it goes on until end of file, an error or the
  // limit. Text beyond the limit is silently cut.
  while (have < limit) {
    const ssize_t got = ::read(fd, bytes.data() + have, limit - have);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) failed = true;
    if (got <= 0) break;
    have += static_cast<std::size_t>(got);
  }
  ::close(fd);
  if (failed) return std::nullopt;
  // Drops the unused zero fill. If it stayed, comm would no longer end in its line feed and
  // process_name_from would not strip it.
  bytes.resize(have);
  return bytes;
}

bool all_digits(const std::string& name) {
  return !name.empty() && std::all_of(name.begin(), name.end(), [](char c) { return c >= '0' && c <= '9'; });
}

}  // namespace

util::Result<std::vector<std::string>> process_names_in(const fs::path& proc) {
  std::error_code ec;
  fs::directory_iterator it(proc, ec);
  if (ec) return util::Error(ec.message()).context("list " + proc.string());
  std::vector<std::string> names;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    const fs::path& dir = it->path();
    if (!all_digits(dir.filename().string())) continue;
    const std::optional<std::string> cmdline = read_proc_file(dir / "cmdline", kMaxCmdline);
    const std::optional<std::string> comm = read_proc_file(dir / "comm", kMaxComm);
    // One readable file is enough: a kernel thread has an empty cmdline and is named by its comm.
    if (!cmdline && !comm) continue;
    std::string name = process_name_from(cmdline.value_or(""), comm.value_or(""));
    if (!name.empty()) names.push_back(std::move(name));
  }
  // A failed increment turns the iterator into the end iterator, so the loop simply stops. This
  // check keeps a partial list from being returned as a complete one.
  if (ec) return util::Error(ec.message()).context("list " + proc.string());
  return names;
}

util::Result<std::vector<std::string>> process_names() { return process_names_in("/proc"); }

#else

namespace {

// tasklist's list of a busy machine is a few hundred kilobytes.
constexpr std::size_t kMaxListBytes = 16 * 1024 * 1024;

}  // namespace

util::Result<std::vector<std::string>> process_names() {
  const fs::path root = env_nonempty("SystemRoot").value_or("C:\\Windows");
  SpawnOptions options;
  options.out = Stream::Pipe;
  options.no_window = true;
  auto child = spawn({(root / "System32" / "tasklist.exe").string(), "/FO", "CSV", "/NH"}, options);
  if (!child) return std::move(child).error();
  std::string text;
  std::uint8_t chunk[8192];
  for (;;) {
    auto got = child->read(PipeEnd::Out, chunk);
    if (!got) return std::move(got).error();
    if (*got == 0) break;
    // Past the cap the output is still read but dropped, because a child facing a full pipe would
    // block and never end.
    if (text.size() < kMaxListBytes) text.append(reinterpret_cast<const char*>(chunk), *got);
  }
  auto status = child->wait();
  if (!status) return std::move(status).error();
  text = util::to_valid_utf8(text);
  std::vector<std::string> names;
  std::string_view rest = text;
  while (!rest.empty()) {
    const std::size_t end = rest.find('\n');
    std::string_view line = rest.substr(0, end);
    rest.remove_prefix(end == std::string_view::npos ? rest.size() : end + 1);
    // A line starting "a.exe","12" is cut to "a.exe" in its quotes, which the two loops below then
    // strip.
    line = line.substr(0, line.find(','));
    while (!line.empty() && (line.back() == '\r' || line.back() == '"')) line.remove_suffix(1);
    while (!line.empty() && line.front() == '"') line.remove_prefix(1);
    if (!line.empty()) names.emplace_back(line);
  }
  return names;
}

#endif

}  // namespace tarnis::platform
