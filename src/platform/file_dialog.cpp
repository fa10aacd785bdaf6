#include "platform/file_dialog.hpp"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>
#include <system_error>

#include "platform/process.hpp"
#include "util/log.hpp"

#if !defined(_WIN32)
#include <unistd.h>
#endif

namespace tarnis::platform {

namespace fs = std::filesystem;

#if defined(_WIN32)

// The Windows dialog (IFileOpenDialog) needs COM on a thread of its own;
// until it is written, callers get the same answer as a Linux machine
// without zenity or kdialog and point the user at the command line.
DialogAnswer run_file_dialog(const FileDialog&, DialogMode, const std::atomic<bool>*) { return DialogAnswer{{}, true}; }

#else

namespace {

// A dialog's answer is a few paths; anything far beyond that is not a
// dialog talking, and is not read into memory.
constexpr std::size_t kMaxAnswerBytes = 16u << 20;
// How often a dialog waiting for its user looks at its stop flag.
constexpr std::chrono::milliseconds kStopLook{20};

// `name` in the folders of PATH, as the shell would find it. Empty entries
// (the current folder) are skipped: a dialog program planted in whatever
// folder the program was started from must not run.
std::optional<fs::path> find_on_path(std::string_view name) {
  const char* path = std::getenv("PATH");
  if (path == nullptr) return std::nullopt;
  std::string_view rest(path);
  while (!rest.empty()) {
    const std::size_t colon = rest.find(':');
    const std::string_view folder = rest.substr(0, colon);
    rest = colon == std::string_view::npos ? std::string_view() : rest.substr(colon + 1);
    if (folder.empty()) continue;
    fs::path candidate = fs::path(folder) / name;
    std::error_code error;
    if (fs::is_regular_file(candidate, error) && ::access(candidate.c_str(), X_OK) == 0) return candidate;
  }
  return std::nullopt;
}

// Filter names and patterns are cut at these by the dialog programs.
std::string without(std::string_view text, std::string_view forbidden) {
  std::string out;
  for (char c : text)
    if (forbidden.find(c) == std::string_view::npos) out += c;
  return out;
}

// GTK matches patterns case-sensitively, and models saved on Windows often
// end in ".SKP": "*.[sS][kK][pP]" takes both.
std::string any_case_pattern(std::string_view extension) {
  std::string pattern = "*.";
  for (char c : extension) {
    const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    if (!letter) {
      pattern += c;
      continue;
    }
    const char lower = static_cast<char>(c | 0x20);
    pattern += '[';
    pattern += lower;
    pattern += static_cast<char>(lower - 0x20);
    pattern += ']';
  }
  return pattern;
}

// A filter's patterns, one per extension made by `pattern`, separated by
// spaces; empty when no extension is left once cleaned.
std::string filter_patterns(const DialogFilter& filter, std::string (*pattern)(std::string_view extension)) {
  std::string patterns;
  for (const std::string& extension : filter.extensions) {
    const std::string clean = without(extension, "| \t\n");
    if (clean.empty()) continue;
    if (!patterns.empty()) patterns += ' ';
    patterns += pattern(clean);
  }
  return patterns;
}

// The folder or file the dialog starts at, made absolute so that it begins
// with "/": a relative name beginning with "-" (an option) or ":" (kdialog's
// keyword form) can never reach the program.
std::string start_path(const FileDialog& dialog, DialogMode mode) {
  fs::path start = dialog.folder;
  if (mode == DialogMode::Save && !dialog.file_name.empty()) start /= dialog.file_name;
  if (start.empty()) start = ".";
  std::error_code error;
  fs::path absolute = fs::absolute(start, error);
  if (error) return {};
  std::string text = absolute.lexically_normal().string();
  // zenity opens a folder named with a trailing separator instead of
  // selecting it inside its parent.
  if (mode != DialogMode::Save || dialog.file_name.empty()) {
    if (text.empty() || text.back() != '/') text += '/';
  }
  return text;
}

std::vector<std::string> zenity_arguments(const fs::path& program, const FileDialog& dialog, DialogMode mode) {
  std::vector<std::string> args = {program.string(), "--file-selection"};
  if (mode == DialogMode::PickFiles) {
    // No character but NUL is barred from a file name, and NUL cannot pass
    // through an argument; a newline is the rarest that can.
    args.push_back("--multiple");
    args.push_back("--separator=\n");
  }
  if (mode == DialogMode::Save) {
    args.push_back("--save");
    args.push_back("--confirm-overwrite");
  }
  // The --option=value forms keep a title or a path that begins with "-"
  // from reading as an option.
  args.push_back("--title=" + dialog.title);
  if (!dialog.folder.empty() || !dialog.file_name.empty()) {
    std::string start = start_path(dialog, mode);
    if (!start.empty()) args.push_back("--filename=" + start);
  }
  for (const DialogFilter& filter : dialog.filters) {
    const std::string patterns = filter_patterns(filter, any_case_pattern);
    if (patterns.empty()) continue;
    args.push_back("--file-filter=" + without(filter.name, "|\n") + " | " + patterns);
  }
  return args;
}

std::vector<std::string> kdialog_arguments(const fs::path& program, const FileDialog& dialog, DialogMode mode) {
  std::vector<std::string> args = {program.string(), "--title=" + dialog.title};
  if (mode == DialogMode::PickFiles) {
    args.push_back("--multiple");
    args.push_back("--separate-output");
  }
  args.push_back(mode == DialogMode::Save ? "--getsavefilename" : "--getopenfilename");
  std::string start = start_path(dialog, mode);
  args.push_back(start.empty() ? std::string("/") : start);
  // KDE's filter form: "*.skp *.json|Name", one filter per line.
  std::string filters;
  for (const DialogFilter& filter : dialog.filters) {
    const std::string patterns =
        filter_patterns(filter, [](std::string_view extension) { return "*." + std::string(extension); });
    if (patterns.empty()) continue;
    if (!filters.empty()) filters += '\n';
    filters += patterns + "|" + without(filter.name, "|\n");
  }
  if (!filters.empty()) args.push_back(filters);
  return args;
}

// The paths in a dialog's answer. One path: the whole answer but its final
// newline, so that a name holding a newline survives; several: one a line.
std::vector<fs::path> answer_paths(std::string_view out, DialogMode mode) {
  if (!out.empty() && out.back() == '\n') out.remove_suffix(1);
  std::vector<fs::path> paths;
  if (out.empty()) return paths;
  if (mode != DialogMode::PickFiles) {
    paths.emplace_back(std::string(out));
    return paths;
  }
  while (!out.empty()) {
    const std::size_t newline = out.find('\n');
    const std::string_view line = out.substr(0, newline);
    if (!line.empty()) paths.emplace_back(std::string(line));
    out = newline == std::string_view::npos ? std::string_view() : out.substr(newline + 1);
  }
  return paths;
}

}  // namespace

DialogAnswer run_file_dialog(const FileDialog& dialog, DialogMode mode, const std::atomic<bool>* stop) {
  auto log = util::logger("tarnis::platform");
  if (stop != nullptr && stop->load()) return {};
  std::vector<std::string> args;
  if (auto zenity = find_on_path("zenity")) {
    args = zenity_arguments(*zenity, dialog, mode);
  } else if (auto kdialog = find_on_path("kdialog")) {
    args = kdialog_arguments(*kdialog, dialog, mode);
  } else {
    return DialogAnswer{{}, true};
  }

  SpawnOptions options;
  options.out = Stream::Pipe;  // GTK and Qt chatter on standard error: not ours to show
  options.own_group = true;    // ended with whatever it started
  auto child = spawn(args, options);
  if (!child) {
    log->warn("file dialog {} did not start: {}", args.front(), child.error().text());
    return {};
  }
  std::string out;
  std::uint8_t chunk[4096];
  for (;;) {
    if (stop != nullptr) {
      auto ready = child->wait_readable(PipeEnd::Out, kStopLook);
      if (ready && !*ready) {
        if (!stop->load()) continue;
        child->kill();
        (void)child->wait();
        return {};
      }
    }
    auto got = child->read(PipeEnd::Out, chunk);
    if (!got || *got == 0) break;
    if (out.size() + *got > kMaxAnswerBytes) {
      log->warn("file dialog {} answered more than {} bytes: ignored", args.front(), kMaxAnswerBytes);
      child->kill();
      (void)child->wait();
      return {};
    }
    out.append(reinterpret_cast<const char*>(chunk), *got);
  }
  auto status = child->wait();
  if (!status) {
    log->warn("file dialog {}: {}", args.front(), status.error().text());
    return {};
  }
  if (status->exited_with(1)) return {};  // the user cancelled
  if (!status->exited_with(0)) {
    log->warn("file dialog {} ended with {} {}", args.front(),
              status->kind == ExitStatus::Kind::Signalled ? "signal" : "code", status->value);
    return {};
  }
  return DialogAnswer{answer_paths(out, mode), false};
}

#endif

}  // namespace tarnis::platform
