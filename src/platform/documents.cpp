/*
 * Finds the user's Documents folder. On Windows the shell is asked directly. Elsewhere
 * documents_dir works out where user-dirs.dirs lies from the given look-up, read_small_file loads
 * a bounded part of it, and xdg_documents_dir picks the entry out of the text. Parsing touches
 * neither the disk nor the environment, so it can run on any text and home folder. Each stage
 * answers with an empty optional when it has nothing usable.
 */
#include "platform/documents.hpp"

#include "platform/folders.hpp"

#if defined(_WIN32)
#include <knownfolders.h>
#include <shlobj.h>
#else
#include <cerrno>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace tarnis::platform {

namespace fs = std::filesystem;

EnvLookup process_env() {
  return [](const char* name) { return env_nonempty(name); };
}

namespace {

// The path without trailing separators (but never emptied), so that
// "/home/u/" and "/home/u" compare equal.
fs::path without_trailing_separator(const fs::path& path) {
  // Normalising first makes "/home/u/./" and "/home/u" meet as well. The size test below keeps the
  // root "/" from becoming an empty path.
  std::string text = path.lexically_normal().string();
  while (text.size() > 1 && (text.back() == '/' || text.back() == '\\')) text.pop_back();
  return fs::path(text);
}

std::string_view skip_blanks(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  return s;
}

// The value of one XDG_DOCUMENTS_DIR line, or nothing for any other line.
std::optional<fs::path> parse_line(std::string_view line, const fs::path& home) {
  constexpr std::string_view kName = "XDG_DOCUMENTS_DIR";
  line = skip_blanks(line);
  if (!line.starts_with(kName)) return std::nullopt;
  // A longer name such as XDG_DOCUMENTS_DIR_OLD passes the prefix test but fails at the "=" check,
  // since "_" follows the prefix.
  line = skip_blanks(line.substr(kName.size()));
  if (line.empty() || line.front() != '=') return std::nullopt;
  line = skip_blanks(line.substr(1));
  if (line.empty() || line.front() != '"') return std::nullopt;
  line.remove_prefix(1);
  std::string value;
  bool closed = false;
  for (std::size_t i = 0; i < line.size(); ++i) {
    const char c = line[i];
    // An escaped quote lands in the value without closing it. Text after the closing quote is
    // never looked at, so a carriage return at the line's end does no harm.
    if (c == '\\' && i + 1 < line.size()) {
      value += line[++i];
    } else if (c == '"') {
      closed = true;
      break;
    } else {
      value += c;
    }
  }
  if (!closed) return std::nullopt;
  constexpr std::string_view kHome = "$HOME";
  if (std::string_view(value).starts_with(kHome)) {
    // "$HOMER/x" is refused because "R" follows the prefix. The slashes are stripped since joining
    // a path with an absolute one drops the left side: home / "/Documents" would be just
    // "/Documents".
    std::string_view rest = std::string_view(value).substr(kHome.size());
    if (!rest.empty() && rest.front() != '/') return std::nullopt;
    while (!rest.empty() && rest.front() == '/') rest.remove_prefix(1);
    if (home.empty()) return std::nullopt;
    return rest.empty() ? home : home / fs::path(std::string(rest));
  }
  // A relative value has no defined base, so only absolute paths pass.
  if (value.empty() || value.front() != '/') return std::nullopt;
  return fs::path(value);
}

}  // namespace

std::optional<fs::path> xdg_documents_dir(std::string_view user_dirs, const fs::path& home) {
  std::optional<fs::path> found;
  while (!user_dirs.empty()) {
    const std::size_t end = user_dirs.find('\n');
    const std::string_view line = user_dirs.substr(0, end);
    user_dirs.remove_prefix(end == std::string_view::npos ? user_dirs.size() : end + 1);
    // A later good line replaces an earlier one; a malformed line leaves the earlier value
    // standing.
    if (auto value = parse_line(line, home)) found = std::move(value);
  }
  if (!found) return std::nullopt;
  // The XDG rules disable a folder by setting it to the home folder.
  if (!home.empty() && without_trailing_separator(*found) == without_trailing_separator(home)) return std::nullopt;
  return without_trailing_separator(*found);
}

#if defined(_WIN32)

std::optional<fs::path> documents_dir(const EnvLookup&) {
  PWSTR raw = nullptr;
  std::optional<fs::path> result;
  if (SUCCEEDED(SHGetKnownFolderPath(FOLDERID_Documents, 0, nullptr, &raw)) && raw != nullptr) {
    result = fs::path(raw);
  }
  // Runs on failure too; CoTaskMemFree accepts null, and the path already holds its own copy.
  CoTaskMemFree(raw);
  return result;
}

#else

namespace {

// user-dirs.dirs is a few lines; anything larger is not the file we know.
constexpr std::size_t kMaxUserDirsBytes = 64 * 1024;

// The file's first bytes, when it is a regular file. Opened without
// blocking so that a FIFO in its place cannot hang the caller.
std::optional<std::string> read_small_file(const fs::path& path) {
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::optional<std::string> text;
  struct stat info {};
  // Asks the open descriptor rather than the path, so the check and the reads concern the same
  // file.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode)) {
    std::string bytes(kMaxUserDirsBytes, '\0');
    std::size_t have = 0;
    // Reads may come back short, so this goes on until end of file, an error or a full buffer.
    // Longer files are cut at 65536 bytes, and an error keeps what was read so far.
    while (have < bytes.size()) {
      const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
      if (got < 0 && errno == EINTR) continue;
      if (got <= 0) break;
      have += static_cast<std::size_t>(got);
    }
    bytes.resize(have);
    text = std::move(bytes);
  }
  ::close(fd);
  return text;
}

}  // namespace

std::optional<fs::path> documents_dir(const EnvLookup& env) {
  const std::optional<std::string> home = env("HOME");
  fs::path config;
  // A relative XDG_CONFIG_HOME is ignored and $HOME/.config is used instead.
  if (auto xdg = env("XDG_CONFIG_HOME"); xdg && !xdg->empty() && xdg->front() == '/') {
    config = *xdg;
  } else if (home) {
    config = fs::path(*home) / ".config";
  } else {
    return std::nullopt;
  }
  const std::optional<std::string> text = read_small_file(config / "user-dirs.dirs");
  if (!text) return std::nullopt;
  // With no HOME, an absolute XDG_CONFIG_HOME still works, but entries starting with $HOME are
  // then ignored and the comparison with the home folder is skipped.
  return xdg_documents_dir(*text, home ? fs::path(*home) : fs::path());
}

#endif

}  // namespace tarnis::platform
