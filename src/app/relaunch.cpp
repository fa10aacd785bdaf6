/*
 * Starts the program again on another graphics backend when a failure text points to graphics. The
 * entry point reads the environment, a rule working on plain text picks the next untried backend,
 * and the child is run and waited for. The tried names pass to the child in an environment
 * variable, so the list grows with each failed launch and the chain ends once the order is used
 * up. The parent stays alive meanwhile and hands on the child's exit code.
 */
#include "app/relaunch.hpp"

#include <algorithm>
#include <array>

#include "platform/env.hpp"
#include "platform/folders.hpp"
#include "platform/os.hpp"
#include "platform/process.hpp"
#include "util/log.hpp"
#include "util/text.hpp"

namespace tarnis::app {

namespace {

// The first entry doubles as the backend taken to be running when no override is set.
constexpr std::array<std::string_view, 2> kLinuxOrder = {"gl", "software"};
constexpr std::array<std::string_view, 3> kWindowsOrder = {"dx12", "vulkan", "gl"};

bool holds(const std::vector<std::string>& list, std::string_view name) {
  return std::find(list.begin(), list.end(), name) != list.end();
}

}  // namespace

const BackendList& linux_backends() {
  static const BackendList list{"TN_GL_BACKEND", "opengl", kLinuxOrder};
  return list;
}

const BackendList& windows_backends() {
  static const BackendList list{"TN_GPU_BACKEND", "opengl", kWindowsOrder};
  return list;
}

const BackendList& platform_backends() {
  return platform::kWindows ? windows_backends() : linux_backends();
}

std::optional<Relaunch> relaunch_rule(const BackendList& list, std::optional<std::string_view> tried_text,
                                      std::optional<std::string_view> override_value, std::string_view failure) {
  // The search words are lower case, so the failure text is lowered first: "No Adapter found"
  // counts as a graphics failure.
  const std::string lowered = util::to_lower(failure);
  const bool names_gpu = lowered.find(list.library_word) != std::string::npos ||
                         lowered.find("adapter") != std::string::npos || lowered.find("device") != std::string::npos;
  // The empty check also guards order.front() below.
  if (!names_gpu || list.order.empty()) return std::nullopt;

  std::vector<std::string> tried;
  if (tried_text && util::is_valid_utf8(*tried_text)) {
    std::string_view rest = *tried_text;
    while (true) {
      const std::size_t comma = rest.find(',');
      // Without a comma the count is npos and substr takes the whole rest. Empty pieces are
      // skipped, so "dx12,,vulkan" gives two names.
      const std::string_view name = rest.substr(0, comma);
      if (!name.empty()) tried.emplace_back(name);
      if (comma == std::string_view::npos) break;
      rest.remove_prefix(comma + 1);
    }
  }
  const std::string current =
      override_value && !override_value->empty() ? util::to_lower(*override_value) : std::string(list.order.front());
  // The current backend joins the list even when the order lacks it. With the Windows order, tried
  // "dx12" and override "vulkan" become "dx12,vulkan", and the next is "gl".
  if (!holds(tried, current)) tried.push_back(current);

  const auto next = std::find_if(list.order.begin(), list.order.end(),
                                 [&](std::string_view name) { return !holds(tried, name); });
  if (next == list.order.end()) return std::nullopt;

  Relaunch out;
  out.backend = std::string(*next);
  for (const std::string& name : tried) {
    if (!out.tried.empty()) out.tried.push_back(',');
    out.tried += name;
  }
  return out;
}

util::Result<int> run_relaunched(const std::filesystem::path& program, std::span<const std::string> args,
                                 const BackendList& list, const Relaunch& next) {
  std::vector<std::string> argv;
  argv.reserve(args.size() + 1);
  argv.push_back(program.string());
  argv.insert(argv.end(), args.begin(), args.end());
  platform::SpawnOptions options;
  options.out = platform::Stream::Inherit;
  options.err = platform::Stream::Inherit;
  // Both go together: the first names the child's backend, the second keeps a failing child from
  // coming back to one already tried.
  options.env = {{std::string(list.variable), next.backend}, {std::string(kTriedBackendsVariable), next.tried}};
  auto child = platform::spawn(argv, options);
  if (!child) return std::move(child).error();
  auto status = child->wait();
  if (!status) return std::move(status).error();
  // Death by signal becomes a code the way shells report it: signal 11 gives 139.
  if (status->kind == platform::ExitStatus::Kind::Signalled) return 128 + status->value;
  return status->value;
}

std::optional<int> relaunch_after_failure(const std::vector<std::string>& args, std::string_view failure) {
  auto log = util::logger("tarnis");
  log->error("app stopped: {}", failure);
  const BackendList& list = platform_backends();
  const std::string variable(list.variable);
  const auto tried = platform::get_env(std::string(kTriedBackendsVariable).c_str());
  const auto chosen = platform::env_nonempty(variable.c_str());
  const auto next = relaunch_rule(list, tried ? std::optional<std::string_view>(*tried) : std::nullopt,
                                  chosen ? std::optional<std::string_view>(*chosen) : std::nullopt, failure);
  if (!next) return std::nullopt;
  log->warn("graphics failed ({}); opening again with {}", failure, next->backend);
  const auto program = platform::self_exe();
  if (!program) return std::nullopt;
  // Drops the program's own name, since run_relaunched puts the path first itself; subspan(1) on
  // an empty span is undefined, hence the check.
  const std::span<const std::string> rest =
      args.empty() ? std::span<const std::string>() : std::span<const std::string>(args).subspan(1);
  auto code = run_relaunched(*program, rest, list, *next);
  if (!code) {
    log->error("could not start the program again: {}", code.error().text());
    return std::nullopt;
  }
  // A nonzero code is returned as well; nullopt is kept for the cases where no child's result was
  // obtained.
  return *code;
}

}  // namespace tarnis::app
